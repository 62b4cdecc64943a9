// Fuzzes the operator-list parser with outside text, decoded and as it stands. It checks
// the set against a reference reading written with std::string (the version line, lines
// ended by CR or, in a rest without CR, by LF, each key's first value up to the next ":",
// "%" escapes, the sequence range and the four non-empty values), and that a copy and a
// second parse compare equal to the set.
//
// Input: the operator-list text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Masthead/MastheadOperatorSet.h"

namespace {

void Check(bool condition, int line = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed at line %d\n", line);
  __builtin_trap();
}

struct Reference {
  uint32_t sequence;
  std::string cn, type, name;
  bool enabled;
};

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A bad escape empties the whole value.
std::string Decode(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (i + 2 >= value.size()) return "";
    const int high = Hex(value[i + 1]), low = Hex(value[i + 2]);
    if (high < 0 || low < 0) return "";
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string Value(const std::string& line, const std::string& key, bool unescape) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return "";
  const size_t start = at + key.size();
  const size_t close = line.find(':', start);
  if (close == std::string::npos) return "";
  const std::string value = line.substr(start, close - start);
  return unescape ? Decode(value) : value;
}

// Digits and blanks only, at most 32 bits; else 0.
uint64_t Number(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return value;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool ReferenceParse(const std::string& text, bool unescape, std::vector<Reference>& out) {
  out.clear();
  if (text.size() < 12 || text.compare(0, 9, "version=2") != 0 || (text[9] != '\r' && text[9] != '\n')) return false;
  size_t p = 9;
  for (;;) {
    while (p < text.size() && IsSpace(text[p])) ++p;
    if (p >= text.size()) break;
    size_t end = text.find('\r', p);
    if (end == std::string::npos) end = text.find('\n', p);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(p, end - p);
    p = end;
    const uint64_t sequence = Number(Value(line, ":seq=", unescape));
    Reference r{static_cast<uint32_t>(sequence), Value(line, ":cn=", unescape), Value(line, ":type=", unescape),
                Value(line, ":dbname=", unescape), false};
    const std::string actions = Value(line, ":actions=", unescape);
    if (sequence < 1 || sequence > 2147483647u || r.cn.empty() || r.type.empty() || r.name.empty() || actions.empty())
      continue;
    r.enabled = actions == "Enable";
    out.push_back(r);
  }
  return true;
}

std::string Bytes(const Stringy& text) { return std::string(text.GetText(), text.GetLength()); }

void CheckParse(const std::string& text, bool unescape) {
  MastheadOperatorSet set;
  set.AddMastheadOperator(1, "left", "over", "before", "Enable");
  const bool accepted = set.LoadMastheadOperatorSet(text.data(), text.size(), unescape);
  std::vector<Reference> expected;
  Check(accepted == ReferenceParse(text, unescape, expected));
  Check(set.Count() == expected.size());
  for (uint32_t i = 0; i < set.Count(); ++i) {
    const MastheadOperator& got = set.Operator(i);
    Check(got.sequenceNumber == expected[i].sequence);
    Check(Bytes(got.cn) == expected[i].cn);
    Check(Bytes(got.type) == expected[i].type);
    Check(Bytes(got.name) == expected[i].name);
    Check(got.enabled == expected[i].enabled);
  }
  MastheadOperatorSet copy;
  copy = set;
  Check(copy == set);
  MastheadOperatorSet again;
  again.LoadMastheadOperatorSet(text.data(), text.size(), unescape);
  Check(again == set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckParse(text, true);
  CheckParse(text, false);
  return 0;
}
