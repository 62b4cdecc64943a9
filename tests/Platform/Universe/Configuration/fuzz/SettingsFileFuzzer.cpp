// Fuzzes the settings file through the registry-style interface only. The input is
// loaded as the settings file, every value it names is read with each reader, and one
// value is set (or deleted). It checks that:
// - the readers agree: both forms of GetRegString, the buffer form's size rules, and
//   the numbers (strtoll for GetRegInt64, 32-bit strtoul for GetRegUint32);
// - the sections come in rising handles and each exists;
// - a refused change changes nothing; names and values that plainly fit are accepted;
// - an accepted change reads back, adds at most its own section at the end, and leaves
//   every other readable value as it was;
// - once the rewritten file is loaded again the sections are the same, the changed
//   value reads back, and every other value is unchanged unless the file form cannot
//   carry it (no section to hold it, too long to encode, or blanks at an end or "''",
//   which the loader trims), in which case it reads as the loader makes it. A file whose
//   rewrite must break a name across lines (a section line without "]" whose name holds
//   ":") is not checked after the reload.
//
// Input: the settings file; after its last NUL, optionally, the change
// "section:name=value" (without "=" the value is deleted). Without a NUL the first
// value found gets its own text with "+" appended, or "Fuzz:value" is set to "1".
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "tests/TestSupport/FuzzScratch.h"
#include "tests/TestSupport/HexText.h"

