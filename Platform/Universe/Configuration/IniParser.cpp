#include "Platform/Universe/Configuration/IniParser.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/HexDecoder.h"
#include "Platform/Universe/Basics/UniqueHandles.h"

namespace {

bool IsSpace(unsigned char c) { return isspace(c) != 0; }

void CropTrailingSpace(std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsSpace(static_cast<unsigned char>(text[n - 1]))) --n;
  text.resize(n);
}

bool IsSection(const char* key) { return strchr(key, ':') == nullptr; }

// Reads one line, its line break included, into `raw`; false at the end of the file.
// `tooLong` is set for a line longer than cIniMaxLineBytes, which is consumed whole;
// unless `whole` is set only its first cIniMaxLineBytes bytes are kept. A last line
// without its break counts as if it had one: a rewrite gives it one, and it must not
// then become too long.
bool ReadLine(FILE* f, std::string& raw, bool whole, bool& tooLong) {
  raw.clear();
  tooLong = false;
  int c;
  while ((c = getc(f)) != EOF) {
    if (raw.size() >= cIniMaxLineBytes) tooLong = true;
    if (!tooLong || whole) raw += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (c == EOF && raw.size() >= cIniMaxLineBytes) tooLong = true;
  return !raw.empty();
}

// Blank lines and comments carry nothing to keep (and the writer adds blank lines of its
// own, which kept ones would pile up on).
bool IsBlankOrComment(const std::string& raw) {
  size_t i = 0;
  while (i < raw.size() && IsSpace(static_cast<unsigned char>(raw[i]))) ++i;
  return i == raw.size() || raw[i] == ';' || raw[i] == '#';
}

// Keeps the line as it was read, `line` being how it reads. A last line without its break
// gets one, unless that changes how it reads (a lone "[" would open a section, a quote
// left open would take the break in): it is then kept as the writer writes what it read,
// or not at all when it reads as nothing.
void Keep(std::string& kept, const std::string& raw, const IniLine& line, bool tooLong) {
  if (!raw.empty() && raw.back() == '\n') {
    kept += raw;
    return;
  }
  std::string broken = raw + '\n';
  IniLine again;
  if (!tooLong) again = iniparser_parse_line(broken.c_str());
  if (tooLong || (again.kind == line.kind && again.name == line.name && again.value == line.value)) {
    kept += broken;
    return;
  }
  std::string written;
  if (line.kind == IniLine::sectionLine) {
    kept += "[" + line.name + "]\n";
  } else if (line.kind == IniLine::valueLine) {
    // A line the writer cannot make either is kept as it was; it cannot have been loaded
    // (its key is too long), so its reading does not matter.
    kept += iniparser_value_line(line.name.c_str(), line.value.c_str(), written) ? written : broken;
  }
}

// The index of the last entry of the section at `section`: where what follows a repeated
// header of that section goes.
int LastEntryOf(const dictionary* d, int section) {
  const char* name = d->key[section];
  size_t length = strlen(name);
  int last = section;
  for (int i = section + 1; i < d->n; ++i) {
    if (strncasecmp(d->key[i], name, length) == 0 && d->key[i][length] == ':') last = i;
  }
  return last;
}

// Loads the lines of `f` into `d`, the lines the writer would not reproduce into `kept`
// when it is given. Throws bad_alloc when memory runs out.
void LoadLines(FILE* f, dictionary* d, IniKeptLines* kept) {
  std::string section;
  int sectionIndex = -1;   // the current section's entry; -1 before the first section
  int anchor = -1;         // the entry a kept line follows
  bool unnamable = false;  // under a header whose name holds ':'
  std::string raw;
  std::string written;
  bool tooLong;
  while (ReadLine(f, raw, kept != nullptr, tooLong)) {
    if (IsBlankOrComment(raw)) continue;
    IniLine line;
    if (!tooLong) line = iniparser_parse_line(raw.c_str());
    if (line.kind == IniLine::sectionLine) {
      // Its entry would be a value entry of the section before the ':', and its keys
      // would be that section's values.
      unnamable = line.name.find(':') != std::string::npos;
      if (!unnamable) {
        int index = dictionary_find(d, line.name.c_str());
        if (index < 0) {
          if (dictionary_set(d, line.name.c_str(), nullptr) != 0) throw std::bad_alloc();
          index = d->n - 1;
        }
        section = line.name;
        sectionIndex = index;
        anchor = LastEntryOf(d, index);
        continue;
      }
    }
    if (unnamable) {
      if (kept) Keep(kept->sectionEnd[sectionIndex], raw, line, tooLong);
      continue;
    }
    if (line.kind == IniLine::valueLine) {
      std::string key = section + ":" + line.name;
      if (key.size() <= cIniMaxCombinedKeyChars) {
        if (dictionary_set(d, key.c_str(), line.value.c_str()) != 0) throw std::bad_alloc();
        // Keys before the first section are loaded but never written: keep their lines.
        if (sectionIndex >= 0) {
          int index = dictionary_find(d, key.c_str());
          if (index > anchor) anchor = index;
          if (kept && iniparser_value_line(line.name.c_str(), line.value.c_str(), written)) {
            kept->original.erase(index);
          } else if (kept) {
            std::string& original = kept->original[index];
            original.clear();
            Keep(original, raw, line, tooLong);
          }
          continue;
        }
      }
    }
    if (kept) Keep(kept->after[anchor], raw, line, tooLong);
  }
}

// Writes the kept lines at `place`, if any.
void PutKept(const std::map<int, std::string>& kept, int place, std::string& out) {
  auto found = kept.find(place);
  if (found != kept.end()) out += found->second;
}

// Whether the line a value entry was loaded from still gives its value.
bool GivesValue(const std::string& raw, const char* value) {
  IniLine line = iniparser_parse_line(raw.c_str());
  return line.kind == IniLine::valueLine && line.value == value;
}

}  // namespace

