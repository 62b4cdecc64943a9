#include "Platform/Universe/Configuration/RegistryEmulation.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

using peer_process::RunPython;

struct Call {
  bool set;
  std::string section;
  std::string name;
  std::string value;
};

std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : text) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string Get(const char* section, const char* name) {
  char* value = nullptr;
  return GetRegString(HKEY_LOCAL_MACHINE, section, name, &value) ? value : "(absent)";
}

const char cOptions[] = "Software\\Vantir\\MarvenClient\\GlobalOptions";

}  // namespace

using RegistryEmulationTest = SettingsFileFixture;

// The same calls rendered by an independent Python model of the writer must give the
// file byte for byte, and configparser must read every value back.
TEST_F(RegistryEmulationTest, WritesTheFileExactlyAsThePythonModelRendersIt) {
  WriteSettings("; will be replaced\n");
  std::vector<Call> calls = {
      {true, cOptions, "StoragePath", "/var/opt/VYRClient"},
      {true, cOptions, "ComputerId", "12345"},
      {true, "Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_EMsg_Detail", "value", "3"},
      {true, "Software\\Vantir\\MarvenClient\\Settings\\Client\\_VYRClient_EMsg_Detail", "effective date",
       "Thu, 01 Jan 1970 00:00:00 +0000"},
      {true, "Odd", "empty", ""},
      {true, "Odd", "percent", "100% \"quoted\"\ttab\nline\r"},
      {true, "Odd", "high", "caf\xe9"},
      {true, "odd", "ANameThatIsLongerThanThirtyColumns", "v"},
      {true, cOptions, "storagepath", "/other"},
      {false, "Odd", "high", ""},
      {false, "Missing", "x", ""},
      {true, "Odd", "marks", "a=b;c#d[e]:f 'g'"},
      {true, "Odd", "high", "back"},
  };
  std::string input = path + "\n";
  for (const Call& c : calls) {
    if (c.set) {
      ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, c.section.c_str(), c.name.c_str(), c.value.c_str())) << c.name;
    } else {
      ASSERT_TRUE(DeleteRegString(HKEY_LOCAL_MACHINE, c.section.c_str(), c.name.c_str())) << c.name;
    }
    input += std::string(c.set ? "set" : "del") + "\t" + Hex(c.section) + "\t" + Hex(c.name) + "\t" + Hex(c.value) + "\n";
  }
  std::string output = RunPython(R"PY(
import sys, configparser, urllib.parse
lines = open(sys.argv[1], encoding='latin-1').read().split('\n')[:-1]
path, calls = lines[0], lines[1:]
entries, index = [], {}
def put(key, value):
    if key.lower() in index:
        entries[index[key.lower()]][1] = value
    else:
        index[key.lower()] = len(entries)
        entries.append([key, value])
for call in calls:
    op, section, name, value = [bytes.fromhex(f).decode('latin-1') if i else f for i, f in enumerate(call.split('\t'))]
    put(section, None)
    put(section + ':' + name, value if op == 'set' else None)
def encode(v):
    if v == '':
        return "''"
    return ''.join(c if 0x20 <= ord(c) <= 0x7f and c not in '%"' else '%%%02X' % ord(c) for c in v)
expected = ''
for key, _ in entries:
    if ':' in key:
        continue
    expected += '\n[%s]\n' % key
    for k, v in entries:
        if v is not None and k.lower().startswith(key.lower() + ':'):
            expected += '%-30s = %s\n' % (k[len(key) + 1:], encode(v))
expected += '\n'
actual = open(path, encoding='latin-1').read()
print('same' if actual == expected else 'differs: %r versus %r' % (actual, expected))
parser = configparser.ConfigParser(interpolation=None, delimiters=('=',), strict=False)
parser.optionxform = str
parser.read_string(actual)
problems = []
for key, _ in entries:
    if ':' in key:
        continue
    for k, v in entries:
        if v is not None and k.lower().startswith(key.lower() + ':'):
            name = k[len(key) + 1:]
            got = parser[key][name]
            got = '' if got == "''" else urllib.parse.unquote(got, encoding='latin-1')
            if got != v:
                problems.append('%r: %r != %r' % (k, got, v))
print('read back' if not problems else problems)
)PY",
                                 input);
  EXPECT_EQ(output, "same\nread back\n");

  // The agent's own reload reads the same values.
  ReparseConfigFile();
  EXPECT_EQ(Get(cOptions, "STORAGEPATH"), "/other");
  EXPECT_EQ(Get("ODD", "percent"), "100% \"quoted\"\ttab\nline\r");
  EXPECT_EQ(Get("Odd", "empty"), "");
  EXPECT_EQ(Get("Odd", "high"), "back");
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, "missing"));
  EXPECT_EQ(Get("Missing", "x"), "(absent)");
}

TEST_F(RegistryEmulationTest, SeesAHandEditOnlyWhenTheModificationTimeChanges) {
  WriteSettings("[S]\nk = one\n");
  EXPECT_EQ(Get("S", "k"), "one");
  time_t stamp = lastStamp;
  WriteSettings("[S]\nk = two\n", stamp);  // same second: the loaded file stands
  EXPECT_EQ(Get("S", "k"), "one");
  WriteSettings("[S]\nk = three\n");
  EXPECT_EQ(Get("S", "k"), "three");
}

