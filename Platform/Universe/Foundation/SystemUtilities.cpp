/*
 * Looks up IPv4 host data and the time of the last boot. GetDnsDomainName runs the local host name
 * through GetHostByName and copies the official name out of its stack buffer before returning. The
 * boot time comes from a UtmpReader, and /proc/stat is consulted only when utmp yields 0. A reader
 * holds a non-recursive lock for its whole life, so a thread must not create a second one while
 * the first exists.
 */
#include "Platform/Universe/Foundation/SystemUtilities.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unistd.h>
#include <utmp.h>

#include "Platform/Universe/Basics/UniqueHandles.h"

hostent* GetHostByName(const char* name, hostent& entry, char* buffer, int bufferSize) {
  std::memset(&entry, 0, sizeof entry);
  if (buffer == nullptr || bufferSize <= 0) return nullptr;
  std::memset(buffer, 0, static_cast<size_t>(bufferSize));
  if (name == nullptr || *name == 0) return nullptr;

  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Fixing the socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return nullptr;

  size_t addressCount = 0;
  for (addrinfo* at = found; at != nullptr; at = at->ai_next)
    if (at->ai_family == AF_INET && at->ai_addrlen >= sizeof(sockaddr_in)) ++addressCount;
  const char* official = found->ai_canonname != nullptr ? found->ai_canonname : name;
  size_t nameSize = std::strlen(official) + 1;

  // Layout in the caller's buffer: the address list and the empty alias list
  // (pointers, aligned), then the addresses, then the official name.
  uintptr_t base = reinterpret_cast<uintptr_t>(buffer);
  // Bytes to the next pointer boundary: with 8-byte pointers, a base ending 3 past a boundary
  // skips 5, and an aligned one skips (8 - 0) % 8 = 0.
  size_t skip = (alignof(char*) - base % alignof(char*)) % alignof(char*);
  // The two extra slots are the null that ends the address list and the null that is the whole
  // alias list. Two addresses thus take 4 pointers.
  size_t pointers = (addressCount + 1 + 1) * sizeof(char*);
  size_t needed = skip + pointers + addressCount * 4 + nameSize;
  if (addressCount == 0 || needed > static_cast<size_t>(bufferSize)) {
    freeaddrinfo(found);
    return nullptr;
  }
  char** addressList = reinterpret_cast<char**>(buffer + skip);
  char** aliasList = addressList + addressCount + 1;
  char* addresses = buffer + skip + pointers;
  char* nameCopy = addresses + addressCount * 4;

  size_t index = 0;
  for (addrinfo* at = found; at != nullptr; at = at->ai_next) {
    // This must be the same filter as in the counting loop, or index would run past the slots
    // reserved.
    if (at->ai_family != AF_INET || at->ai_addrlen < sizeof(sockaddr_in)) continue;
    const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
    std::memcpy(addresses + index * 4, &address->sin_addr, 4);
    addressList[index] = addresses + index * 4;
    ++index;
  }
  addressList[index] = nullptr;
  aliasList[0] = nullptr;
  std::memcpy(nameCopy, official, nameSize);
  freeaddrinfo(found);

  entry.h_name = nameCopy;
  entry.h_aliases = aliasList;
  entry.h_addrtype = AF_INET;
  entry.h_length = 4;
  entry.h_addr_list = addressList;
  return &entry;
}

bool GetDnsDomainName(char** result, void* (*allocator)(size_t)) {
  if (result == nullptr || allocator == nullptr) return false;
  char hostName[cHostNameSize];
  if (gethostname(hostName, sizeof hostName - 1) != 0) return false;
  // A truncated host name may come back without its NUL.
  hostName[sizeof hostName - 1] = 0;

  hostent entry;
  char buffer[cHostLookupBuffer];
  if (GetHostByName(hostName, entry, buffer, sizeof buffer) == nullptr || entry.h_name == nullptr) return false;
  size_t size = std::strlen(entry.h_name) + 1;
  char* copy = static_cast<char*>(allocator(size));
  if (copy == nullptr) return false;
  std::memcpy(copy, entry.h_name, size);
  *result = copy;
  return true;
}

namespace {

std::mutex utmpLock;

}  // namespace

UtmpReader::UtmpReader() : hold(utmpLock) {
  const char* path = std::getenv(cUtmpPathVariable);
  if (path != nullptr && *path != 0) {
    pointedElsewhere = true;
    // The flag is already set here, so the destructor restores the default file name even when
    // this call fails.
    if (utmpname(path) != 0) return;
  }
  opened = true;
  setutent();
}

// The body runs before the member hold is destroyed, so closing and resetting the name still
// happen under the lock.
UtmpReader::~UtmpReader() {
  if (opened) endutent();
  if (pointedElsewhere) utmpname(_PATH_UTMP);
}

const utmp* UtmpReader::Next() { return opened ? getutent() : nullptr; }

const utmp* UtmpReader::Find(utmp wanted) { return opened ? getutid(&wanted) : nullptr; }

void UtmpReader::Rewind() {
  if (opened) setutent();
}

namespace {

long BootTimeFromUtmp() {
  UtmpReader reader;
  if (!reader.Opened()) return 0;

  long result = 0;
  utmp wanted{};
  wanted.ut_type = BOOT_TIME;
  if (const utmp* boot = reader.Find(wanted)) {
    result = boot->ut_tv.tv_sec;
  } else {
    long smallest = static_cast<long>(std::time(nullptr));
    // The failed search has moved the shared cursor, so the scan has to start over. With the
    // present time at 1000, records of 0, 700 and 400 give 400; if no record lies in the past, the
    // result stays 0.
    reader.Rewind();
    while (const utmp* record = reader.Next()) {
      long seconds = record->ut_tv.tv_sec;
      if (seconds != 0 && seconds < smallest) {
        smallest = seconds;
        result = seconds;
      }
    }
  }
  return result;
}

long BootTimeFromProcStat() {
  UniqueFile stat(std::fopen("/proc/stat", "re"));
  if (!stat) return 0;
  long result = 0;
  char line[256];
  while (std::fgets(line, sizeof line, stat.get()) != nullptr) {
    if (std::strncmp(line, "btime ", 6) == 0) {
      result = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  return result;
}

}  // namespace

long BootSecondsSince1970() {
  long seconds = BootTimeFromUtmp();
  return seconds != 0 ? seconds : BootTimeFromProcStat();
}
