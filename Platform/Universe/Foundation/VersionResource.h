// Version properties of a library or program: the "VersionStringResource" section of
// its ELF file, a sequence of NUL-terminated key and value texts closed by an empty
// key. They are read from the file on disk; nothing is loaded.
#pragma once

#include "Platform/Universe/Foundation/ResourceError.h"

constexpr const char* cVersionSectionName = "VersionStringResource";

// Copies the value of the key (keyLength bytes, compared exactly) into value,
// NUL-terminated; the value must be shorter than valueSize. Every failure throws
// ResourceError.
void GetResourceProperty(const char* path, const char* key, unsigned keyLength, char* value, unsigned valueSize);
