#include "Platform/Universe/Configuration/RegistryEmulation.h"

#include <algorithm>
#include <csignal>
#include <grp.h>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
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

#include "Platform/Universe/Files/StagedFile.h"
#include "tests/Platform/Universe/Configuration/SettingsFileFixture.h"
#include "tests/TestSupport/HexText.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using peer_process::RunPython;
using test_support::Hex;
using test_support::ReadWholeFile;

struct Call {
  bool set;
  std::string section;
  std::string name;
  std::string value;
};

std::string Get(const char* section, const char* name) {
  char* value = nullptr;
  return GetRegString(HKEY_LOCAL_MACHINE, section, name, &value) ? value : "(absent)";
}

const char cOptions[] = "Software\\Vantir\\MarvenClient\\GlobalOptions";

struct Stored {
  std::string section;
  std::string name;
  std::string value;
};

// What Python's configparser (interpolation off) reads from `file` for each value, with
// the file form's two-quotes rule and %XX decoding applied as a loader of that form does;
// "(absent)" for a value it does not find.
std::vector<std::string> PythonReads(const std::string& file, const std::vector<Stored>& values) {
  std::string input = file + "\n";
  for (const Stored& v : values) input += Hex(v.section) + "\t" + Hex(v.name) + "\n";
  std::string output = RunPython(R"PY(
import sys, configparser, urllib.parse
lines = open(sys.argv[1], encoding='latin-1').read().split('\n')[:-1]
parser = configparser.ConfigParser(interpolation=None, delimiters=('=',), strict=False)
parser.optionxform = str
parser.read_string(open(lines[0], encoding='latin-1').read())
for line in lines[1:]:
    section, name = [bytes.fromhex(f).decode('latin-1') for f in line.split('\t')]
    if not parser.has_section(section) or not parser.has_option(section, name):
        print('(absent)')
        continue
    got = parser[section][name]
    got = '' if got in ("''", '""') else urllib.parse.unquote(got, encoding='latin-1')
    print(got.encode('latin-1').hex())
)PY",
                                 input);
  std::vector<std::string> read;
  for (const std::string& line : peer_process::SplitLines(output)) {
    if (line == "(absent)") {
      read.push_back(line);
      continue;
    }
    std::string bytes;
    for (size_t i = 0; i + 1 < line.size(); i += 2)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    read.push_back(bytes);
  }
  return read;
}

// Sets every value, then checks that the agent's reload and configparser both read each
// one back unchanged.
void ExpectStoredAndReadBack(const std::string& file, const std::vector<Stored>& values) {
  std::vector<std::string> expected;
  for (const Stored& v : values) {
    EXPECT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, v.section.c_str(), v.name.c_str(), v.value.c_str()))
        << "[" << v.section << "] " << v.name << " = " << v.value;
    expected.push_back(v.value);
  }
  ReparseConfigFile();
  std::vector<std::string> reloaded;
  for (const Stored& v : values) reloaded.push_back(Get(v.section.c_str(), v.name.c_str()));
  EXPECT_EQ(reloaded, expected);
  EXPECT_EQ(PythonReads(file, values), expected);
}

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
    input +=
        std::string(c.set ? "set" : "del") + "\t" + Hex(c.section) + "\t" + Hex(c.name) + "\t" + Hex(c.value) + "\n";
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
  // Loaded with a stamp of its own first: an earlier test's last load may have been in
  // this very second, which the copy's modification time would then match.
  WriteSettings("[Old]\nk = v\n");
  unlink(path.c_str());
  std::ofstream(path + ".default") << "[D]\nk = from default\n";
  testing::internal::CaptureStderr();
  ReparseConfigFile();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Get("D", "k"), "from default");
  EXPECT_EQ(ReadWholeFile(path), "[D]\nk = from default\n");
  unlink((path + ".default").c_str());

  unlink(path.c_str());
  testing::internal::CaptureStderr();
  ReparseConfigFile();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "No default config file found\n");
  EXPECT_EQ(ReadWholeFile(path), "");
}

TEST_F(RegistryEmulationTest, ReportsAMissingOrUnopenablePath) {
  WriteSettings("[S]\nk = v\n");
  unsetenv(cConfigPathVariable);
  testing::internal::CaptureStderr();
  ReparseConfigFile();
  bool written = SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "w");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "VYRClientConfigPath must be set\nVYRClientConfigPath must be set\n");
  EXPECT_FALSE(written);
  EXPECT_EQ(Get("S", "k"), "v");  // a change that was not saved is not kept

  std::string bad = folder + "/no-such-folder/settings";
  setenv(cConfigPathVariable, bad.c_str(), 1);
  testing::internal::CaptureStderr();
  ReparseConfigFile();
  std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message.rfind("No default config file found\nCould not open config file '" + bad + "': ", 0), 0u)
      << message;
}

