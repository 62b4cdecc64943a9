// File kinds: FileType numbers the twelve kinds of file the agent keeps, and
// AdviceFileTypes classifies a file by its extension through one fixed table. Also the
// small name helpers FileExtension and SimpleName::Make. Nothing here owns memory
// except the Stringy that SimpleName::Make returns.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"

class FileLocation;

class FileType {
public:
  constexpr explicit FileType(uint32_t value) : value(value) {}
  constexpr uint32_t Value() const { return value; }

  // Miscellany is never equal to anything, not even to Miscellany.
  friend bool operator==(FileType a, FileType b);
  friend bool operator!=(FileType a, FileType b) { return !(a == b); }

private:
  uint32_t value;
};

class AdviceFileTypes {
public:
  static constexpr uint32_t cKindCount = 12;

  static FileType Masthead() { return FileType(0); }
  static FileType Pool() { return FileType(1); }
  static FileType Advice() { return FileType(2); }
  static FileType HTML() { return FileType(3); }
  static FileType Text() { return FileType(4); }
  static FileType Log() { return FileType(5); }
  static FileType Inspector() { return FileType(6); }
  static FileType Notation() { return FileType(7); }
  static FileType Site() { return FileType(8); }
  static FileType Profile() { return FileType(9); }
  static FileType Preferences() { return FileType(10); }
  static FileType Miscellany() { return FileType(11); }  // everything the table does not name

  // The kind of the first table row whose extension equals the text ignoring ASCII
  // case; Miscellany when none does. The empty extension gives Site.
  static FileType TypeOfExtension(const char* extension);

  // The extension of the first row of that kind; "" for the kinds without one and
  // for Miscellany.
  static const char* ExtensionOfType(FileType type);
};

// Points into the argument at the last "." of its final component (the text after the
// last "/"); the empty text when that component has no ".".
const char* FileExtension(const char* path);

struct SimpleName {
  // The final component (after the last "/") cut before its first ".":
  // "a/b.tar.gz" gives "b".
  static Stringy Make(const Stringy& path);
  static Stringy Make(const FileLocation& location);
};