TEST_F(RegistryEmulationTest, CreatesTheFileFromItsDefaultOrEmpty) {
  // The last load gets one of the fixture's stamps, all in the past: a test run before may
  // have loaded a file written this very second, the copy's modification time, and the
  // copy would then not be seen as a change.
  WriteSettings("; replaced by the default\n");
  unlink(path.c_str());
  std::ofstream(path + ".default") << "[D]\nk = from default\n";
  testing::internal::CaptureStderr();
  ReparseConfigFile();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Get("D", "k"), "from default");
  EXPECT_EQ(ReadFile(path), "[D]\nk = from default\n");
  unlink((path + ".default").c_str());

  unlink(path.c_str());
  testing::internal::CaptureStderr();
  ReparseConfigFile();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No default config file found\n");
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(RegistryEmulationTest, ReportsAMissingOrUnopenablePath) {
  WriteSettings("[S]\nk = v\n");
  unsetenv(cConfigPathVariable);
  testing::internal::CaptureStderr();
  ReparseConfigFile();
  bool written = SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "w");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "VYRClientConfigPath must be set\nVYRClientConfigPath must be set\n");
  EXPECT_FALSE(written);
  EXPECT_EQ(Get("S", "k"), "v");  // a change that was not saved is not kept

  std::string bad = folder + "/no-such-folder/settings";
  setenv(cConfigPathVariable, bad.c_str(), 1);
  testing::internal::CaptureStderr();
  ReparseConfigFile();
  std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message.rfind("No default config file found\nCould not open config file '" + bad + "': ", 0), 0u) << message;
}

TEST_F(RegistryEmulationTest, RefusesNamesAndValuesThatWouldNotReadBack) {
  WriteSettings("[S]\nk = v\n");
  std::string before = ReadFile(path);
  struct Case {
    const char* section;
    const char* name;
    std::string value;
  } cases[] = {
      {"S\n[Injected", "k", "v"}, {"S", "k\nother", "v"}, {"S]x", "k", "v"}, {"S", "[k", "v"},
      {"S", "k=x", "v"},          {"S=x", "k", "v"},      {"", "k", "v"},    {"S", "", "v"},
      {" S", "k", "v"},           {"S", "k ", "v"},       {"S:x", "k", "v"}, {"S", ";k", "v"},
      {"S", "#k", "v"},           {"S", "k\t", "v"},      {"S", "k", " lead"}, {"S", "k", "trail "},
      {"S", "k", "''"},           {"S", "k", std::string(3067, 'x')}, {"S", "k", std::string(1023, '\n')},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(SetRegString(HKEY_LOCAL_MACHINE, c.section, c.name, c.value.c_str())) << c.section << "|" << c.name;
    EXPECT_EQ(Get("S", "k"), "v");
  }
  EXPECT_FALSE(DeleteRegString(HKEY_LOCAL_MACHINE, "S", "k\n"));
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "S\n[Injected"));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"VYRClient.config"});

  // The longest value a one-letter name can hold still reads back whole.
  std::string longest(3066, 'x');
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "k", longest.c_str()));
  ReparseConfigFile();
  EXPECT_EQ(Get("S", "k"), longest);
}

// A full disk, simulated with a file-size limit in a child: the rewrite fails, the
// setter says so, and the old file stands with no temporary file left beside it.
TEST_F(RegistryEmulationTest, AFailedRewriteLeavesTheOldFile) {
  WriteSettings("[S]\nk = old\n");
  std::string before = ReadFile(path);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    bool written = SetRegString(HKEY_LOCAL_MACHINE, "S", "k", std::string(2000, 'n').c_str());
    char* value = nullptr;
    GetRegString(HKEY_LOCAL_MACHINE, "S", "k", &value);
    _exit(!written && value && std::string(value) == "old" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), before);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"VYRClient.config"});
}

// A writer killed at random moments while it rewrites the file over and over: the file
// is always one whole version, never empty or cut short.
TEST_F(RegistryEmulationTest, AWriterKilledMidRewriteLeavesAWholeFile) {
  WriteSettings("[S]\nk = start\n");
  const std::string a(2500, 'a');
  const std::string b(2500, 'b');
  for (int round = 0; round < 12; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        for (int n = 0; n < 20; ++n) SetRegString(HKEY_LOCAL_MACHINE, "S", ("n" + std::to_string(n)).c_str(), (i % 2 ? a : b).c_str());
      }
    }
    usleep(2000 + round * 1500);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::string text = ReadFile(path);
    bool untouched = text == "[S]\nk = start\n";
    EXPECT_TRUE(untouched || (text.size() > 2 && text.substr(text.size() - 2) == "\n\n")) << round;
    ReparseConfigFile();
    EXPECT_EQ(Get("S", "k"), "start");
    for (int n = 0; n < 20; ++n) {
      std::string value = Get("S", ("n" + std::to_string(n)).c_str());
      EXPECT_TRUE(value == a || value == b || value == "(absent)") << round << " " << n;
    }
    RemoveTemporaryFiles();
  }
}

