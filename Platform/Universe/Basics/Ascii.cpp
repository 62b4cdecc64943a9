// Byte classes, case filters and case-folding comparisons.
#include "Platform/Universe/Basics/Ascii.h"

namespace {
constexpr ByteSet cPrintable = ByteSet().WithRange(0x21, 0x7E);
// The complement takes in 0x00-0x20 and 0x7F-0xFF, so the blank counts as unprintable here
// although it belongs to cPlainText.
constexpr ByteSet cUnprintable = ~cPrintable;
constexpr ByteSet cPlainText = ByteSet().WithRange(0x20, 0x7E);
constexpr ByteSet cControl = ByteSet().WithRange(0x00, 0x1F).With(0x7F);
constexpr ByteSet cHigh = ByteSet().WithRange(0x80, 0xFF);
constexpr ByteSet cWhiteSpace = ByteSet().WithAll("\t\n\r ");
constexpr ByteSet cLinearWhiteSpace = ByteSet().WithAll("\t ");
constexpr ByteSet cAlphabetic = ByteSet().WithRange('A', 'Z').WithRange('a', 'z');
constexpr ByteSet cNumeric = ByteSet().WithRange('0', '9');
constexpr ByteSet cAlphanumeric = cAlphabetic | cNumeric;
constexpr ByteSet cPunctuation =
    ByteSet().WithRange(0x21, 0x2F).WithRange(0x3A, 0x40).WithRange(0x5B, 0x60).WithRange(0x7B, 0x7E);
constexpr ByteSet cHexDigits = cNumeric.WithRange('A', 'F').WithRange('a', 'f');
constexpr ByteSet cAlphabetic_ = cAlphabetic.With('_');
constexpr ByteSet cAlphanumeric_ = cAlphanumeric.With('_');

// The table is a template argument, so each case direction gets its own loop. Whichever of input
// and room runs out first ends the copy; input that did not fit stays unread in in, and the caller
// can go on with a fresh out.
template <const std::array<unsigned char, 256>& table>
void Translate(ConstBuffer& in, Buffer& out) {
  size_t n = in.Remaining() < out.Room() ? in.Remaining() : out.Room();
  const unsigned char* from = in.Current();
  unsigned char* to = out.Current();
  // Each byte is read before the same index is written, so translating a range onto itself works.
  for (size_t i = 0; i < n; ++i) to[i] = table[from[i]];
  in.Advance(n);
  out.Advance(n);
}

// Orders by the first pair that differs after the table, and by length only when one text is a
// prefix of the other.
template <const std::array<unsigned char, 256>& table>
int CompareThrough(ConstData a, ConstData b) {
  size_t n = a.Length() < b.Length() ? a.Length() : b.Length();
  for (size_t i = 0; i < n; ++i) {
    // The bytes are widened to int so that the difference can be negative: under the lowercase
    // table "Ab" against "aC" gives 98 - 99 = -1.
    int d = int(table[a[i]]) - int(table[b[i]]);
    if (d) return d;
  }
  if (a.Length() == b.Length()) return 0;
  return a.Length() > b.Length() ? 1 : -1;
}
}  // namespace

// The accessors hand out references to constants built at compile time, so they can be called even
// while other static objects are being initialised.
const ByteSet& Ascii::Printable() { return cPrintable; }
const ByteSet& Ascii::Unprintable() { return cUnprintable; }
const ByteSet& Ascii::PlainText() { return cPlainText; }
const ByteSet& Ascii::Control() { return cControl; }
const ByteSet& Ascii::High() { return cHigh; }
const ByteSet& Ascii::WhiteSpace() { return cWhiteSpace; }
const ByteSet& Ascii::LinearWhiteSpace() { return cLinearWhiteSpace; }
const ByteSet& Ascii::Alphabetic() { return cAlphabetic; }
const ByteSet& Ascii::Numeric() { return cNumeric; }
const ByteSet& Ascii::Alphanumeric() { return cAlphanumeric; }
const ByteSet& Ascii::Punctuation() { return cPunctuation; }
const ByteSet& Ascii::HexDigits() { return cHexDigits; }
const ByteSet& Ascii::Alphabetic_() { return cAlphabetic_; }
const ByteSet& Ascii::Alphanumeric_() { return cAlphanumeric_; }

Ascii::CaseLoweringFilter Ascii::lowerCase;
Ascii::CaseRaisingFilter Ascii::raiseCase;

void Ascii::LowerCase(ConstBuffer& in, Buffer& out) { Translate<lowercaseTable>(in, out); }
void Ascii::RaiseCase(ConstBuffer& in, Buffer& out) { Translate<uppercaseTable>(in, out); }

bool Ascii::EqualIgnoringCase(ConstData a, ConstData b) {
  // With equal lengths settled first, one index bound serves both texts.
  if (a.Length() != b.Length()) return false;
  for (size_t i = 0; i < a.Length(); ++i)
    if (lowercaseTable[a[i]] != lowercaseTable[b[i]]) return false;
  return true;
}

// The two orders disagree for the bytes between 'Z' and 'a': '_' (95) against 'A' gives 95 - 97 =
// -2 lowered but 95 - 65 = 30 raised. Data sorted by one must not be searched by the other.
int Ascii::CompareLowercase(ConstData a, ConstData b) { return CompareThrough<lowercaseTable>(a, b); }
int Ascii::CompareUppercase(ConstData a, ConstData b) { return CompareThrough<uppercaseTable>(a, b); }

bool Ascii::CheckCaseTables() {
  for (unsigned i = 0; i < 256; ++i) {
    // The expected values are worked out apart from MakeCaseTable: 'A' (65) must lower to 97, and
    // bytes that are not letters must map to themselves.
    unsigned lower = (i >= 'A' && i <= 'Z') ? i + 32 : i;
    unsigned upper = (i >= 'a' && i <= 'z') ? i - 32 : i;
    if (lowercaseTable[i] != lower || uppercaseTable[i] != upper) return false;
  }
  return true;
}

bool Ascii::CaseTablesAreCorrect() {
  // The check runs on the first call only; the language makes this initialisation thread-safe, and
  // later calls return the stored result.
  static const bool correct = CheckCaseTables();
  return correct;
}
