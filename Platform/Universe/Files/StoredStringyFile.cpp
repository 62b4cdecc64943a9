/*
 * Writes and reads one framed text, leaving the header's layout to the shared header functions.
 * The text "abc" is stored with count 4, its NUL included.
 */
#include "Platform/Universe/Files/StoredStringyFile.h"

#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Basics/StoredStringy.h"

void WriteStringy(const Stringy& text, FileWriter& writer) {
  unsigned char header[cStoredStringyHeaderSize];
  MakeStoredStringyHeader(text.GetLength(), header);
  static const unsigned char nul = 0;
  writer << ConstData(header, sizeof header) << ConstData(text) << ConstData(&nul, 1);
}

void ReadStringy(Stringy& text, FileReader& reader) {
  unsigned char header[cStoredStringyHeaderSize];
  // The opening bracket is checked before anything more is read.
  reader >> Data(header, 1);
  if (header[0] != '[') throw FormatError();
  reader >> Data(header + 1, sizeof header - 1);
  // Throws for an oversized count before the text is read, so the fixed buffer below can hold it.
  uint32_t count = ReadStoredStringyHeader(header);
  // Handled apart because count - 1 would wrap around at zero.
  if (count == 0) {
    text = Stringy();
    return;
  }
  unsigned char bytes[cStoredStringyCountLimit];
  reader >> Data(bytes, count);
  text = Stringy(bytes, static_cast<unsigned long>(count - 1));
}