TEST_F(RegistryEmulationTest, RefusesNamesAndValuesThatWouldNotReadBack) {
  WriteSettings("[S]\nk = v\n");
  std::string before = ReadWholeFile(path);
  struct Case {
    std::string section;
    const char* name;
    std::string value;
  } cases[] = {
      {"S\n[Injected", "k", "v"},
      {"S", "k\nother", "v"},
      {"S]x", "k", "v"},
      {"S", "[k", "v"},
      {"S", "k=x", "v"},
      {"", "k", "v"},
      {"S", "", "v"},
      {"S", "k ", "v"},
      {"S:x", "k", "v"},
      {"S", ";k", "v"},
      {"S", "#k", "v"},
      {"S", "k\t", "v"},
      {"S", " k", "v"},
      {"S\x7f", "k", "v"},
      {"S", "a\tb", "v"},
      {"]S", "k", "v"},
      {"S", "k", std::string(3067, 'x')},
      {"S", "k", std::string(1023, '\n')},
      {"S", "k", " " + std::string(3064, 'x')},
      {std::string(2050, 's'), "k", "v"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(SetRegString(HKEY_LOCAL_MACHINE, c.section.c_str(), c.name, c.value.c_str()))
        << c.section << "|" << c.name;
    EXPECT_EQ(Get("S", "k"), "v");
  }
  EXPECT_FALSE(DeleteRegString(HKEY_LOCAL_MACHINE, "S", "k\n"));
  EXPECT_FALSE(DeleteRegString(HKEY_LOCAL_MACHINE, "S:x", "k"));
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, "S\n[Injected"));
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"VYRClient.config"});

  // The longest value a one-letter name can hold still reads back whole, and so does the
  // longest with a blank escaped at each end.
  std::string longest(3066, 'x');
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "k", longest.c_str()));
  std::string blanks = " " + std::string(3060, 'x') + " ";
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "b", blanks.c_str()));
  ReparseConfigFile();
  EXPECT_EQ(Get("S", "k"), longest);
  EXPECT_EQ(Get("S", "b"), blanks);
}

// Blanks at either end and a value of two quotes are written escaped (%20, %27), so they
// read back exactly, through the agent's loader and through any that decodes %XX.
TEST_F(RegistryEmulationTest, StoresValuesWithBlanksAtTheEndsOrTwoQuotes) {
  WriteSettings("[S]\nk = v\n");
  ExpectStoredAndReadBack(path, {
                                    {"S", "lead", " abc"},
                                    {"S", "trail", "abc "},
                                    {"S", "quotes", "''"},
                                    {"S", "blank", " "},
                                    {"S", "both", "  a b  "},
                                    {"S", "quote", "'"},
                                    {"S", "inner", "a''b"},
                                    {"S", "doubled", "\"\""},
                                    {"S", "empty", ""},
                                });
}

// Names refuse only what would not read back as the same name: a value name with "[" or
// blanks inside, a section with a blank at its start or "=" in it are stored.
TEST_F(RegistryEmulationTest, StoresNamesThatReadBackUnchanged) {
  WriteSettings("[S]\nk = v\n");
  ExpectStoredAndReadBack(path, {
                                    {"S", "x[1]", "v1"},
                                    {" Lead", "k", "v2"},
                                    {"a=b", "k", "v3"},
                                    {"a=b", "x[1]", "v4"},
                                    {"S", "in side", "v5"},
                                    {"Trail ", "k]", "v6"},
                                    {"S", "[]", "v7"},
                                    {"S", "a:b", "v8"},
                                    {";S", "k", "v9"},
                                });
  EXPECT_TRUE(DeleteRegString(HKEY_LOCAL_MACHINE, " Lead", "k"));
  ReparseConfigFile();
  EXPECT_EQ(Get(" Lead", "k"), "(absent)");
}

// A full disk, simulated with a file-size limit in a child: the rewrite fails, the
// setter says so, and the old file stands with no temporary file left beside it.
TEST_F(RegistryEmulationTest, AFailedRewriteLeavesTheOldFile) {
  WriteSettings("[S]\nk = old\n");
  std::string before = ReadWholeFile(path);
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
  EXPECT_EQ(ReadWholeFile(path), before);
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
        for (int n = 0; n < 20; ++n)
          SetRegString(HKEY_LOCAL_MACHINE, "S", ("n" + std::to_string(n)).c_str(), (i % 2 ? a : b).c_str());
      }
    }
    usleep(2000 + round * 1500);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::string text = ReadWholeFile(path);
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