char* strskp(char* text) {
  while (*text && IsSpace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

char* strcrop(char* text) {
  size_t n = strlen(text);
  while (n > 0 && IsSpace(static_cast<unsigned char>(text[n - 1]))) --n;
  text[n] = 0;
  return text;
}

int EncodeToFileFormat(const char* text, char* out, size_t capacity) {
  static const char cHex[] = "0123456789ABCDEF";
  if (!text || !out || capacity < 4) return 0;
  if (!*text) {
    strcpy(out, "''");
    return 1;
  }
  // The result must stay shorter than capacity - 3.
  size_t limit = capacity - 3;
  size_t length = strlen(text);
  // The loader trims blanks at both ends and reads "''" as the empty text; escaped, such
  // bytes read back as they are, with any loader that decodes %XX.
  bool quotes = strcmp(text, "''") == 0;
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool blankAtAnEnd = c == ' ' && (i == 0 || i == length - 1);
    if (c >= 0x20 && c <= 0x7F && c != '%' && c != '"' && !blankAtAnEnd && !quotes) {
      if (n + 1 >= limit) return 0;
      out[n++] = static_cast<char>(c);
    } else {
      if (n + 3 >= limit) return 0;
      out[n++] = '%';
      out[n++] = cHex[c >> 4];
      out[n++] = cHex[c & 15];
    }
  }
  out[n] = 0;
  return 1;
}

int DecodeFromFileFormat(const char* text, char* out, size_t capacity) {
  if (!text || !out || capacity == 0) return 0;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c == '%') {
      const ByteSet& hex = Ascii::HexDigits();
      if (!hex.Contains(p[1]) || !hex.Contains(p[2])) return 0;
      c = HexDecoder::Decode(p[1], p[2]);
      p += 2;
    }
    if (n + 1 >= capacity) return 0;
    out[n++] = static_cast<char>(c);
  }
  out[n] = 0;
  return 1;
}

IniLine iniparser_parse_line(const char* text) {
  IniLine line;
  const char* where = text;
  while (*where && IsSpace(static_cast<unsigned char>(*where))) ++where;
  if (*where == ';' || *where == '#' || *where == 0) return line;

  // "[%[^]]": at least one byte after '[', up to the first ']' or the end of the line.
  if (where[0] == '[' && where[1] != ']' && where[1] != 0) {
    const char* close = strchr(where + 1, ']');
    line.kind = IniLine::sectionLine;
    line.name.assign(where + 1, close ? close : where + strlen(where));
    return line;
  }

  // "%[^=] = \"%[^\"]\"", then "%[^=] = %[^\n]".
  size_t keyLength = strcspn(where, "=");
  if (keyLength == 0 || where[keyLength] != '=') return line;
  const char* p = where + keyLength + 1;
  while (*p && IsSpace(static_cast<unsigned char>(*p))) ++p;
  std::string raw;
  size_t quoted = *p == '"' ? strcspn(p + 1, "\"") : 0;
  if (quoted > 0) {
    raw.assign(p + 1, quoted);
  } else {
    size_t rest = strcspn(p, "\n");
    if (rest == 0) return line;
    raw.assign(p, rest);
  }
  if (raw == "\"\"" || raw == "''") {
    raw.clear();
  } else {
    CropTrailingSpace(raw);
  }
  char decoded[cIniValueBufferBytes];
  if (!DecodeFromFileFormat(raw.c_str(), decoded, sizeof decoded)) return line;
  line.kind = IniLine::valueLine;
  line.name.assign(where, keyLength);
  CropTrailingSpace(line.name);
  line.value = decoded;
  return line;
}

bool iniparser_value_line(const char* name, const char* value, std::string& line) {
  char encoded[cIniValueBufferBytes];
  if (!EncodeToFileFormat(value, encoded, sizeof encoded)) return false;
  size_t nameLength = strlen(name);
  size_t padded = nameLength < static_cast<size_t>(cIniNameColumnWidth) ? cIniNameColumnWidth : nameLength;
  size_t encodedLength = strlen(encoded);
  size_t width;
  if (padded + 3 + encodedLength + 1 <= cIniMaxLineBytes) {
    width = padded;
  } else if (nameLength + 3 + encodedLength + 1 <= cIniMaxLineBytes) {
    width = nameLength;  // padding would push the line past what the loader reads
  } else {
    return false;
  }
  line.assign(name);
  line.append(width - nameLength, ' ');
  line += " = ";
  line += encoded;
  line += '\n';
  return true;
}