namespace {

// Bounds that keep one input fast: the probes read, and the sections whose scan by
// handle is tried with the first probes' names.
constexpr size_t cMaxProbes = 256;
constexpr size_t cMaxScannedSections = 16;
constexpr size_t cMaxScannedNames = 16;
// The file form's limits: the longest line the loader takes (line feed included), and
// the encoded value that fits the writer's 3,073-byte buffer.
constexpr size_t cLineLimitBytes = 3071;
constexpr size_t cEncodedLimitBytes = 3069;
// A change whose parts stay within these is never refused for its length.
constexpr size_t cPlainLengthBytes = 1000;

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

bool IsWhite(unsigned char c) { return std::isspace(c) != 0; }

std::string CText(const std::string& bytes) { return std::string(bytes.c_str()); }

std::string Trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWhite(text[begin])) ++begin;
  while (end > begin && IsWhite(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Key {
  std::string section;
  std::string name;
  std::string Combined() const { return section + ":" + name; }
};

bool SameEntry(const Key& a, const Key& b) { return EqualIgnoringAsciiCase(a.Combined(), b.Combined()); }

// What the readers give for one value.
struct Reading {
  bool exists = false;
  std::string text;
  bool operator==(const Reading& other) const { return exists == other.exists && text == other.text; }
  bool operator!=(const Reading& other) const { return !(*this == other); }
};

// The keys the input names: each value line's name under the section the lines before
// it opened (a section line without "]" also under its name with the line feed). A light
// reading of the file, not the loader's: the keys are only probes.
std::vector<Key> KeysNamedIn(const std::string& file) {
  std::vector<Key> keys;
  std::vector<std::string> sections = {""};
  for (size_t start = 0; start < file.size() && keys.size() < cMaxProbes;) {
    size_t end = file.find('\n', start);
    std::string line = CText(file.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? file.size() : end + 1;
    size_t first = 0;
    while (first < line.size() && IsWhite(line[first])) ++first;
    if (first < line.size() && line[first] == '[') {
      size_t close = line.find(']', first + 1);
      std::string name = line.substr(first + 1, close == std::string::npos ? std::string::npos : close - first - 1);
      sections = {name};
      if (close == std::string::npos) sections.push_back(name + "\n");
      continue;
    }
    size_t equals = line.find('=', first);
    if (equals == std::string::npos) continue;
    std::string name = Trimmed(line.substr(first, equals - first));
    for (const std::string& section : sections) keys.push_back({section, name});
  }
  return keys;
}

// strtoul in base 10 as a system with a 32-bit unsigned long computes it: the magnitude
// saturates at 4294967295, a minus sign negates modulo 2^32.
uint32_t Unsigned32(const std::string& text) {
  const char* p = text.c_str();
  while (IsWhite(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return 0;
  errno = 0;
  unsigned long long magnitude = std::strtoull(p, nullptr, 10);
  if (errno == ERANGE || magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  uint32_t value = static_cast<uint32_t>(magnitude);
  return negative ? 0u - value : value;
}

Reading Read(const Key& key) {
  const char* section = key.section.c_str();
  const char* name = key.name.c_str();
  char* value = nullptr;
  bool exists = GetRegString(HKEY_LOCAL_MACHINE, section, name, &value);
  Check(exists == (value != nullptr));
  unsigned long size = 0;
  Check(GetRegString(HKEY_LOCAL_MACHINE, section, name, nullptr, &size) == exists);
  uint32_t u32 = 0;
  int64_t i64 = 0;
  Check(GetRegUint32(HKEY_LOCAL_MACHINE, section, name, &u32) == exists);
  Check(GetRegInt64(HKEY_LOCAL_MACHINE, section, name, &i64) == exists);
  if (!exists) return {};
  std::string text = value;
  Check(size == text.size() + 1);
  Check(u32 == Unsigned32(text));
  Check(i64 == std::strtoll(text.c_str(), nullptr, 10));
  // One byte short of room for the NUL is refused; the exact room copies and gives the
  // length without the NUL, touching nothing beyond.
  std::vector<char> buffer(size + 1, '#');
  unsigned long room = text.size();
  Check(!GetRegString(HKEY_LOCAL_MACHINE, section, name, buffer.data(), &room));
  room = size;
  Check(GetRegString(HKEY_LOCAL_MACHINE, section, name, buffer.data(), &room));
  Check(room == text.size() && std::memcmp(buffer.data(), text.c_str(), size) == 0 && buffer[size] == '#');
  return {true, text};
}

std::vector<Reading> ReadAll(const std::vector<Key>& keys) {
  std::vector<Reading> readings;
  for (const Key& key : keys) readings.push_back(Read(key));
  return readings;
}

// The section names in order; also scans the first sections by handle for the first
// probes' names, which must not fail.
std::vector<std::string> Sections(const std::vector<Key>& keys) {
  std::vector<std::string> names;
  int handle = -1;
  char* name = nullptr;
  for (int previous = handle; GetRegNextSectionName(HKEY_LOCAL_MACHINE, handle, &name); previous = handle) {
    Check(handle > previous && name != nullptr && std::strchr(name, ':') == nullptr);
    Check(RegKeyExists(HKEY_LOCAL_MACHINE, name));
    if (names.size() < cMaxScannedSections) {
      for (size_t i = 0; i < keys.size() && i < cMaxScannedNames; ++i) {
        char* value = nullptr;
        GetRegSectionValue(HKEY_LOCAL_MACHINE, handle, keys[i].name.c_str(), &value);
      }
    }
    names.push_back(name);
  }
  return names;
}

// The name rules the setters state: a name that could add sections or options, or
// would not read back, is refused.
bool IsStorableName(const std::string& name, bool isSection) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '[' || c == ']' || c == '=' || (isSection && c == ':')) return false;
  }
  return isSection || (name[0] != ';' && name[0] != '#');
}

// The value as the file form writes it: bytes 0x20-0x7F except "%" and '"' as they are,
// every other byte as "%" and two hex digits, the empty text as "''".
std::string Encoded(const std::string& value) {
  if (value.empty()) return "''";
  std::string out;
  for (unsigned char c : value) {
    if (c >= 0x20 && c <= 0x7F && c != '%' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      test_support::AppendHexByte(out, c, test_support::HexCase::Upper);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The loader's reading of an encoded value written as "name = " + encoded: leading white
// space skipped, "''" for the empty text, trailing white space cropped, escapes decoded.
// Nothing left after "=" is no value at all.
Reading ReadBack(const std::string& encoded) {
  size_t begin = 0;
  while (begin < encoded.size() && IsWhite(encoded[begin])) ++begin;
  std::string raw = encoded.substr(begin);
  if (raw.empty()) return {};
  if (raw == "''") return {true, ""};
  raw = Trimmed(raw);
  std::string decoded;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%') {
      decoded += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    } else {
      decoded += raw[i];
    }
  }
  return {true, decoded};
}

// Whether the file form cannot carry this reading of the key, and what the loader then
// makes of it.
bool FileFormLoses(const Key& key, const Reading& reading, Reading& loaded) {
  std::string combined = key.Combined();
  size_t colon = combined.find(':');
  std::string section = combined.substr(0, colon);
  std::string writtenName = combined.substr(colon + 1);
  // Entries of no section (before the first section line, or under a name with ":")
  // are not written.
  if (!RegKeyExists(HKEY_LOCAL_MACHINE, section.c_str())) {
    loaded = {};
    return true;
  }
  if (!reading.exists) return false;
  std::string encoded = Encoded(reading.text);
  if (encoded.size() > cEncodedLimitBytes || writtenName.size() + 3 + encoded.size() + 1 > cLineLimitBytes) {
    loaded = {};
    return true;
  }
  loaded = ReadBack(encoded);
  return loaded != reading;
}

// Whether a value is written under a name with a line break, as the part after the first
// ":" of a section line without "]" is: the file form writes names as they are, so the
// pieces of that line can read back as other values and sections.
bool RewriteBreaksLines(const std::vector<Key>& keys, const std::vector<Reading>& readings) {
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string combined = keys[i].Combined();
    size_t colon = combined.find(':');
    if (readings[i].exists && combined.find('\n', colon) != std::string::npos &&
        RegKeyExists(HKEY_LOCAL_MACHINE, combined.substr(0, colon).c_str()))
      return true;
  }
  return false;
}

// Gives the file a modification time no load has seen and loads it: whole seconds far
// from now, so no stamp equals that of a file the setters wrote.
void LoadFile(const std::string& path) {
  static time_t next = 1000000000;
  ++next;
  const timespec stamps[2] = {{next, 0}, {next, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), stamps, 0) != 0) fuzz_scratch::Fail("utimensat");
  ReparseConfigFile();
}

struct Change {
  Key key;
  bool remove = false;
  std::string value;
};

Change ChangeFrom(const std::string& text) {
  Change change;
  size_t colon = text.find(':');
  size_t equals = text.find('=', colon == std::string::npos ? 0 : colon);
  change.key.section = text.substr(0, colon == std::string::npos ? equals : colon);
  if (colon != std::string::npos)
    change.key.name = text.substr(colon + 1, equals == std::string::npos ? std::string::npos : equals - colon - 1);
  change.remove = equals == std::string::npos;
  if (!change.remove) change.value = text.substr(equals + 1);
  return change;
}

Change DefaultChange(const std::vector<Key>& keys, const std::vector<Reading>& readings) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (readings[i].exists && IsStorableName(keys[i].section, true) && IsStorableName(keys[i].name, false))
      return {keys[i], false, readings[i].text + "+"};
  }
  return {{"Fuzz", "value"}, false, "1"};
}

