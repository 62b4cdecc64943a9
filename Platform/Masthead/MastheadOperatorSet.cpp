/*
 * Parses an operator list into an array of operators, and copies, searches and compares that
 * array. LoadMastheadOperatorSet cuts the text into lines, Field takes each value from a line by
 * its key, and lines that pass the checks go to AddMastheadOperator, which assignment uses too.
 * Keys are searched independently, so their order in a line does not matter. A line that fails a
 * check is skipped without failing the load.
 */
#include "Platform/Masthead/MastheadOperatorSet.h"

#include <cstring>
#include <string>

#include "Platform/Masthead/ConstDataToUint32.h"
#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/Universe/Basics/Ascii.h"

namespace {

bool IsLineSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const unsigned char* SkipLineSpace(const unsigned char* p, const unsigned char* end) {
  while (p != end && IsLineSpace(*p)) ++p;
  return p;
}

const unsigned char* Find(const unsigned char* p, const unsigned char* end, unsigned char c) {
  const void* found = std::memchr(p, c, static_cast<size_t>(end - p));
  return found ? static_cast<const unsigned char*>(found) : nullptr;
}

// The first occurrence of the key in the line, or null.
const unsigned char* FindKey(ConstData line, ConstData key) {
  // Without this, last would point before the start of a line shorter than the key.
  if (line.Length() < key.Length()) return nullptr;
  const unsigned char* last = line.End() - key.Length();
  for (const unsigned char* p = line.Start(); p <= last; ++p) {
    if (std::memcmp(p, key.Start(), key.Length()) == 0) return p;
  }
  return nullptr;
}

// "%" and two hexadecimal digits become that byte; any other "%" empties the value.
Stringy Unescape(ConstData value) {
  std::string bytes;
  bytes.reserve(value.Length());
  for (size_t i = 0; i < value.Length(); ++i) {
    if (value[i] != '%') {
      bytes += static_cast<char>(value[i]);
      continue;
    }
    // Fewer than 3 bytes left, as for "%4" at the end, gives an empty value; this test comes first
    // so that the digit tests stay inside the value.
    if (value.Length() - i < 3 || !Ascii::HexDigits().Contains(value[i + 1]) ||
        !Ascii::HexDigits().Contains(value[i + 2]))
      return Stringy();
    // "%41" gives 4 * 16 + 1 = 65, the letter "A".
    bytes += static_cast<char>(Ascii::HexDigitValue(value[i + 1]) * 16 + Ascii::HexDigitValue(value[i + 2]));
    i += 2;
  }
  return Stringy(bytes.data(), static_cast<unsigned long>(bytes.size()));
}

// The value after the key's first occurrence in the line, up to the next ":" of the line;
// empty without the key or without that ":".
Stringy Field(ConstData line, const char* key, bool unescape) {
  const ConstData keyText(key);
  const unsigned char* at = FindKey(line, keyText);
  if (at == nullptr) return Stringy();
  const unsigned char* start = at + keyText.Length();
  // The closing colon may also open the next key: in ":seq=7:cn=ann:" the colon after 7 ends one
  // value and begins ":cn=".
  const unsigned char* close = Find(start, line.End(), ':');
  if (close == nullptr) return Stringy();
  // The value is cut before it is decoded, so an escaped colon survives: "a%3Ab" becomes "a:b"
  // when unescape is set.
  const ConstData value(start, close);
  return unescape ? Unescape(value) : Stringy(value);
}

}  // namespace

MastheadOperatorSet::MastheadOperatorSet(const MastheadOperatorSet& other) { *this = other; }

MastheadOperatorSet& MastheadOperatorSet::operator=(const MastheadOperatorSet& other) {
  // Clear would otherwise empty the source before it is copied.
  if (this == &other) return *this;
  Clear();
  for (uint32_t i = 0; i < other.Count(); ++i) {
    const MastheadOperator& source = other.operators[i];
    AddMastheadOperator(source.sequenceNumber, source.cn, source.type, source.name,
                        source.enabled ? cEnabled : cDisabled);
  }
  return *this;
}

bool MastheadOperatorSet::LoadMastheadOperatorSet(const char* text, unsigned long length, bool unescape) {
  Clear();
  // The minimum of 12 bytes also keeps the 9-byte comparison and the read of the byte after it
  // inside the text.
  if (text == nullptr || length < cShortestList) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + length;
  const size_t versionLength = sizeof cVersionLine - 1;
  if (std::memcmp(p, cVersionLine, versionLength) != 0) return false;
  // "version=20" passes the comparison above and is refused here.
  if (p[versionLength] != '\r' && p[versionLength] != '\n') return false;
  for (p = SkipLineSpace(p + versionLength, end); p != end; p = SkipLineSpace(p, end)) {
    // Lines end at CR; only a rest without any CR is cut at LF instead.
    const unsigned char* lineEnd = Find(p, end, '\r');
    if (lineEnd == nullptr) lineEnd = Find(p, end, '\n');
    if (lineEnd == nullptr) lineEnd = end;
    const ConstData line(p, lineEnd);
    // p stays on the line end, which SkipLineSpace then passes. Each line starts at a byte that is
    // not line space, so it is never empty and p moves on every round.
    p = lineEnd;

    const Stringy sequence = Field(line, ":seq=", unescape);
    const Stringy cn = Field(line, ":cn=", unescape);
    const Stringy type = Field(line, ":type=", unescape);
    const Stringy name = Field(line, ":dbname=", unescape);
    const Stringy actions = Field(line, ":actions=", unescape);
    const uint32_t number = ConstDataToUint32(sequence);
    if (number < 1 || number > cLargestSequenceNumber) continue;
    if (cn.GetLength() == 0 || type.GetLength() == 0 || name.GetLength() == 0 || actions.GetLength() == 0) continue;
    AddMastheadOperator(number, cn, type, name, actions);
  }
  // True even when no line became an operator; after false the set is empty.
  return true;
}

void MastheadOperatorSet::AddMastheadOperator(unsigned long sequence, const Stringy& cn, const Stringy& type,
                                              const Stringy& name, const Stringy& actions) {
  MastheadOperator& added = operators.Allocate();
  added.sequenceNumber = static_cast<uint32_t>(sequence);
  added.cn = cn;
  added.type = type;
  added.name = name;
  added.enabled = ConstData(actions) == ConstData(cEnabled);
}

const MastheadOperator& MastheadOperatorSet::Operator(unsigned long index) const {
  if (index >= operators.Count()) throw BadOperatorIndex();
  return operators[index];
}

// Names may repeat, since neither loading nor adding checks for that. The pointer refers into the
// set, so do not use it after Clear, a new load or an assignment.
const MastheadOperator* MastheadOperatorSet::FindOperator(const Stringy& name) const {
  for (uint32_t i = 0; i < operators.Count(); ++i) {
    if (ConstData(operators[i].name) == ConstData(name)) return &operators[i];
  }
  return nullptr;
}

// Order counts: the same differing operators in another order make unequal sets.
bool operator==(const MastheadOperatorSet& a, const MastheadOperatorSet& b) {
  if (a.Count() != b.Count()) return false;
  for (uint32_t i = 0; i < a.Count(); ++i) {
    if (a.operators[i] != b.operators[i]) return false;
  }
  return true;
}