namespace {

dictionary* Load(const char* path, IniKeptLines* kept) {
  UniqueFile f(fopen(path, "re"));
  if (!f) return nullptr;
  dictionary* d = dictionary_new(cDictionaryDefaultSlots);
  if (!d) return nullptr;
  try {
    LoadLines(f.get(), d, kept);
  } catch (...) {
    dictionary_del(d);
    if (kept) *kept = IniKeptLines();
    return nullptr;
  }
  return d;
}

}  // namespace

dictionary* iniparser_load(const char* path) { return Load(path, nullptr); }

dictionary* iniparser_load(const char* path, IniKeptLines& kept) {
  kept = IniKeptLines();
  return Load(path, &kept);
}

bool iniparser_dump_ini(const dictionary* d, FILE* f) {
  if (!d || !f) return false;
  std::string text;
  if (!iniparser_dump_ini(d, IniKeptLines(), text)) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fflush(f) == 0 && !ferror(f) && ok;
}

bool iniparser_dump_ini(const dictionary* d, const IniKeptLines& kept, std::string& out) {
  out.clear();
  if (!d) return false;
  try {
    std::string line;
    if (iniparser_getnsec(d) < 1) {
      char encoded[cIniValueBufferBytes];
      for (int i = 0; i < d->n; ++i) {
        if (!d->val[i] || !EncodeToFileFormat(d->val[i], encoded, sizeof encoded)) continue;
        out += d->key[i];
        out += " = ";
        out += encoded;
        out += '\n';
      }
      return true;
    }
    PutKept(kept.after, -1, out);
    PutKept(kept.sectionEnd, -1, out);
    for (int s = 0; s < d->n; ++s) {
      const char* section = d->key[s];
      if (!IsSection(section)) continue;
      size_t length = strlen(section);
      out += "\n[";
      out += section;
      // A name read from a header without ']' ends in its line break: written as it was
      // read, it reads back the same and leaves no stray "]" line.
      if (length == 0 || section[length - 1] != '\n') out += "]\n";
      PutKept(kept.after, s, out);
      for (int i = 0; i < d->n; ++i) {
        const char* key = d->key[i];
        if (strncasecmp(key, section, length) != 0 || key[length] != ':') continue;
        if (d->val[i]) {
          if (iniparser_value_line(key + length + 1, d->val[i], line)) {
            out += line;
          } else {
            auto original = kept.original.find(i);
            if (original != kept.original.end() && GivesValue(original->second, d->val[i])) out += original->second;
          }
        }
        PutKept(kept.after, i, out);
      }
      PutKept(kept.sectionEnd, s, out);
    }
    out += '\n';
    return true;
  } catch (...) {
    out.clear();
    return false;
  }
}

char* iniparser_getstr(const dictionary* d, const char* key) { return dictionary_get(d, key); }

int iniparser_setstr(dictionary* d, const char* key, const char* val) { return dictionary_set(d, key, val); }

int iniparser_find_entry(const dictionary* d, const char* key) { return dictionary_find(d, key) >= 0 ? 1 : 0; }

int iniparser_getnsec(const dictionary* d) {
  if (!d) return 0;
  int count = 0;
  for (int i = 0; i < d->n; ++i) count += IsSection(d->key[i]) ? 1 : 0;
  return count;
}

char* iniparser_getsecname(const dictionary* d, int n) {
  if (!d || n < 0) return nullptr;
  for (int i = 0; i < d->n; ++i) {
    if (IsSection(d->key[i]) && n-- == 0) return d->key[i];
  }
  return nullptr;
}

int iniparser_getnextsection(const dictionary* d, int handle) {
  if (!d) return -1;
  for (int i = handle < 0 ? 0 : handle + 1; i < d->n; ++i) {
    if (IsSection(d->key[i])) return i;
  }
  return -1;
}

int iniparser_getsecname_fromhandle(const dictionary* d, int index, char** out) {
  if (!d || index < 0 || index >= d->n) return 0;
  if (out) *out = d->key[index];
  return 1;
}

int iniparser_getnamedvalue(const dictionary* d, int handle, const char* name, char** out) {
  if (!d || !name || handle < 0 || handle >= d->n) return 0;
  for (int i = handle + 1; i < d->n && !IsSection(d->key[i]); ++i) {
    const char* colon = strchr(d->key[i], ':');
    if (strcasecmp(colon + 1, name) == 0) {
      if (out) *out = d->val[i];
      return 1;
    }
  }
  return 0;
}

void iniparser_freedict(dictionary* d) { dictionary_del(d); }
