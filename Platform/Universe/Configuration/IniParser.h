// Loader and writer of the settings file's INI form over a `dictionary`, and the value
// escaping of the file. The loader reads lines of bounded length into fixed buffers and
// refuses longer lines whole; the writer produces "\n[section]\n" headers and
// "%-30s = %s\n" value lines. Loaded with IniKeptLines, the lines the writer would not
// reproduce are written back verbatim. Nothing here throws; failures are results.
#pragma once

#include <cstdio>
#include <map>
#include <string>

#include "Platform/Universe/Configuration/Dictionary.h"

// Longest line the loader accepts, its line break included, in bytes; a last line without
// its break counts as if it had one. A longer line is skipped whole: parsing its tail as
// a line of its own could add keys nobody wrote.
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
// '"' as they are, everything else as '%' and two upper-case hex digits. A blank as the
// first or last byte is escaped too (the loader trims blanks at both ends), and so is a
// text of exactly two single quotes (the loader reads "''" as the empty text). 1 on
// success; 0 when capacity < 4 or the result is not shorter than capacity - 3.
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

// The lines of a loaded file that the writer would not reproduce, so that a rewrite
// carries them instead of deleting what the loader could not read: lines that do not
// parse or hold a bad escape, over-long lines and keys, value lines before the first
// section, a section whose name holds ':' (a dictionary key cannot name it) with all its
// lines, and values too long to write once encoded. Comments and blank lines are not kept.
// A last line without its break is kept with one while that reads the same, else as the
// writer would write what it read (a lone "[", which reads as nothing, is not kept).
// Places are entry indices of the dictionary loaded with them; they stay valid because
// entries are only appended. Each text is whole lines, line breaks included.
struct IniKeptLines {
  // Lines that follow the entry at an index: a section entry's header or a value entry's
  // line; -1 is the start of the file.
  std::map<int, std::string> after;
  // Lines that close the section at an index (-1: before the first section): the
  // sections whose names hold ':'.
  std::map<int, std::string> sectionEnd;
  // The line a value entry was loaded from, written in its place while the entry holds
  // the value that line gives and the usual form cannot hold it.
  std::map<int, std::string> original;
};

// A new dictionary from the file at `path`, or null when it cannot be opened or memory
// runs out. A section header whose name holds ':' and the lines under it are not loaded.
dictionary* iniparser_load(const char* path);
// The same, filling `kept` (emptied first) with the lines the writer would not reproduce.
dictionary* iniparser_load(const char* path, IniKeptLines& kept);
// Writes the whole dictionary in file form. True when every byte reached the stream. A
// section name that ends in a line break (read from a header without ']') is written
// as it was read, without ']', so that it reads back the same.
bool iniparser_dump_ini(const dictionary* d, FILE* f);
// The file form into `out`, with the kept lines of the dictionary's load in their places
// when it has a section (without one, the kept lines are left out). False when memory ran
// out.
bool iniparser_dump_ini(const dictionary* d, const IniKeptLines& kept, std::string& out);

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