// strtoul where unsigned long has 32 bits: white space and a sign before the digits,
// reading stopping at the first other byte, a negative value negated modulo 2^32, and a
// magnitude beyond 32 bits giving 4294967295 whatever its sign.
TEST(DecimalTextToUint32Test, ReadsAsThirtyTwoBitStrtoul) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"007", 7},
      {"  12", 12},
      {"\t\n\v\f\r7", 7},
      {"+5", 5},
      {"-0", 0},
      {"-1", 4294967295u},
      {"-4294967295", 1},
      {"-4294967296", 4294967295u},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"99999999999999999999", 4294967295u},
      {"12abc", 12},
      {"1 2", 1},
      {"abc", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 5", 0},
      {"0x10", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalTextToUint32(c.text), c.value) << '"' << c.text << '"';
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
  EXPECT_EQ(ReadWholeFile(target), "\n[S]\nk                              = w\n\n");
  unlink(target.c_str());
}

// The query tools read the file as its owner or group: a rewrite keeps both, and the mode.
TEST_F(RegistryEmulationTest, KeepsTheOwnerAndGroupOfTheOldFile) {
  WriteSettings("[S]\nk = u\n");
  ASSERT_EQ(chown(path.c_str(), 65534, 100), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "v"));
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 100u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // Through a symbolic link: the target keeps its owner, the link stays a link.
  std::string target = folder + "/real.config";
  ASSERT_EQ(rename(path.c_str(), target.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "w"));
  struct stat link;
  ASSERT_EQ(lstat(path.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);
  EXPECT_EQ(status.st_gid, 100u);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadWholeFile(target), "\n[S]\nk                              = w\n\n");
}

// A writer that may not give files away still rewrites the file, as its own, and says so
// on standard error.
TEST_F(RegistryEmulationTest, SaysSoWhenItCannotKeepTheOwner) {
  WriteSettings("[S]\nk = u\n");
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(chown(path.c_str(), 65534, 100), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  const uid_t cWriter = 4321;
  testing::internal::CaptureStderr();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool dropped = setgroups(0, nullptr) == 0 && setresgid(cWriter, cWriter, cWriter) == 0 &&
                   setresuid(cWriter, cWriter, cWriter) == 0;
    bool written = dropped && SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "v");
    fflush(stderr);
    _exit(written ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  std::string message = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(message, "Could not keep the owner of config file '" + path + "'\n");
  struct stat file;
  ASSERT_EQ(stat(path.c_str(), &file), 0);
  EXPECT_EQ(file.st_uid, cWriter);
  EXPECT_EQ(file.st_mode & 07777, 0666u);
  EXPECT_EQ(ReadWholeFile(path), "\n[S]\nk                              = v\n\n");
}

// What the loader could not read is carried verbatim, in its place within its section,
// through a rewrite caused by an unrelated set; what it did read is written as always.
TEST_F(RegistryEmulationTest, CarriesTheLinesItCouldNotReadThroughARewrite) {
  const std::string longLine = "long = " + std::string(3100, 'l') + "\n";
  const std::string wide(1100, '\xe9');  // 3,300 characters once encoded
  WriteSettings(
      "top = before any section\n"
      "[Software\\Vantir\\MarvenClient\\GlobalOptions]\n"
      "first = 1\n"
      "message = 100% done\n"
      "second = 2\n"
      "[Software\\Vantir:Odd]\n"
      "hidden = under a name holding a colon\n"
      "[Other]\n" +
      longLine + "wide = " + wide + "\n" + "last = 3\n");
  EXPECT_EQ(Get("Other", "wide"), wide);
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "Other", "new", "1"));
  auto expected = [&](const char* newValue) {
    return "top = before any section\n"
           "\n[Software\\Vantir\\MarvenClient\\GlobalOptions]\n"
           "first                          = 1\n"
           "message = 100% done\n"
           "second                         = 2\n"
           "[Software\\Vantir:Odd]\n"
           "hidden = under a name holding a colon\n"
           "\n[Other]\n" +
           longLine + "wide = " + wide + "\n" + "last                           = 3\n" +
           "new                            = " + newValue + "\n\n";
  };
  EXPECT_EQ(ReadWholeFile(path), expected("1"));

  // Reloaded and rewritten again, the file only changes where the agent changed it.
  ReparseConfigFile();
  EXPECT_EQ(Get("Other", "wide"), wide);
  EXPECT_EQ(Get("Software\\Vantir\\MarvenClient\\GlobalOptions", "second"), "2");
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "Other", "new", "2"));
  EXPECT_EQ(ReadWholeFile(path), expected("2"));

  // A value it read but could not write in its own form goes with a delete; a set puts
  // the new value in its place.
  ASSERT_TRUE(DeleteRegString(HKEY_LOCAL_MACHINE, "Other", "wide"));
  ReparseConfigFile();
  EXPECT_EQ(Get("Other", "wide"), "(absent)");
  EXPECT_EQ(ReadWholeFile(path).find("wide"), std::string::npos);
}