TEST_F(RegistryEmulationTest, ReadsValuesInEveryForm) {
  WriteSettings(
      "[S]\nbig = 99999999999\nminus = -1\ntext = 12abc\nnone = abc\nneg64 = -9223372036854775808\n"
      "[T]\nx = 1\n[S]\nlater = 2\n");
  uint32_t n = 0;
  EXPECT_TRUE(GetRegUint32(HKEY_LOCAL_MACHINE, "S", "big", &n));
  EXPECT_EQ(n, 4294967295u);
  EXPECT_TRUE(GetRegUint32(HKEY_LOCAL_MACHINE, "S", "minus", &n));
  EXPECT_EQ(n, 4294967295u);
  EXPECT_TRUE(GetRegUint32(HKEY_LOCAL_MACHINE, "S", "text", &n));
  EXPECT_EQ(n, 12u);
  EXPECT_TRUE(GetRegUint32(HKEY_LOCAL_MACHINE, "S", "none", &n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(GetRegUint32(HKEY_LOCAL_MACHINE, "S", "absent", &n));
  int64_t big = 0;
  EXPECT_TRUE(GetRegInt64(HKEY_LOCAL_MACHINE, "S", "neg64", &big));
  EXPECT_EQ(big, INT64_MIN);

  unsigned long size = 0;
  EXPECT_TRUE(GetRegString(HKEY_LOCAL_MACHINE, "S", "text", nullptr, &size));
  EXPECT_EQ(size, 6u);
  char buffer[8];
  size = 5;
  EXPECT_FALSE(GetRegString(HKEY_LOCAL_MACHINE, "S", "text", buffer, &size));
  size = 6;
  EXPECT_TRUE(GetRegString(HKEY_LOCAL_MACHINE, "S", "text", buffer, &size));
  EXPECT_STREQ(buffer, "12abc");
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(GetRegString(HKEY_LOCAL_MACHINE, "S", "text", buffer, nullptr));

  ASSERT_TRUE(SetRegUint32(HKEY_LOCAL_MACHINE, "T", "u", 4294967295u));
  ASSERT_TRUE(SetRegInt64(HKEY_LOCAL_MACHINE, "T", "i", INT64_MIN));
  EXPECT_EQ(Get("T", "u"), "4294967295");
  EXPECT_EQ(Get("T", "i"), "-9223372036854775808");

  // Sections in file order; a repeated section header adds to the first one, while a
  // value set at run time is appended after everything and stays out of its section's
  // walk until the next reload.
  int handle = -1;
  char* name = nullptr;
  std::vector<std::string> sections;
  while (GetRegNextSectionName(HKEY_LOCAL_MACHINE, handle, &name)) sections.push_back(name);
  EXPECT_EQ(sections, (std::vector<std::string>{"S", "T"}));
  handle = -1;
  GetRegNextSectionName(HKEY_LOCAL_MACHINE, handle, &name);
  char* value = nullptr;
  EXPECT_TRUE(GetRegSectionValue(HKEY_LOCAL_MACHINE, handle, "BIG", &value));
  EXPECT_STREQ(value, "99999999999");
  EXPECT_FALSE(GetRegSectionValue(HKEY_LOCAL_MACHINE, handle, "later", &value));  // after [T]
  EXPECT_EQ(Get("S", "later"), "2");
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "fresh", "f"));
  EXPECT_FALSE(GetRegSectionValue(HKEY_LOCAL_MACHINE, handle, "fresh", &value));
  ASSERT_TRUE(DeleteRegString(HKEY_LOCAL_MACHINE, "S", "big"));
  EXPECT_TRUE(GetRegSectionValue(HKEY_LOCAL_MACHINE, handle, "big", &value));
  EXPECT_EQ(value, nullptr);
  ReparseConfigFile();
  EXPECT_TRUE(GetRegSectionValue(HKEY_LOCAL_MACHINE, 0, "fresh", &value));
  EXPECT_TRUE(GetRegSectionValue(HKEY_LOCAL_MACHINE, 0, "later", &value));
  EXPECT_FALSE(GetRegSectionValue(HKEY_LOCAL_MACHINE, 0, "big", &value));
}

// A rewrite keeps the old file's mode; a file made anew gets 0666 less the umask, not the
// 0600 of a temporary file.
TEST_F(RegistryEmulationTest, KeepsTheModeOrCreatesWithTheUsualOne) {
  WriteSettings("[S]\nk = u\n");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "v"));
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  mode_t old = umask(027);
  unlink(path.c_str());
  bool written = SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "w");
  umask(old);
  ASSERT_TRUE(written);
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0666u & ~027u);
}

TEST_F(RegistryEmulationTest, RewritesThroughASymbolicLinkIntoItsTarget) {
  std::string target = folder + "/real.config";
  std::ofstream(target) << "[S]\nk = v\n";
  unlink(path.c_str());
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  Touch(target);
  ReparseConfigFile();
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "w"));
  char link[256] = {};
  EXPECT_GT(readlink(path.c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(ReadFile(target), "\n[S]\nk                              = w\n\n");
  unlink(target.c_str());
}
