// ITListener: the agent's UDP command socket. It owns one non-blocking IPv4 datagram
// socket on the listen port, reads at most one datagram whenever it is asked, accepts
// the two command forms, drops repeats of the last cRecentIdCount message ids, and keeps
// one pending ControlCommand until the service loop takes it; while one is pending,
// later datagrams wait in the socket. Nothing here blocks or throws. One listener per
// process (The()), called from the service-loop thread only.
//
// The command datagrams, every number 32-bit unsigned with the most significant byte
// first:
//   form 1, 21 bytes: "VYR10", id, type, arg1, "DONE"         (arg2 is 0)
//   form 2, 25 bytes: "VYR11", id, type, arg1, arg2, "DONE"
// Any other length, magic or terminator (compared byte for byte) is ignored. Commands
// from any sender are taken: each only starts work whose content is signed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConstData.h"
#include "VYRClient/Process/ControlCommand.h"

class ITListener {
public:
  // The listener state codes kept for the trace.
  enum State : uint32_t {
    NotListening = 0,
    StartupFailed = 1,
    InvalidSocket = 2,
    SocketError = 3,
    BindFailed = 4,
    IoctlFailed = 5,
    RecvFailed = 6,
    ConnectionClosed = 7,
  };

  static constexpr size_t cShortFormBytes = 21;
  static constexpr size_t cLongFormBytes = 25;
  static constexpr size_t cMagicBytes = 5;
  static constexpr const char cShortFormMagic[] = "VYR10";
  static constexpr const char cLongFormMagic[] = "VYR11";
  static constexpr const char cTerminator[] = "DONE";
  // A datagram is read into a buffer of this many bytes; a longer one arrives cut.
  static constexpr size_t cReceiveBufferBytes = 128;
  static constexpr size_t cRecentIdCount = 5;

  static ITListener& The();
  // Traces "ITListener destructor" and closes the socket.
  ~ITListener();
  ITListener(const ITListener&) = delete;
  ITListener& operator=(const ITListener&) = delete;

  // Opens a socket on the port; true when one is open afterwards. A socket already open
  // on that port is kept, with its queue and the pending command.
  bool ListenTo(unsigned short port);
  // Closes the socket and drops the pending command.
  void Shutdown();
  // With null: whether a command is waiting (reading one datagram when none is
  // pending). With a record: takes the waiting command into it.
  bool GetPendingMessage(ControlCommand* command);

  // Steps after a read: checks the datagram's form, drops a repeated id, remembers the
  // id, makes the command pending and tells the control manager; false when nothing
  // became pending.
  bool AcceptDatagram(ConstData datagram);
  bool HasSocket() const { return socket != -1; }
  // The socket to wait on for a datagram, -1 without one; the listener keeps it.
  int Descriptor() const { return socket; }
  // Whether a command is pending, without reading the socket.
  bool HasPendingCommand() const { return pending; }
  State GetState() const { return state; }

  // A datagram's id and command when it has one of the two forms.
  static bool ReadCommandDatagram(ConstData datagram, uint32_t& id, ControlCommand& command);
  // "NotListening", "BindFailed", ...; "Unknown" for any other code.
  static const char* StateName(uint32_t code);

  // Closes the socket and forgets everything, as at construction. For tests only.
  static void ResetForTests();

private:
  ITListener() = default;
  void SetState(State next);

  int socket = -1;  // -1 without a socket: 0 is a valid descriptor
  unsigned short port = 0;
  bool pending = false;
  ControlCommand pendingCommand;
  uint32_t recentIds[cRecentIdCount] = {};
  size_t recentIdCount = 0;
  State state = NotListening;
  unsigned char sender[16] = {};  // the address of the last datagram's sender; not used
};
