// Loader and writer of the settings file's INI form over a `dictionary`, and the value
// escaping of the file. The loader reads lines of bounded length into fixed buffers and
// refuses longer lines whole; the writer produces "\n[section]\n" headers and
// "%-30s = %s\n" value lines. Nothing here throws; failures are results.
#pragma once

#include <cstdio>
#include <string>

#include "Platform/Universe/Configuration/Dictionary.h"

// Longest line the loader accepts, its line break included, in bytes. A longer line is
// skipped whole: parsing its tail as a line of its own could add keys nobody wrote.
constexpr size_t cIniMaxLineBytes = 3071;
// Largest decoded value in bytes, and the buffer the writer encodes into.
constexpr size_t cIniMaxDecodedValueBytes = 3072;
constexpr size_t cIniValueBufferBytes = 3073;
// Longest combined key ("section:name") the loader keeps, in characters.
constexpr size_t cIniMaxCombinedKeyChars = 2051;
// Column width the value names are padded to in the written file.
constexpr int cIniNameColumnWidth = 30;

// Pointer to the first byte of `text` that is not white space (isspace).
char* strskp(char* text);
// Removes trailing white space of `text` in place and returns it.
char* strcrop(char* text);

// Escapes `text` for the file: "''" for the empty text, bytes 0x20-0x7F except '%' and
// '"' as they are, everything else as '%' and two upper-case hex digits. 1 on success;
// 0 when capacity < 4 or the result is not shorter than capacity - 3.
int EncodeToFileFormat(const char* text, char* out, size_t capacity);
// Reverses the escaping; '%' must be followed by two hex digits of either case. 1 on
// success with `out` NUL-terminated; 0 for null arguments, a zero capacity, a bad escape
// or a result longer than capacity - 1.
int DecodeFromFileFormat(const char* text, char* out, size_t capacity);

// What one line of the file holds.
struct IniLine {
  enum Kind { ignoredLine, sectionLine, valueLine };
  Kind kind = ignoredLine;
  std::string name;   // the section name, or the value name
  std::string value;  // the decoded value of a value line
};
// Parses one line (NUL-terminated, at most cIniMaxLineBytes) as the loader does.
IniLine iniparser_parse_line(const char* line);

// The line the writer produces for a value: the name padded to the column, " = ", the
// encoded value and a line feed; the name unpadded when the padded line would be too long
// to read back. False when the value cannot be encoded or no form fits.
bool iniparser_value_line(const char* name, const char* value, std::string& line);

// A new dictionary from the file at `path`, or null when it cannot be opened or memory
// runs out.
dictionary* iniparser_load(const char* path);
// Writes the whole dictionary in file form. True when every byte reached the stream.
bool iniparser_dump_ini(const dictionary* d, FILE* f);

char* iniparser_getstr(const dictionary* d, const char* key);
// 0, or -1 when memory ran out.
int iniparser_setstr(dictionary* d, const char* key, const char* val);
// 1 when the key exists (whatever its value), else 0.
int iniparser_find_entry(const dictionary* d, const char* key);
// The number of section entries.
int iniparser_getnsec(const dictionary* d);
// The name of the i-th section entry (from 0), or null.
char* iniparser_getsecname(const dictionary* d, int i);
// The index of the first section entry after `handle` (-1 starts at the beginning), or -1.
int iniparser_getnextsection(const dictionary* d, int handle);
// Sets *out to the key at `index`; 1 when the index is in use.
int iniparser_getsecname_fromhandle(const dictionary* d, int index, char** out);
// Among the entries right after the section entry at `handle`, up to the next section
// entry, finds the first whose key after its first ':' equals `name` ignoring case. 1 when
// found (*out may then be null for a deleted value), else 0.
int iniparser_getnamedvalue(const dictionary* d, int handle, const char* name, char** out);
void iniparser_freedict(dictionary* d);
