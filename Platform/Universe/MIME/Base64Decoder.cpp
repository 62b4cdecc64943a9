/*
 * Decodes Base64 piece by piece: the bits not yet written stay in the object between calls, so
 * input and output may be split at any point. Bytes outside the alphabet, such as "=" and line
 * breaks, are skipped. Reset drops leftover bits before a new text.
 */
#include "Platform/Universe/MIME/Base64Decoder.h"

namespace {

const char cAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each byte in the alphabet, -1 for every other byte.
struct CharacterValues {
  signed char values[256];
  CharacterValues() {
    for (int b = 0; b < 256; ++b) values[b] = -1;
    for (int v = 0; v < 64; ++v) values[static_cast<unsigned char>(cAlphabet[v])] = static_cast<signed char>(v);
  }
};

const signed char* CharacterValueTable() {
  static const CharacterValues table;
  return table.values;
}

}  // namespace

void Base64Decoder::Reset() {
  bits = 0;
  count = 0;
}

void Base64Decoder::operator()(ConstBuffer& in, Buffer& out) {
  const signed char* characterValues = CharacterValueTable();
  while (!in.AtEnd() && !out.IsFull()) {
    const signed char value = characterValues[in.Take()];
    if (value < 0) continue;
    // Only the low bits matter, so the accumulator may overflow harmlessly.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    // At most 6 bits wait here, so a character completes at most one byte. For "TW", 19 and 22
    // make 1238 in 12 bits; shifted right by 4 that is 77, "M", and 4 bits remain.
    if (count >= 8) {
      count -= 8;
      out.Put(static_cast<unsigned char>(bits >> count));
    }
  }
}

bool Base64Decoder::TableIsCorrect() {
  const signed char* characterValues = CharacterValueTable();
  int known = 0;
  for (int b = 0; b < 256; ++b) {
    const signed char value = characterValues[b];
    if (value < 0) continue;
    ++known;
    if (cAlphabet[value] != static_cast<char>(b)) return false;
  }
  // A character repeated in the alphabet would leave fewer than 64 known bytes.
  return known == 64;
}
