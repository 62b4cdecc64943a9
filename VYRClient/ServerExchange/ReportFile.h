// ReportFile: the writer of one relevance report, a CR LF text document of a file header,
// sections (a "===" line, header lines, an empty line, body lines) and the end line "===".
// It owns its temporary file, made new-only in the temporary folder on the first header
// (or at once for a pending-section file) and removed when the object goes, sent or not.
// It borrows the epoch file's location, which the caller keeps alive as long as the
// object. Every piece goes straight to the file; nothing is buffered here. Service loop
// thread only.
#pragma once

#include <cstddef>

#include "ConstData.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"

class MessageLocation;
class Site;

class ReportFile {
public:
  static constexpr const char cTemporaryTag[] = "tkc";
  static constexpr const char cFormatVersion[] = "1.2";
  static constexpr const char cSeparator[] = ": ";
  static constexpr const char cLineBreak[] = "\r\n";
  static constexpr const char cSectionLine[] = "===";
  // The epoch value is the first line of at most this many bytes of the epoch file.
  static constexpr size_t cEpochBytes = 64;
  // Files are copied into the report this many bytes at a time.
  static constexpr size_t cCopyChunkBytes = 1024;

  ReportFile(const FileLocation& epochFile, bool fullRange);
  // Creates the file at once; such a file never gets a file header, only sections. The
  // site is not kept.
  ReportFile(const Site* site, const FileLocation& epochFile, bool fullRange);
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile();  // closes and removes the temporary file; failures are swallowed

  void CreateReportFile();
  // FileNotFoundError when the epoch file is missing, after the first two lines.
  void AddFileHeader();
  void AddSiteHeader(const Site* site);
  void AddQuestionResultsHeader(const Site* site, bool actionResults);
  // "+" or "-" with the message's id from its notation; callers write a site header first.
  void AddSorvelStateDiff(const MessageLocation& message);
  // "=" or "!" with the id.
  void AddSorvelStateAbsolute(const MessageLocation& message);
  void AddSorvelStateAbsolute(unsigned long id, bool relevant);
  // Appends the whole file unchanged; the file layer's error when it cannot be opened.
  void AddFile(const FileLocation& file);
  // Appends every answer block (the lines of one question id) of newResults that is new
  // or differs from oldResults, or all of newResults when oldResults cannot be opened;
  // nothing when newResults cannot be opened. Both files list ascending ids; lines are
  // compared whole, line breaks included, and a line's id is its leading digits. No
  // section header: the caller writes it.
  void AddQuestionResultsDifferences(const FileLocation& newResults, const FileLocation& oldResults);
  // Removes from results the answer lines of every question whose line differs between
  // the two question files (ids from the second byte of each line, after the marker),
  // writing the rest whole to temp and renaming it over results. Nothing when results
  // does not exist or no question changed. File errors pass on; a question line that
  // starts with a NUL byte or an answer line without a non-zero id is FormatError.
  static void PurgeRevisedQuestionResults(const FileLocation& newQuestions, const FileLocation& oldQuestions,
                                          const FileLocation& results, const FileLocation& temp);
  // Writes the end line and closes, when open.
  void ReportEnd();
  void ReportClose();

  const char* GetPath() const { return location.FullPathName(); }
  // Whether anything was written at all.
  bool Created() const { return created; }
  bool IsOpen() const { return path.IsOpen(); }

private:
  void HeaderLine(ConstData key, ConstData value);
  void StateLine(char state, unsigned long id);
  void SiteLines(const Site* site, ConstData type);

  FileLocation location;
  const FileLocation& epochFile;
  FileWritingPath path;
  FileWriter writer;
  bool created = false;
  bool fullRange;
};
