/*
 * Receives server commands over UDP and holds at most one until it is taken. ListenTo opens the
 * socket, and GetPendingMessage drives the rest: it hands out a command already pending, or reads
 * one datagram, which ReadCommandDatagram checks for its form and AcceptDatagram for a repeated
 * id. These steps share the pending flag and the recent ids without a lock, so the calls must stay
 * on one thread. After Shutdown or a hard receive error, ListenTo must run again before anything
 * more can arrive.
 */
#include "VYRClient/Process/ITListener.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/EMsg.h"

namespace {

// Field offsets common to both forms.
constexpr size_t cIdOffset = 5;
constexpr size_t cTypeOffset = 9;
constexpr size_t cArg1Offset = 13;
constexpr size_t cArg2Offset = 17;
constexpr size_t cTerminatorBytes = 4;

// The short form has its terminator where the long one has arg2: 17 + 4 = 21 bytes against 17 + 4
// + 4 = 25.
static_assert(ITListener::cShortFormBytes == cArg2Offset + cTerminatorBytes, "form 1 ends after arg1");
static_assert(ITListener::cLongFormBytes == cArg2Offset + 4 + cTerminatorBytes, "form 2 ends after arg2");

bool Matches(const unsigned char* at, const char* text, size_t length) { return memcmp(at, text, length) == 0; }

}  // namespace

ITListener& ITListener::The() {
  static ITListener listener;
  return listener;
}

ITListener::~ITListener() {
  EMsg::DebugMessage("ITListener destructor");
  state = NotListening;
  Shutdown();
}

void ITListener::ResetForTests() {
  ITListener& listener = The();
  if (listener.socket != -1) RETRY_close(listener.socket);
  listener.socket = -1;
  listener.port = 0;
  listener.pending = false;
  listener.pendingCommand = ControlCommand();
  listener.recentIdCount = 0;
  listener.state = NotListening;
}

const char* ITListener::StateName(uint32_t code) {
  switch (code) {
    case NotListening:
      return "NotListening";
    case StartupFailed:
      return "StartupFailed";
    case InvalidSocket:
      return "InvalidSocket";
    case SocketError:
      return "SocketError";
    case BindFailed:
      return "BindFailed";
    case IoctlFailed:
      return "IoctlFailed";
    case RecvFailed:
      return "RecvFailed";
    case ConnectionClosed:
      return "ConnectionClosed";
    default:
      return "Unknown";
  }
}

void ITListener::SetState(State next) {
  state = next;
  EMsg::DebugMessage((std::string("ListenerState: ") + StateName(next)).c_str());
}

bool ITListener::ListenTo(unsigned short newPort) {
  // Every registration outcome asks again; reopening would lose what waits.
  if (socket != -1 && newPort == port) return true;
  // The pending command goes with the old socket, but the recent ids stay, so a repeat is still
  // dropped after a change of port.
  Shutdown();
  EMsg::DebugMessage("SetupListener");
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd == -1) {
    SetState(InvalidSocket);
    return false;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(newPort);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    RETRY_close(fd);
    SetState(BindFailed);
    return false;
  }
  // Non-blocking, so that a read with nothing waiting returns at once instead of holding up the
  // caller.
  int on = 1;
  if (ioctl(fd, FIONBIO, &on) != 0) {
    RETRY_close(fd);
    SetState(IoctlFailed);
    return false;
  }
  // Set only once every step has succeeded: after a failure socket is still -1, so the next call
  // tries again even for the same port.
  socket = fd;
  port = newPort;
  return true;
}

void ITListener::Shutdown() {
  pending = false;
  if (socket != -1) {
    EMsg::DebugMessage("ShutdownListener close socket");
    RETRY_close(socket);
    socket = -1;
  } else {
    EMsg::DebugMessage("ShutdownListener nop");
  }
}

bool ITListener::ReadCommandDatagram(ConstData datagram, uint32_t& id, ControlCommand& command) {
  const unsigned char* bytes = datagram.Start();
  const size_t length = datagram.Length();
  bool longForm = false;
  // The length is compared first, which keeps the magic, field and terminator reads inside the
  // datagram.
  if (length == cShortFormBytes && Matches(bytes, cShortFormMagic, cMagicBytes))
    longForm = false;
  else if (length == cLongFormBytes && Matches(bytes, cLongFormMagic, cMagicBytes))
    longForm = true;
  else
    return false;
  if (!Matches(bytes + length - cTerminatorBytes, cTerminator, cTerminatorBytes)) return false;
  id = ReadBigEndian32(bytes + cIdOffset);
  command.type = ReadBigEndian32(bytes + cTypeOffset);
  command.arg1 = ReadBigEndian32(bytes + cArg1Offset);
  command.arg2 = longForm ? ReadBigEndian32(bytes + cArg2Offset) : 0;
  return true;
}

bool ITListener::AcceptDatagram(ConstData datagram) {
  uint32_t id = 0;
  ControlCommand command;
  if (!ReadCommandDatagram(datagram, id, command)) return false;
  for (size_t i = 0; i < recentIdCount; ++i)
    if (recentIds[i] == id) return false;
  // When the list is full the oldest id makes room: after ids 1 to 5, id 6 leaves 2 to 6, and a
  // later 1 would be accepted again.
  if (recentIdCount == cRecentIdCount) {
    memmove(recentIds, recentIds + 1, (cRecentIdCount - 1) * sizeof recentIds[0]);
    --recentIdCount;
  }
  recentIds[recentIdCount++] = id;
  pendingCommand = command;
  pending = true;
  ControlManager::The().NewMessageArrived();
  return true;
}

bool ITListener::GetPendingMessage(ControlCommand* command) {
  // A null argument only looks, so the command stays pending for a later call that takes it.
  if (pending) {
    if (!command) return true;
    *command = pendingCommand;
    pending = false;
    EMsg::NewCommandUsed(pendingCommand.type, pendingCommand.arg1, pendingCommand.arg2);
    return true;
  }
  if (socket == -1) return false;

  unsigned char datagram[cReceiveBufferBytes];
  sockaddr_storage from{};
  socklen_t fromLength = sizeof from;
  ssize_t got;
  do {
    got = recvfrom(socket, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  } while (got == -1 && errno == EINTR);
  if (got == -1) {
    // Nothing waiting or an oversized message leaves the socket open; any other error closes it.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EMSGSIZE) return false;
    SetState(RecvFailed);
    Shutdown();
    return false;
  }
  memcpy(sender, &from, sizeof sender);
  // An empty datagram is legal in UDP and gives 0, which is no sign of a closed connection; it is
  // dropped like a malformed one.
  if (got == 0 || !AcceptDatagram(ConstData(datagram, static_cast<size_t>(got)))) return false;

  const bool taken = command != nullptr;
  if (taken) {
    *command = pendingCommand;
    pending = false;
  }
  EMsg::NewCommandArrived(pendingCommand.type, pendingCommand.arg1, pendingCommand.arg2, taken);
  return true;
}
