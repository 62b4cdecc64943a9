/*
 * Builds and owns path texts as heap copies, with a null pointer or an empty text standing for the
 * empty location. The constructors that take a text or a name strip its trailing separators, while
 * copies and SetFullPathName hand the text to Assign unchanged. The checked join refuses a bad
 * name first and only then uses the plain joining constructor.
 */
#include "Platform/Universe/Files/FileLocation.h"

#include <cstring>
#include <string>

#include "Platform/Universe/Files/FileErrors.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Null counts as length 0; "a/b//" gives 3.
size_t StrippedLength(const char* text) {
  if (text == nullptr) return 0;
  size_t length = std::strlen(text);
  while (length > 0 && IsSeparator(text[length - 1])) --length;
  return length;
}

}  // namespace

FileLocation::FileLocation(const char* text) {
  if (text != nullptr) Assign(text, StrippedLength(text));
}

FileLocation::FileLocation(const FileLocation& directory, const char* name) {
  size_t directoryLength = directory.path ? std::strlen(directory.path) : 0;
  size_t nameLength = StrippedLength(name);
  if (directoryLength == 0 && nameLength == 0) return;
  // The 2 covers the joining "/" and the final NUL: "ab" and "c" need 5 bytes for "ab/c".
  path = new char[directoryLength + nameLength + 2];
  char* out = path;
  if (directoryLength > 0) {
    std::memcpy(out, directory.path, directoryLength);
    out += directoryLength;
  }
  // With an empty folder the name stays relative; a "/" here would turn it into an absolute path.
  if (directoryLength > 0 && nameLength > 0) *out++ = '/';
  if (nameLength > 0) {
    std::memcpy(out, name, nameLength);
    out += nameLength;
  }
  *out = 0;
}

FileLocation::FileLocation(const FileLocation& other) {
  if (other.path != nullptr) Assign(other.path, std::strlen(other.path));
}

FileLocation::FileLocation(FileLocation&& other) noexcept : path(other.path) { other.path = nullptr; }

FileLocation& FileLocation::operator=(const FileLocation& other) {
  if (this != &other) SetFullPathName(other.path);
  return *this;
}

FileLocation& FileLocation::operator=(FileLocation&& other) noexcept {
  if (this != &other) {
    delete[] path;
    path = other.path;
    other.path = nullptr;
  }
  return *this;
}

FileLocation::~FileLocation() { delete[] path; }

void FileLocation::Assign(const char* text, size_t length) {
  // The copy is finished before the old text is freed, so text may point into the current path,
  // and a failing allocation leaves the location unchanged.
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length);
  copy[length] = 0;
  delete[] path;
  path = copy;
}

void FileLocation::SetFullPathName(const char* text) {
  if (text == path) return;
  if (text == nullptr) {
    delete[] path;
    path = nullptr;
    return;
  }
  Assign(text, std::strlen(text));
}

const char* FileLocation::Name() const {
  if (path == nullptr) return "";
  const char* name = nullptr;
  // Each separator moves name on, so the last one wins: "a/b" gives "b", and a text that ends in a
  // separator gives "".
  for (const char* p = path; *p; ++p)
    if (IsSeparator(*p)) name = p + 1;
  return name ? name : "";
}

// Byte for byte: "Twin.txt" and "twin.txt" are two files here, and taking one for the
// other would put one's bytes under the other's name.
bool operator==(const FileLocation& a, const FileLocation& b) {
  return std::strcmp(a.FullPathName(), b.FullPathName()) == 0;
}

FileLocation MakeFileLocation(const char* path) { return FileLocation(path); }

FileLocation MakeCheckedFileLocation(const FileLocation& directory, ConstData name) {
  const size_t length = name.Length();
  const char* bytes = reinterpret_cast<const char*>(name.Start());
  if (length == 0) throw BadFileNameError();
  if ((length == 1 && bytes[0] == '.') || (length == 2 && bytes[0] == '.' && bytes[1] == '.')) throw BadFileNameError();
  // A NUL has to be refused as well, because the join below takes a C string and would silently
  // cut the name there.
  for (size_t i = 0; i < length; ++i)
    if (bytes[i] == '/' || bytes[i] == '\\' || bytes[i] == 0) throw BadFileNameError();
  // The name is checked whole, so the join below cannot strip or add anything.
  std::string text(bytes, length);
  return FileLocation(directory, text.c_str());
}

FileLocation MakeCheckedFileLocation(const FileLocation& directory, const char* name) {
  // Null is caught before a ConstData is built from it.
  if (name == nullptr) throw BadFileNameError();
  return MakeCheckedFileLocation(directory, ConstData(name));
}
