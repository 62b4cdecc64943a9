// Who is on the console, from utmp files made by utmpdump, and whether an X server runs,
// from a socket folder of the test's own.
#include "Platform/System/ConsoleUser.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Universe/Foundation/SystemUtilities.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/UtmpFixture.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using test_support::cUtmpDeadProcess;
using test_support::cUtmpUserProcess;
using test_support::ScopedVariable;
using test_support::ScratchFolder;
using test_support::UtmpRecord;

// One utmp file and the two answers expected from it. They are separate because somebody can be
// logged in without being on the console, as "bob" on pts/1 is: anyUser is true and consoleUser
// stays empty.
struct UtmpCase {
  const char* name;
  std::vector<UtmpRecord> records;
  bool anyUser;
  std::string consoleUser;
};

// Leaves a Unix socket file at path, as an X server does.
bool BindSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the copy below also needs a byte for the
  // terminating NUL.
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // Closing the descriptor does not remove the bound name, so the socket file stays in the folder
  // for the test to find.
  close(fd);
  return bound;
}

// A name of this length leaves no room for a NUL in the field, so a reader that relies on a
// terminator would run on into the next field.
const std::string cLongName = "abcdefghijklmnopqrstuvwxyz012345";  // all 32 bytes of ut_user

// Both "console" and ":0" count as the console, while ":1" and "pts/1" count just as a login. With
// several records the earliest console entry wins: carol on :0 comes before alice on console. A
// dead-process record counts for neither answer.
TEST(ConsoleUser, ReadsTheUtmpFile) {
  const std::vector<UtmpCase> cases = {
      {"nothing", {}, false, ""},
      {"console", {{cUtmpUserProcess, "alice", "console"}}, true, "alice"},
      {"X display", {{cUtmpUserProcess, "alice", ":0"}}, true, "alice"},
      {"terminal only", {{cUtmpUserProcess, "bob", "pts/1"}}, true, ""},
      {"other display", {{cUtmpUserProcess, "bob", ":1"}}, true, ""},
      {"logged out", {{cUtmpDeadProcess, "alice", "console"}}, false, ""},
      {"first console entry",
       {{cUtmpUserProcess, "bob", "pts/1"}, {cUtmpUserProcess, "carol", ":0"}, {cUtmpUserProcess, "alice", "console"}},
       true,
       "carol"},
      {"long name", {{cUtmpUserProcess, cLongName, "console"}}, true, cLongName},
  };
  ScratchFolder folder;
  for (const UtmpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop variable must stay a reference: its distance from the start of the vector is the
    // case's index, which gives each case a file of its own, "utmp-0", "utmp-1" and so on.
    std::string path = folder / (std::string("utmp-") + std::to_string(&c - cases.data()));
    ASSERT_TRUE(test_support::MakeUtmpFile(path, c.records));
    ScopedVariable utmp(cUtmpPathVariable, path);
    EXPECT_EQ(ExistsCurrentUser(), c.anyUser);
    EXPECT_EQ(std::string(GetLocalUserOnConsole().GetText()), c.consoleUser);
  }
}

// A file that cannot be found gives the same answers as one without records, not an error.
TEST(ConsoleUser, AMissingUtmpFileHasNobody) {
  ScratchFolder folder;
  ScopedVariable utmp(cUtmpPathVariable, folder / "absent");
  EXPECT_FALSE(ExistsCurrentUser());
  EXPECT_EQ(GetLocalUserOnConsole().GetLength(), 0u);
}

// The entry name must be exactly "X0": "X1" and "X10" do not count. A plain file is enough, so the
// check goes by the name and not by the kind of file.
TEST(ConsoleUser, AnXServerIsAnX0EntryInTheSocketFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // empty: the folder is not made; "=": a socket
    bool active;
  };
  const std::vector<Case> cases = {
      {"no folder", {}, false},
      {"empty folder", {""}, false},
      {"display 0", {"X0"}, true},
      {"display 1 only", {"X1", "X10"}, false},
      {"display 0 and more", {"X1", "X0"}, true},
      {"a listening X0 socket", {"=X0"}, true},
  };
  ScratchFolder scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = scratch / (std::string("x-") + std::to_string(&c - cases.data()));
    if (!c.entries.empty()) {
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      for (const std::string& entry : c.entries) {
        // The folder exists by now, so an empty entry gives an existing folder with nothing in it,
        // unlike an empty list, which makes no folder at all.
        if (entry.empty()) continue;
        if (entry[0] == '=')
          ASSERT_TRUE(BindSocket(folder + "/" + entry.substr(1)));
        else
          ASSERT_TRUE(test_support::WriteWholeFile(folder + "/" + entry, ""));
      }
    }
    ScopedVariable sockets(cXSocketFolderVariable, folder);
    EXPECT_EQ(GetXServerActive(), c.active);
  }
}

// The account running the test is the one user sure to be there, so its own name and home serve as
// the expected values.
TEST(ConsoleUser, FindsTheHomeFolderInThePasswordDatabase) {
  std::string own = test_support::OwnUserName();
  ASSERT_FALSE(own.empty());
  std::string home;
  ASSERT_TRUE(GetUserHomeFolder(own.c_str(), home));
  EXPECT_EQ(home, test_support::OwnHomeFolder());
  EXPECT_FALSE(GetUserHomeFolder("vyr-no-such-user-here", home));
  EXPECT_FALSE(GetUserHomeFolder("", home));
}

// The inner block ends before the second pair of variables is made, so the defaults are checked
// with both variables unset and the overrides with both set.
TEST(ConsoleUser, PlacesDefaultToTheSystemsOwn) {
  {
    ScopedVariable prompt(cPromptProgramPathVariable, std::nullopt);
    ScopedVariable sockets(cXSocketFolderVariable, std::nullopt);
    EXPECT_EQ(PromptProgramPath(), "/opt/VYRClient/bin/XVYRAgentUI");
    EXPECT_EQ(XSocketFolder(), "/tmp/.X11-unix");
  }
  ScopedVariable prompt(cPromptProgramPathVariable, "/elsewhere/prompt");
  ScopedVariable sockets(cXSocketFolderVariable, "/elsewhere/x");
  EXPECT_EQ(PromptProgramPath(), "/elsewhere/prompt");
  EXPECT_EQ(XSocketFolder(), "/elsewhere/x");
}

}  // namespace
