/*
 * Turns the text forms of a download record into stripped fields. Both constructors cut the text
 * with borrowed views and pass the hash part to CrackHashTypeAndValue, and copies are made only
 * when a piece is stored. Bad input does not throw: a missing piece leaves its field empty, and an
 * unreadable size reads as 0.
 */
#include "DownloadManager/DownloadList.h"

#include <stdexcept>

namespace {

Stringy Stripped(ConstData text) {
  Stringy result(text);
  result.StripLeadingAndTrailingWhite();
  return result;
}

// The position of the first (last) byte c in the text, or the text's length when none.
size_t FirstOf(ConstData text, unsigned char c) {
  for (size_t i = 0; i < text.Length(); ++i)
    if (text[i] == c) return i;
  return text.Length();
}

size_t LastOf(ConstData text, unsigned char c) {
  // Counts one above the position tested, because an unsigned index could not step below 0 to end
  // the loop.
  for (size_t i = text.Length(); i > 0; --i)
    if (text[i - 1] == c) return i - 1;
  return text.Length();
}

ConstData Before(ConstData text, size_t at) { return ConstData(text.Start(), text.Start() + at); }
// Skips the separator at the position itself, so at must be a found position, not the text's
// length; the callers return early when nothing was found.
ConstData After(ConstData text, size_t at) { return ConstData(text.Start() + at + 1, text.End()); }
ConstData Between(ConstData text, size_t from, size_t to) {
  return ConstData(text.Start() + from + 1, text.Start() + to);
}

constexpr char cSizePrefix[] = "size:";
constexpr size_t cSizePrefixLength = sizeof(cSizePrefix) - 1;

}  // namespace

DownloadFileInfo::DownloadFileInfo(ConstData spec) {
  const size_t first = FirstOf(spec, ',');
  if (first == spec.Length()) return;
  size = Stripped(Before(spec, first));
  // Every later comma in turn would crack a longer hash text and take a shorter URL; the
  // hash texts only grow, so the last comma decides both.
  const size_t last = LastOf(spec, ',');
  if (last == first) return;
  CrackHashTypeAndValue(Between(spec, first, last));
  url = Stripped(After(spec, last));
}

DownloadFileInfo::DownloadFileInfo(ConstData urlText, ConstData sizeText, ConstData hash) {
  url = Stripped(urlText);
  // "size:500" leaves "500"; a text without the prefix is dropped whole, so a bare "500" gives no
  // size.
  if (sizeText.StartsWith(ConstData(cSizePrefix)) && sizeText != ConstData("size:null")) {
    size = Stripped(ConstData(sizeText.Start() + cSizePrefixLength, sizeText.End()));
  }
  CrackHashTypeAndValue(hash);
}

void DownloadFileInfo::CrackHashTypeAndValue(ConstData hash) {
  // With several colons the last one decides: "a:b:c" gives type "a:b" and value "c".
  const size_t colon = LastOf(hash, ':');
  if (colon == hash.Length()) return;
  hashType = Stripped(Before(hash, colon));
  hashValue = Stripped(After(hash, colon));
  if (hashValue == "null") hashValue = Stringy();
}

uint64_t DownloadFileInfo::GetSizeValue() const {
  const ConstData text(size);
  uint64_t value = 0;
  for (size_t i = 0; i < text.Length(); ++i) {
    const unsigned char c = text[i];
    // Blanks may stand anywhere, so "5 000" reads as 5000.
    if (c == ' ') continue;
    if (c < '0' || c > '9') return 0;
    const unsigned digit = c - '0';
    // Tested before the multiplication, which would otherwise wrap and pass off a huge size as a
    // small one.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

const DownloadFileInfo& DownloadList::GetDownloadFileInfo(unsigned long index) const {
  if (index >= files.Count()) throw std::out_of_range("DownloadList index past the last record");
  return files[index];
}
