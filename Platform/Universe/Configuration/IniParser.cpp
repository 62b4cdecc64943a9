#include "Platform/Universe/Configuration/IniParser.h"

#include <cctype>
#include <cstring>
#include <new>
#include <strings.h>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/HexDecoder.h"

namespace {

bool IsSpace(unsigned char c) { return isspace(c) != 0; }

void CropTrailingSpace(std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsSpace(static_cast<unsigned char>(text[n - 1]))) --n;
  text.resize(n);
}

bool IsSection(const char* key) { return strchr(key, ':') == nullptr; }

// Reads one line into `line` (at most cIniMaxLineBytes bytes, line break included).
// Returns false at end of file. `tooLong` is set for a line that did not fit; the rest of
// it has then been consumed.
bool ReadLine(FILE* f, char (&line)[cIniMaxLineBytes + 1], bool& tooLong) {
  size_t n = 0;
  tooLong = false;
  int c;
  while ((c = getc(f)) != EOF) {
    if (n < cIniMaxLineBytes) {
      line[n++] = static_cast<char>(c);
    } else {
      tooLong = true;
    }
    if (c == '\n') break;
  }
  line[n] = 0;
  return n > 0 || tooLong;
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
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned char c = *p;
    if (c >= 0x20 && c <= 0x7F && c != '%' && c != '"') {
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
  size_t padded = nameLength < static_cast<size_t>(cIniNameColumnWidth) ? cIniNameColumnWidth
                                                                          : nameLength;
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

dictionary* iniparser_load(const char* path) {
  FILE* f = fopen(path, "re");
  if (!f) return nullptr;
  dictionary* d = dictionary_new(cDictionaryDefaultSlots);
  if (!d) {
    fclose(f);
    return nullptr;
  }
  try {
    std::string section;
    char text[cIniMaxLineBytes + 1];
    bool tooLong;
    while (ReadLine(f, text, tooLong)) {
      if (tooLong) continue;
      IniLine line = iniparser_parse_line(text);
      if (line.kind == IniLine::sectionLine) {
        if (dictionary_find(d, line.name.c_str()) < 0 &&
            dictionary_set(d, line.name.c_str(), nullptr) != 0) {
          throw std::bad_alloc();
        }
        section = line.name;
      } else if (line.kind == IniLine::valueLine) {
        std::string key = section + ":" + line.name;
        if (key.size() > cIniMaxCombinedKeyChars) continue;
        if (dictionary_set(d, key.c_str(), line.value.c_str()) != 0) throw std::bad_alloc();
      }
    }
  } catch (...) {
    dictionary_del(d);
    d = nullptr;
  }
  fclose(f);
  return d;
}

bool iniparser_dump_ini(const dictionary* d, FILE* f) {
  if (!d || !f) return false;
  bool ok = true;
  std::string line;
  if (iniparser_getnsec(d) < 1) {
    char encoded[cIniValueBufferBytes];
    for (int i = 0; i < d->n; ++i) {
      if (!d->val[i] || !EncodeToFileFormat(d->val[i], encoded, sizeof encoded)) continue;
      ok = fprintf(f, "%s = %s\n", d->key[i], encoded) >= 0 && ok;
    }
    return fflush(f) == 0 && !ferror(f) && ok;
  }
  for (int s = 0; s < d->n; ++s) {
    const char* section = d->key[s];
    if (!IsSection(section)) continue;
    ok = fprintf(f, "\n[%s]\n", section) >= 0 && ok;
    size_t length = strlen(section);
    for (int i = 0; i < d->n; ++i) {
      const char* key = d->key[i];
      if (!d->val[i] || strncasecmp(key, section, length) != 0 || key[length] != ':') continue;
      if (!iniparser_value_line(key + length + 1, d->val[i], line)) continue;
      ok = fputs(line.c_str(), f) >= 0 && ok;
    }
  }
  ok = fputs("\n", f) >= 0 && ok;
  return fflush(f) == 0 && !ferror(f) && ok;
}

char* iniparser_getstr(const dictionary* d, const char* key) { return dictionary_get(d, key); }

int iniparser_setstr(dictionary* d, const char* key, const char* val) {
  return dictionary_set(d, key, val);
}

int iniparser_find_entry(const dictionary* d, const char* key) {
  return dictionary_find(d, key) >= 0 ? 1 : 0;
}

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
