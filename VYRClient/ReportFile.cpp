/*
 * Writes one client report into a temporary file that lives as long as the object. A report is a
 * file header, then sections that each open with a section line and site fields, then a closing
 * section line. The section headers and AddFile start the file and its header themselves when the
 * path is not open; the state lines do not, so they must follow a section header. ReportEnd
 * finishes the text and closes the path, and the destructor removes the file.
 */
#include "VYRClient/ReportFile.h"

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Numeral.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/Time/TimeZone.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/OptionsManager.h"

namespace {

// "Sat, 14 Feb 2004 17:32:08 -0800" and room to spare.
constexpr size_t cDateTextBytes = 64;

}  // namespace

// Creates nothing yet: the temporary file appears with the first header or copied file, so an
// unused report leaves the disk alone.
ReportFile::ReportFile(const FileLocation& epochFile, bool fullRange) : epochFile(epochFile), fullRange(fullRange) {}

ReportFile::ReportFile(const Site*, const FileLocation& epochFile, bool fullRange)
    : epochFile(epochFile), fullRange(fullRange) {
  // The path is open from here on, so the section methods will not write the file header by
  // themselves; a caller that wants it calls AddFileHeader first.
  CreateReportFile();
}

ReportFile::~ReportFile() {
  // Failures are swallowed: a destructor must not throw, and the file is removed even
  // when closing it failed.
  try {
    path.Close();
  } catch (...) {
  }
  try {
    if (!location.IsEmpty()) FileUtilities::ForceNonexistence(location);
  } catch (...) {
  }
}

void ReportFile::CreateReportFile() {
  FileLocation made;
  FileUtilities::MakeTemporaryFileLocation(made, cTemporaryTag);
  location = made;
  // The name was just created empty and new-only, so it is opened as it is.
  path.OpenExisting(location);
  writer.Start(path, 0);
  created = true;
}

void ReportFile::HeaderLine(ConstData key, ConstData value) {
  writer << key << ConstData(cSeparator) << value << ConstData(cLineBreak);
}

void ReportFile::AddFileHeader() {
  if (!path.IsOpen()) CreateReportFile();
  HeaderLine("ResultsMessageVersion", cFormatVersion);
  HeaderLine("ComputerID", Numeral(static_cast<unsigned long>(OptionsManager::The().ComputerId())));

  unsigned char epochBytes[cEpochBytes];
  // The buffer bounds the read at cEpochBytes. A read may deliver less than asked, so the loop
  // goes on until the buffer is full or a read adds nothing, which marks the end of the file.
  Buffer epoch(epochBytes, sizeof epochBytes);
  {
    FileReadingPath epochPath(epochFile);
    FileReader reader(epochPath, 0);
    while (!epoch.IsFull()) {
      const size_t before = epoch.WrittenLength();
      reader >> epoch;
      if (epoch.WrittenLength() == before) break;
    }
  }
  // Only the first line counts: the scan stops at a CR or LF, which would otherwise break the
  // header line in two, or at the end of what was read.
  size_t lineLength = 0;
  while (lineLength < epoch.WrittenLength() && epochBytes[lineLength] != '\r' && epochBytes[lineLength] != '\n')
    ++lineLength;
  HeaderLine("ActionSiteEpoch", ConstData(epochBytes, lineLength));

  unsigned char dateBytes[cDateTextBytes];
  Buffer date(dateBytes, sizeof dateBytes);
  date << TimeObject(Instant::Now(), TimeZone::Local());
  HeaderLine("Date", date.Written());

  const unsigned long sequence = OptionsManager::The().GetReportSequenceNumber();
  // With sequence number 7 a full report covers 0 to 7, any other 7 to 7.
  HeaderLine("ReportSequenceRangeStart", Numeral(fullRange ? 0ul : sequence));
  HeaderLine("ReportSequenceRangeEnd", Numeral(sequence));
  writer << ConstData(cLineBreak);
}

// Leaves the header block open: the caller may add fields, as AddQuestionResultsHeader does with
// SiteSubType, and must then write the blank line that ends it.
void ReportFile::SiteLines(const Site* site, ConstData type) {
  writer << ConstData(cSectionLine) << ConstData(cLineBreak);
  HeaderLine("SiteName", site->name);
  HeaderLine("SiteVersion", Numeral(static_cast<unsigned long>(site->version)));
  HeaderLine("SiteURL", site->SiteLocatorDecoded());
  HeaderLine("SiteType", type);
}

void ReportFile::AddSiteHeader(const Site* site) {
  if (!path.IsOpen()) AddFileHeader();
  SiteLines(site, "Sorvel");
  writer << ConstData(cLineBreak);
}

void ReportFile::AddQuestionResultsHeader(const Site* site, bool actionResults) {
  if (!path.IsOpen()) AddFileHeader();
  SiteLines(site, "Questions");
  HeaderLine("SiteSubType", actionResults ? "ActionResults" : "RetrievedProperties");
  writer << ConstData(cLineBreak);
}

// One sign, the id and a line break, such as "+12" for id 12. The sign tells both the relevance
// and the kind of statement: "+" and "-" for a difference, "=" and "!" for an absolute state.
void ReportFile::StateLine(char state, unsigned long id) {
  const unsigned char stateByte = static_cast<unsigned char>(state);
  writer << ConstData(&stateByte, 1) << Numeral(id) << ConstData(cLineBreak);
}

void ReportFile::AddSorvelStateDiff(const MessageLocation& message) {
  NotationReference notation(message);
  StateLine(message.flags.Relevant() ? '+' : '-', notation->id);
}

void ReportFile::AddSorvelStateAbsolute(const MessageLocation& message) {
  NotationReference notation(message);
  AddSorvelStateAbsolute(notation->id, message.flags.Relevant());
}

void ReportFile::AddSorvelStateAbsolute(unsigned long id, bool relevant) { StateLine(relevant ? '=' : '!', id); }

// Copies the file's bytes unchanged in chunks, so its size does not matter to memory. It adds no
// section lines; those must have been written before.
void ReportFile::AddFile(const FileLocation& file) {
  if (!path.IsOpen()) AddFileHeader();
  FileReadingPath from(file);
  unsigned char chunk[cCopyChunkBytes];
  for (FileReadingLoop loop(Data(chunk, chunk + sizeof chunk), from, 0); loop.Unfinished(); ++loop)
    writer << loop.Current();
}

void ReportFile::ReportEnd() {
  // A report that was never started stays without a file, and a second call does nothing.
  if (!path.IsOpen()) return;
  writer << ConstData(cSectionLine) << ConstData(cLineBreak);
  path.Close();
}

// Closes without the final section line that ReportEnd writes.
void ReportFile::ReportClose() { path.Close(); }