// A rewrite carries the file's last line with a line break after it, which must not
// change how the line reads. The readings are those of the file form's loading rules: a
// lone "[" opens no section (it needs a byte after "["), a quote left open runs to the
// end of the line, and a line takes at most 3,070 bytes besides its line break.
TEST_F(RegistryEmulationTest, ReadsTheLastLineWithoutItsBreakTheSameOnceRewritten) {
  const std::string longest = "w=" + std::string(3069, 'x');  // 3,071 bytes
  struct Case {
    std::string file;
    std::string section;  // of the probe
    std::string name;
    std::string value;     // as read before and after the rewrite
    std::string sections;  // the section names, each closed by "|"
  } cases[] = {
      {"[S]\nk = 1\n[", "S", "k", "1", "S|"},
      {"[S]\nk = 1\n  [", "S", "k", "1", "S|"},
      {"[S]\n[A:B]\nk = 1\n[", "A:B", "k", "(absent)", "S|"},
      {"t = \"''", "", "t", "", ""},
      {"t = \"", "", "t", "\"", ""},
      {"t = \"a b  ", "", "t", "a b", ""},
      {"[S]\n" + longest, "S", "w", "(absent)", "S|"},
  };
  for (const Case& c : cases) {
    WriteSettings(c.file);
    auto sections = [] {
      std::string names;
      int handle = -1;
      char* name = nullptr;
      while (GetRegNextSectionName(HKEY_LOCAL_MACHINE, handle, &name)) names += std::string(name) + "|";
      return names;
    };
    EXPECT_EQ(Get(c.section.c_str(), c.name.c_str()), c.value) << c.file;
    EXPECT_EQ(sections(), c.sections) << c.file;
    ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "New", "n", "1")) << c.file;
    ReparseConfigFile();
    EXPECT_EQ(Get(c.section.c_str(), c.name.c_str()), c.value) << c.file;
    EXPECT_EQ(sections(), c.sections + "New|") << c.file;
  }
  // A line the loader refuses as too long is still carried whole.
  EXPECT_NE(ReadWholeFile(path).find("\n" + longest + "\n"), std::string::npos);
}

// Staging files a killed writer left beside the settings file (or beside the file its
// link names) go at the next load or write; other files there stay.
// Dates a file back past the age at which a staging file counts as a killed writer's.
void MakeOld(const std::string& path) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - StagedFile::cLeftoverAgeSeconds - 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(RegistryEmulationTest, RemovesLeftoverStagingFilesAtTheNextLoadOrWrite) {
  const std::vector<std::string> others = {"VYRClient.config.bak", "VYRClient.config.staged-12345",
                                           "VYRClient.config.staged-1234567", "other.staged-abcdef"};
  for (const std::string& name : others) std::ofstream(folder + "/" + name) << "x";
  for (const std::string& name : others) MakeOld(folder + "/" + name);
  std::ofstream(folder + "/VYRClient.config.staged-aB3dE9") << "half";
  MakeOld(folder + "/VYRClient.config.staged-aB3dE9");
  std::ofstream(folder + "/VYRClient.config.staged-yY7yY7") << "another writer's, in progress";
  std::vector<std::string> expected = others;
  expected.push_back("VYRClient.config.staged-yY7yY7");
  expected.push_back("VYRClient.config");
  std::sort(expected.begin(), expected.end());

  WriteSettings("[S]\nk = v\n");
  EXPECT_EQ(FolderEntries(), expected);

  std::ofstream(folder + "/VYRClient.config.staged-Zz0000") << "half";
  MakeOld(folder + "/VYRClient.config.staged-Zz0000");
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "w"));
  EXPECT_EQ(FolderEntries(), expected);

  std::string target = folder + "/real.config";
  ASSERT_EQ(rename(path.c_str(), target.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  std::ofstream(target + ".staged-QQ12qq") << "half";
  MakeOld(target + ".staged-QQ12qq");
  Touch(target);
  ReparseConfigFile();
  EXPECT_NE(access((target + ".staged-QQ12qq").c_str(), F_OK), 0);
  std::ofstream(target + ".staged-RR34rr") << "half";
  MakeOld(target + ".staged-RR34rr");
  EXPECT_EQ(Get("S", "k"), "w");
  ASSERT_TRUE(SetRegString(HKEY_LOCAL_MACHINE, "S", "k", "x"));
  expected.push_back("real.config");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(), expected);
}