// Names and a value that plainly fit: the setter has no reason to refuse them.
bool PlainlyStorable(const Change& change) {
  const std::string& value = change.value;
  return IsStorableName(change.key.section, true) && IsStorableName(change.key.name, false) &&
         change.key.Combined().size() <= cPlainLengthBytes &&
         change.key.name.size() + Encoded(value).size() <= cPlainLengthBytes &&
         (change.remove || (value != "''" && (value.empty() || (value.front() != ' ' && value.back() != ' '))));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    std::string settings = fuzz_scratch::Folder::Get() / "VYRClient.config";
    setenv(cConfigPathVariable, settings.c_str(), 1);
    return settings;
  }();

  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.rfind('\0');
  const std::string file = input.substr(0, nul);
  fuzz_scratch::WriteFile("VYRClient.config", reinterpret_cast<const uint8_t*>(file.data()), file.size());
  LoadFile(path);

  std::vector<Key> keys = KeysNamedIn(file);
  const std::vector<Reading> before = ReadAll(keys);
  const std::vector<std::string> sectionsBefore = Sections(keys);

  const Change change = nul == std::string::npos ? DefaultChange(keys, before) : ChangeFrom(CText(input.substr(nul + 1)));
  keys.push_back(change.key);
  const Reading target = Read(change.key);
  const char* section = change.key.section.c_str();
  const char* name = change.key.name.c_str();
  const bool changed = change.remove ? DeleteRegString(HKEY_LOCAL_MACHINE, section, name)
                                     : SetRegString(HKEY_LOCAL_MACHINE, section, name, change.value.c_str());
  const Reading expected = change.remove ? Reading{} : Reading{true, change.value};

  std::vector<std::string> sectionsAfter = Sections(keys);
  std::vector<Reading> after = ReadAll(keys);
  if (!changed) {
    Check(!PlainlyStorable(change));
    Check(sectionsAfter == sectionsBefore);
    Check(after.back() == target);
    for (size_t i = 0; i + 1 < keys.size(); ++i) Check(after[i] == before[i]);
    return 0;
  }

  Check(IsStorableName(change.key.section, true) && IsStorableName(change.key.name, false));
  std::vector<std::string> sectionsExpected = sectionsBefore;
  bool known = false;
  for (const std::string& s : sectionsBefore) known = known || EqualIgnoringAsciiCase(s, change.key.section);
  if (!known) sectionsExpected.push_back(change.key.section);
  Check(sectionsAfter == sectionsExpected);
  for (size_t i = 0; i < keys.size(); ++i) Check(after[i] == (SameEntry(keys[i], change.key) ? expected : before[i]));

  // The file as rewritten, loaded again.
  if (RewriteBreaksLines(keys, after)) return 0;
  std::vector<Reading> lost(keys.size());
  std::vector<bool> loses(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) loses[i] = FileFormLoses(keys[i], after[i], lost[i]);
  LoadFile(path);
  Check(Sections(keys) == sectionsAfter);
  const std::vector<Reading> reloaded = ReadAll(keys);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (SameEntry(keys[i], change.key))
      Check(reloaded[i] == expected);
    else
      Check(reloaded[i] == after[i] || (loses[i] && reloaded[i] == lost[i]));
  }
  return 0;
}
