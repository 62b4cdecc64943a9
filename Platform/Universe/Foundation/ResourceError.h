// ResourceError: every failure to read a library's version properties (no file, not
// an ELF file, a malformed one, no version section, no such key, no room).
#pragma once

class ResourceError {};
