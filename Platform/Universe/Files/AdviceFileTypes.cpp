/*
 * Maps file extensions to kind numbers and back through one small table scanned in order, and cuts
 * extensions and simple names out of paths. The result of FileExtension suits TypeOfExtension,
 * since both it and the table's texts include the dot. The path helpers look only after the last
 * slash, so dots in folder names have no effect.
 */
#include "Platform/Universe/Files/AdviceFileTypes.h"

#include <cstring>

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Files/FileLocation.h"

namespace {

// The storage layout's extension words; the layout names the same texts.
constexpr const char cExtensionSiteDefinition[] = ".slm";
constexpr const char cExtensionAdvicePool[] = ".slg";
constexpr const char cExtensionAdviceFile[] = ".slf";
constexpr const char cExtensionHTML[] = ".htm";
constexpr const char cExtensionHTMLLong[] = ".html";
constexpr const char cExtensionText[] = ".txt";
constexpr const char cExtensionLog[] = ".log";
constexpr const char cExtensionLibrary[] = ".so";
constexpr const char cExtensionNotation[] = ".dat";
constexpr const char cExtensionNone[] = "";

// Rows may share a kind or an extension: ".htm" and ".html" both give 3, but 3 gives back only
// ".htm".
struct ExtensionRow {
  const char* extension;
  uint32_t kind;
};

// Order matters: the first equal row wins in both directions. Preferences (10) comes
// before Profile (9).
constexpr ExtensionRow cExtensionTable[AdviceFileTypes::cKindCount] = {
    {cExtensionSiteDefinition, 0}, {cExtensionAdvicePool, 1}, {cExtensionAdviceFile, 2}, {cExtensionHTML, 3},
    {cExtensionHTMLLong, 3},       {cExtensionText, 4},       {cExtensionLog, 5},        {cExtensionLibrary, 6},
    {cExtensionNotation, 7},       {cExtensionNone, 8},       {cExtensionNone, 10},      {cExtensionNone, 9},
};

constexpr uint32_t cMiscellany = 11;

const char* FinalComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

// A Miscellany result therefore cannot be recognized with ==; its Value() has to be compared
// instead.
bool operator==(FileType a, FileType b) {
  if (a.value == cMiscellany || b.value == cMiscellany) return false;
  return a.value == b.value;
}

FileType AdviceFileTypes::TypeOfExtension(const char* extension) {
  // Null counts as no extension and so gives kind 8.
  if (extension == nullptr) extension = "";
  for (const ExtensionRow& row : cExtensionTable)
    if (Ascii::EqualIgnoringCase(ConstData(row.extension), ConstData(extension))) return FileType(row.kind);
  return Miscellany();
}

const char* AdviceFileTypes::ExtensionOfType(FileType type) {
  for (const ExtensionRow& row : cExtensionTable)
    if (row.kind == type.Value()) return row.extension;
  return cExtensionNone;
}

const char* FileExtension(const char* path) {
  if (path == nullptr) return "";
  const char* name = FinalComponent(path);
  const char* dot = std::strrchr(name, '.');
  // Without a dot the result is the path's own terminator, so it still points into the argument.
  return dot ? dot : name + std::strlen(name);
}

Stringy SimpleName::Make(const Stringy& path) {
  const char* text = path.GetText();
  const char* name = FinalComponent(text);
  // The first dot counts here, the last one in FileExtension: "b.tar.gz" gives "b" here and ".gz"
  // there.
  const char* dot = std::strchr(name, '.');
  size_t length = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  return Stringy(name, static_cast<unsigned long>(length));
}

Stringy SimpleName::Make(const FileLocation& location) { return Make(Stringy(location.FullPathName())); }
