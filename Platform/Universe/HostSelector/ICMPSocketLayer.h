// ICMPSocketLayer: the raw ICMP socket as HostSelector uses it, so that tests can stand
// a scripted network in for the real one. SystemICMPSocket is the real socket: it opens
// and owns one raw ICMP socket and calls the UnixPlatform operations on it.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/ICMP/ICMPSocket.h"
#include "Platform/Universe/IP/IPAddress.h"
#include "Platform/Universe/Time/TimeInterval.h"

class ICMPSocketLayer {
public:
  virtual ~ICMPSocketLayer() = default;

  virtual void SetOutgoingTimeToLive(unsigned char ttl) = 0;
  virtual void SetReceiveTimeout(TimeInterval timeout) = 0;
  virtual void Send(IPAddress to, ConstData bytes) = 0;
  // One datagram, IPv4 header first, into the buffer's free part, or nothing once the
  // receive time-out has passed.
  virtual void Receive(Buffer& buffer) = 0;
};

class SystemICMPSocket : public ICMPSocketLayer {
public:
  // Opens the socket; SocketError when it cannot.
  SystemICMPSocket() : socket(UnixPlatform::OpenICMPSocket()) {}

  void SetOutgoingTimeToLive(unsigned char ttl) override { UnixPlatform::SetOutgoingTimeToLive(socket.Get(), ttl); }
  void SetReceiveTimeout(TimeInterval timeout) override { UnixPlatform::SetReceiveTimeout(socket.Get(), timeout); }
  void Send(IPAddress to, ConstData bytes) override { UnixPlatform::Send(socket.Get(), to, bytes); }
  void Receive(Buffer& buffer) override { UnixPlatform::Receive(socket.Get(), buffer); }

private:
  AutoICMPSocket socket;
};
