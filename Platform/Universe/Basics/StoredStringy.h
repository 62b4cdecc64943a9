// The stored-string framing of the agent's data files: "[", a 4-byte big-endian count n
// (text length plus one), "]", the text and a NUL. These forms write into and read from
// memory; the file forms frame through them.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Stringy.h"

constexpr uint32_t cStoredStringyCountLimit = 1024;                         // n must stay below this (bytes)
constexpr uint32_t cStoredStringyMaxLength = cStoredStringyCountLimit - 2;  // 1,022 text bytes
constexpr uint32_t cStoredStringyHeaderSize = 6;                            // "[", 4-byte count, "]"

// The header of a stored string of the given text length; FormatError when the text is
// too long to store.
void MakeStoredStringyHeader(unsigned long textLength, unsigned char header[cStoredStringyHeaderSize]);
// The count n of a header: FormatError for a wrong bracket or n of 1,024 or more. n may
// be 0, which has no text bytes at all.
uint32_t ReadStoredStringyHeader(const unsigned char header[cStoredStringyHeaderSize]);

// Writes the whole frame at the cursor. FormatError for a text of more than 1,022 bytes,
// DataOverflow when the frame does not fit; in both cases nothing is written.
void WriteStringy(const Stringy& text, Buffer& out);
// Reads one frame at the cursor into text; the last of the n bytes is dropped unexamined.
// FormatError for a damaged frame or one cut short; the cursor then stays where it was.
void ReadStringy(Stringy& text, ConstBuffer& in);
