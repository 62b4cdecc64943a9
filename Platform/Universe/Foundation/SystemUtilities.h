// Thin, thread-safe functions over the operating system: host-name lookup, the local
// host's official name and the time of the last boot.
#pragma once

#include <cstddef>
#include <mutex>
#include <netdb.h>
#include <utmp.h>

// The environment variable that points the utmp readers at another utmp file
// (tests use a fixture); unset, the system's own file is read.
constexpr const char* cUtmpPathVariable = "VYRClientUtmpPath";
constexpr unsigned cHostNameSize = 1024;      // bytes, with the NUL
constexpr unsigned cHostLookupBuffer = 2048;  // bytes of work room for a lookup

// Resolves an IPv4 host name into entry, whose texts and addresses are kept in the
// caller's buffer; null when the name does not resolve or the buffer is too small
// (entry is then left cleared).
hostent* GetHostByName(const char* name, hostent& entry, char* buffer, int bufferSize);

// Stores a copy of the local host's official name, allocated with allocator, in
// result; false when there is none or an argument is null.
bool GetDnsDomainName(char** result, void* (*allocator)(size_t));

// One pass over the utmp file (VYRClientUtmpPath's, else the system's). The utmp functions
// keep one process-wide cursor and file name, so every reader in the process holds the
// one lock from choosing the file to closing it; the records a reader returns live in
// that shared state and are read only while the reader exists.
class UtmpReader {
public:
  UtmpReader();
  ~UtmpReader();
  UtmpReader(const UtmpReader&) = delete;
  UtmpReader& operator=(const UtmpReader&) = delete;

  // False when the file chosen by the variable could not be selected.
  bool Opened() const { return opened; }
  // The next record, or null at the end (or when not opened).
  const utmp* Next();
  // The first record from the start that matches wanted's type (getutid), or null.
  const utmp* Find(utmp wanted);
  void Rewind();

private:
  std::lock_guard<std::mutex> hold;
  bool pointedElsewhere = false;
  bool opened = false;
};

// The time of the last boot in seconds since 1970: the utmp boot record, else the
// earliest utmp record, else the btime line of /proc/stat; 0 when none tells.
long BootSecondsSince1970();
