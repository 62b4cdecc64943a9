// Log: the daily client log, a plain-text diary for administrators in the storage
// layout's log folder, one file per day named by its LogDate. A file starts with its date
// line and an empty line; entries follow under header lines that name the time and,
// when given, a group (a site) and its detail; a header is written only when it differs
// from the previous one of the open file. Every line ends with CR LF, and a CR or LF
// inside a text is written as the two characters "\r" or "\n", so no text can start a
// line of its own. A day's file that reaches cMaximumFileBytes moves to its backup, and
// files and backups more than cKeptDays days old are removed. Every entry also goes to
// the debug trace. Static functions over module state; main thread only.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"

class MessageLocation;
class Site;

class Log {
public:
  static constexpr uint64_t cMaximumFileBytes = 131072;
  static constexpr uint32_t cKeptDays = 10;
  static constexpr const char* cLineEnd = "\r\n";
  static constexpr const char* cEntryIndent = "   ";

  // An entry without a group. Logging never fails its caller.
  static void MakeEntry(const char* text);
  // An entry grouped by the site: its name and, in parentheses, its decoded locator.
  static void MakeEntry(const Site& site, const char* text);
  // An entry about a message: the text, its title and " (sorvel:" id ")", grouped by
  // its site. Messages titled "Status Of Action..." are not logged; a message without a
  // site reaches the debug trace only.
  static void MakeEntry(const MessageLocation& message, const char* text);
  static constexpr const char* cStatusTitle = "Status Of Action";

  // Writes the header when needed and the entry line; throws what the file layer throws.
  static void Write(const char* group, const char* detail, const Stringy& text);
  // The entry line alone, under the last header.
  static void Write(const Stringy& text);

  // Makes today's file the open one: removes old files on the first call, moves a full
  // file to its backup and opens a new day's file.
  static void Open();
  static void CleanUp();

  // Closes the file and forgets everything, as at process start. For tests only.
  static void ResetForTests();
};
