// Reading the request from standard input: command lines and counted text blocks.
// Every function reads the process's stdin stream; the program reads it only before any
// window is shown.
#pragma once

#include <cstdint>

constexpr int cLineBufferSize = 64;    // bytes; fgets takes at most 63 of them per line
constexpr int cMinimumLineLength = 2;  // shorter lines are skipped

// Space, tab or LF; a CR is kept as part of a line.
bool IsWhiteOrEol(char c);

// The next line of at least cMinimumLineLength characters, trailing blanks and LFs
// removed; false at the end of the input. A line longer than size - 1 bytes arrives in
// pieces, each taken as a line.
bool GetNextLine(char* buffer, int size);

// One counted block: a header line "<header>n" LF with n > 0, then exactly n bytes.
struct RequestBlock {
  const char* header;          // "TITLE:", "MESSAGE:", "ACTIONPREVIEW:"
  const char* badHeaderError;  // no header line, or no count greater than 0
  const char* allocError;      // no memory for n + 1 bytes
  const char* readError;       // fewer than n bytes before the end of the input
};

extern const RequestBlock titleBlock;
extern const RequestBlock messageBlock;
extern const RequestBlock previewBlock;

// The block's n bytes, NUL-terminated, in a malloc'ed buffer the caller owns. Ends the
// program with the block's error line when the block is malformed.
char* ReadRequestBlock(const RequestBlock& block);

// The count of a header line "<header>n": blanks may precede n, trailing text is ignored.
// False when the header does not match or n is not a number from 1 to INT32_MAX.
bool ParseBlockHeader(const char* line, const char* header, int32_t& count);

// A restart or shutdown suffix: empty (no countdown) or ":" and decimal seconds, trailing
// text ignored; seconds beyond INT32_MAX count as INT32_MAX. False for anything else.
bool ParseCountdownSuffix(const char* suffix, bool& hasCountdown, int32_t& seconds);

// An action suffix: any sequence of ":PREVIEW" and ":CANCEL". False for anything else.
bool ParseActionSuffix(const char* suffix, bool& preview, bool& cancel);
