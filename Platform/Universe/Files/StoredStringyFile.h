// The file forms of the stored-string framing ("[", 4-byte big-endian count n = text
// length plus one, "]", the text and a NUL; Platform/Universe/Basics/StoredStringy.h):
// they write and read one framed text at a FileWriter's or FileReader's position.
#pragma once

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileWriter.h"

// FormatError (nothing written) for a text of more than 1,022 bytes.
void WriteStringy(const Stringy& text, FileWriter& writer);
// FormatError for a damaged bracket or a count of 1,024 or more; a frame cut short
// throws as the reader does (EndOfFileError).
void ReadStringy(Stringy& text, FileReader& reader);
