/*
 * Checks host lookup, this machine's DNS name and its boot time, the last two against Python's
 * socket module, who and /proc/stat. The boot-time tests turn text records into a utmp file with
 * utmpdump and point BootSecondsSince1970 at it through an environment variable, set for just that
 * call. A successful lookup lives in the entry and buffer the caller supplies, and a failed one
 * leaves the entry all zero.
 */
#include "Platform/Universe/Foundation/SystemUtilities.h"

#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

using peer_process::RunCapture;
using test_support::ReadWholeFile;
using test_support::ScratchFolder;
using test_support::WriteWholeFile;

namespace {

bool AllZero(const void* bytes, size_t length) {
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < length; ++i)
    if (b[i] != 0) return false;
  return true;
}

// A utmp file made by utmpdump from its text form.
std::string UtmpFixture(const ScratchFolder& folder, const std::string& records) {
  WriteWholeFile(folder / "utmp.txt", records);
  std::string path = folder / "utmp";
  std::string command = "utmpdump -r < '" + folder / "utmp.txt" + "' > '" + path + "' 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return path;
}

long BootTimeFrom(const std::string& utmp) {
  // The variable belongs to the whole process; left set, it would steer later calls to this file
  // as well.
  setenv(cUtmpPathVariable, utmp.c_str(), 1);
  long seconds = BootSecondsSince1970();
  unsetenv(cUtmpPathVariable);
  return seconds;
}

// The first field is the utmp record type, 2 for a boot and 7 for a user's login. The times carry
// a zero offset, so the expected seconds do not depend on the machine's time zone.
const char cBootRecord[] =
    "[2] [00000] [~~  ] [reboot  ] [~           ] [6.1.0-test          ] [0.0.0.0        ] "
    "[2023-11-05T10:15:30,000000+00:00]\n";
const char cUserRecord[] =
    "[7] [01234] [ts/0] [alice   ] [pts/0       ] [                    ] [0.0.0.0        ] "
    "[2023-11-04T08:00:00,000000+00:00]\n";
const char cLaterUserRecord[] =
    "[7] [01240] [ts/1] [bob     ] [pts/1       ] [                    ] [0.0.0.0        ] "
    "[2023-11-06T09:30:00,000000+00:00]\n";

}  // namespace

TEST(SystemUtilities, ResolvesLocalhost) {
  hostent entry;
  char buffer[cHostLookupBuffer];
  ASSERT_NE(GetHostByName("localhost", entry, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(entry.h_addrtype, AF_INET);
  EXPECT_EQ(entry.h_length, 4);
  ASSERT_NE(entry.h_addr_list[0], nullptr);
  EXPECT_EQ(static_cast<unsigned char>(entry.h_addr_list[0][0]), 127);
  ASSERT_NE(entry.h_name, nullptr);
  // The address lies at or after the buffer's start and the name before its end: the entry points
  // into the caller's buffer, which must outlive it.
  EXPECT_GE(entry.h_addr_list[0], buffer);
  EXPECT_LT(entry.h_name, buffer + sizeof buffer);
}

TEST(SystemUtilities, UnresolvedNameLeavesTheEntryCleared) {
  hostent entry;
  // Filled with a nonzero pattern, so that zeros found afterwards must have been written by the
  // call.
  std::memset(&entry, 0xAB, sizeof entry);
  char buffer[cHostLookupBuffer];
  // A label of 64 bytes is refused by the resolver itself, so no query leaves the
  // machine.
  const std::string unresolvable = std::string(64, 'a') + ".invalid";
  EXPECT_EQ(GetHostByName(unresolvable.c_str(), entry, buffer, sizeof buffer), nullptr);
  EXPECT_TRUE(AllZero(&entry, sizeof entry));
  // Eight bytes cannot hold "localhost" and its NUL, and a buffer that is too small ends like an
  // unknown name.
  char tiny[8];
  EXPECT_EQ(GetHostByName("localhost", entry, tiny, sizeof tiny), nullptr);
  EXPECT_TRUE(AllZero(&entry, sizeof entry));
}

TEST(SystemUtilities, DnsDomainNameIsTheResolvedHostName) {
  EXPECT_FALSE(GetDnsDomainName(nullptr, std::malloc));
  char* name = nullptr;
  EXPECT_FALSE(GetDnsDomainName(&name, nullptr));
  std::string expected = RunCapture(
      std::string(VYR_PYTHON) +
      " -c 'import socket\ntry: print(socket.gethostbyname_ex(socket.gethostname())[0], end=\"\")\nexcept OSError: pass'");
  bool found = GetDnsDomainName(&name, std::malloc);
  // On a machine whose own name does not resolve, Python prints nothing and the call must give
  // false. Otherwise the name comes from the allocator passed in, so it is released with free to
  // match malloc.
  EXPECT_EQ(found, !expected.empty());
  if (found) {
    EXPECT_EQ(std::string(name), expected);
    std::free(name);
  }
}

TEST(SystemUtilities, BootTimeIsTheUtmpBootRecord) {
  ScratchFolder folder;
  // The boot record wins over an older login.
  std::string utmp = UtmpFixture(folder, std::string(cUserRecord) + cBootRecord + cLaterUserRecord);
  long seconds = BootTimeFrom(utmp);
  // This is 10:15:30 UTC on 5 November 2023. Taking the earliest record of any type would give the
  // login a day before, 1699084800.
  EXPECT_EQ(seconds, 1699179330);

  // who -b prints the same minute in local time.
  time_t boot = static_cast<time_t>(seconds);
  tm local;
  localtime_r(&boot, &local);
  char minute[32];
  strftime(minute, sizeof minute, "%Y-%m-%d %H:%M", &local);
  std::string who = RunCapture("who -b '" + utmp + "'");
  EXPECT_NE(who.find(minute), std::string::npos) << who << " vs " << minute;
}

TEST(SystemUtilities, WithoutABootRecordTheEarliestRecordCounts) {
  ScratchFolder folder;
  std::string utmp = UtmpFixture(folder, std::string(cLaterUserRecord) + cUserRecord);
  // This is 08:00 UTC on 4 November 2023, from the second record, so taking the first one in the
  // file would fail.
  EXPECT_EQ(BootTimeFrom(utmp), 1699084800);
}

TEST(SystemUtilities, EmptyUtmpFallsBackToTheKernelsBootTime) {
  ScratchFolder folder;
  std::string empty = folder / "empty-utmp";
  WriteWholeFile(empty, "");
  std::string stat = ReadWholeFile("/proc/stat");
  // The newline ties the match to the start of a line. The pattern is 7 characters long, so the
  // number begins at at + 7, and stol stops at the end of its digits.
  size_t at = stat.find("\nbtime ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(BootTimeFrom(empty), std::stol(stat.substr(at + 7)));
}
