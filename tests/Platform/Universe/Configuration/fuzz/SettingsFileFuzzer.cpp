// Fuzzes the settings file through the registry-style interface only. The input is
// loaded as the settings file, every value it names is read with each reader, and one
// value is set (or deleted). It checks that:
// - the readers agree: both forms of GetRegString, the buffer form's size rules, and
//   the numbers (strtoll for GetRegInt64, 32-bit strtoul for GetRegUint32);
// - the sections come in rising handles and each exists;
// - a change is accepted exactly when a model of the file form says its names and value
//   read back (Storable), and a refused change changes nothing;
// - an accepted change reads back, adds at most its own section at the end, and leaves
//   every other readable value as it was;
// - once the rewritten file is loaded again the sections are the same, the changed
//   value reads back and every other value is unchanged: the file form carries every
//   value the loader read, and the lines it skipped verbatim;
// - the same change made again on the reloaded file writes the same file, so nothing
//   piles up from one rewrite to the next.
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
#include <fstream>
#include <iterator>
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
// The file form's limits: the longest line the loader takes (line feed included), the
// encoded value that fits the writer's 3,073-byte buffer, and the longest key
// ("section:name") the loader keeps.
constexpr size_t cLineLimitBytes = 3071;
constexpr size_t cEncodedLimitBytes = 3069;
constexpr size_t cCombinedKeyLimitBytes = 2051;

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

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Whether a section name reads back from its header "[name]": not when it is empty, holds
// a control byte, holds "]" (the header ends at the first) or ":" (which parts a key into
// section and name).
bool IsStorableSection(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (IsControl(c) || c == ']' || c == ':') return false;
  }
  return true;
}

// Whether a value name reads back from its line "name = value": not when it is empty,
// holds a control byte or "=", has a blank at either end (trimmed), starts with ";" or
// "#" (a comment) or with "[" and anything but "]" (a section header).
bool IsStorableValueName(const std::string& name) {
  if (name.empty() || name.front() == ' ' || name.back() == ' ') return false;
  for (unsigned char c : name) {
    if (IsControl(c) || c == '=') return false;
  }
  if (name[0] == ';' || name[0] == '#') return false;
  return name[0] != '[' || (name.size() > 1 && name[1] == ']');
}

// The value as the file form writes it: bytes 0x20-0x7F except "%" and '"' as they are,
// every other byte as "%" and two hex digits, the empty text as "''". A blank at either
// end, and every byte of the text "''", are escaped too: the loader trims blanks and
// reads "''" as the empty text.
std::string Encoded(const std::string& value) {
  if (value.empty()) return "''";
  const bool quotes = value == "''";
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = value[i];
    const bool blankAtAnEnd = c == ' ' && (i == 0 || i + 1 == value.size());
    if (c >= 0x20 && c <= 0x7F && c != '%' && c != '"' && !blankAtAnEnd && !quotes) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      test_support::AppendHexByte(out, c, test_support::HexCase::Upper);
    }
  }
  return out;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fuzz_scratch::Fail("read settings file");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    if (readings[i].exists && IsStorableSection(keys[i].section) && IsStorableValueName(keys[i].name))
      return {keys[i], false, readings[i].text + "+"};
  }
  return {{"Fuzz", "value"}, false, "1"};
}

// Whether the names and the value read back from the file form, the setters' rule for
// taking a change: the names as above, the key within what the loader keeps, and the
// value (a deleted one needs no room) within the writer's buffer and the loader's line,
// whose name is padded only while that still fits.
bool Storable(const Change& change) {
  if (!IsStorableSection(change.key.section) || !IsStorableValueName(change.key.name)) return false;
  if (change.key.Combined().size() > cCombinedKeyLimitBytes) return false;
  if (change.remove) return true;
  const size_t encoded = Encoded(change.value).size();
  return encoded <= cEncodedLimitBytes && change.key.name.size() + 3 + encoded + 1 <= cLineLimitBytes;
}

bool Apply(const Change& change) {
  const char* section = change.key.section.c_str();
  const char* name = change.key.name.c_str();
  return change.remove ? DeleteRegString(HKEY_LOCAL_MACHINE, section, name)
                       : SetRegString(HKEY_LOCAL_MACHINE, section, name, change.value.c_str());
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

  const Change change =
      nul == std::string::npos ? DefaultChange(keys, before) : ChangeFrom(CText(input.substr(nul + 1)));
  keys.push_back(change.key);
  const Reading target = Read(change.key);
  const bool changed = Apply(change);
  const Reading expected = change.remove ? Reading{} : Reading{true, change.value};

  std::vector<std::string> sectionsAfter = Sections(keys);
  std::vector<Reading> after = ReadAll(keys);
  Check(changed == Storable(change));
  if (!changed) {
    Check(sectionsAfter == sectionsBefore);
    Check(after.back() == target);
    for (size_t i = 0; i + 1 < keys.size(); ++i) Check(after[i] == before[i]);
    return 0;
  }

  std::vector<std::string> sectionsExpected = sectionsBefore;
  bool known = false;
  for (const std::string& s : sectionsBefore) known = known || EqualIgnoringAsciiCase(s, change.key.section);
  if (!known) sectionsExpected.push_back(change.key.section);
  Check(sectionsAfter == sectionsExpected);
  for (size_t i = 0; i < keys.size(); ++i) Check(after[i] == (SameEntry(keys[i], change.key) ? expected : before[i]));

  // The file as rewritten, loaded again, reads as the dictionary did before.
  const std::string rewritten = ReadWholeFile(path);
  LoadFile(path);
  Check(Sections(keys) == sectionsAfter);
  Check(ReadAll(keys) == after);

  // Made again, the change rewrites the reloaded file into the same text.
  Check(Apply(change));
  Check(ReadWholeFile(path) == rewritten);
  return 0;
}
