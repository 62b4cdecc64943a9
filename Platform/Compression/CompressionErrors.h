// The failures of the compressed file format, empty classes thrown by value. The
// reader's format failures derive from FormatError so that a caller falling back to a
// plain file catches them all at once; the writer's have no base.
#pragma once

#include "Platform/Universe/Basics/Exceptions.h"

// The file does not start with a known form tag.
class __attribute__((visibility("default"))) FileStartingBytesNotRecognized : public FormatError {};
// More content was asked for than the file supplies.
class __attribute__((visibility("default"))) UnexpectedEndOfCompressedFile : public FormatError {};

VYR_EXCEPTION_CLASS(DeflateInitError);
VYR_EXCEPTION_CLASS(DeflateError);
VYR_EXCEPTION_CLASS(DeflateEndError);
