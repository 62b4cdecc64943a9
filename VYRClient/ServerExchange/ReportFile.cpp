#include "VYRClient/ServerExchange/ReportFile.h"

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Basics/Numeral.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/Time/TimeZone.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/Notation/Notation.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Settings/OptionsManager.h"

namespace {

// "Sat, 14 Feb 2004 17:32:08 -0800" and room to spare.
constexpr size_t cDateTextBytes = 64;

// Answer and question files are read this many bytes at a time.
constexpr size_t cLineChunkBytes = 4096;
// A question's key ends at its first ":" within this many bytes.
constexpr size_t cQuestionKeyBytes = 30;

// Reads an open file line by line, each line whole with its LF (the last one without,
// when the file does not end in one), however long it is.
class WholeLineReader {
public:
  explicit WholeLineReader(const FileReadingPath& path) : reader(path, 0) {}

  // The next line; false at the end of the file.
  bool Next(std::string& line) {
    line.clear();
    for (;;) {
      if (at == filled) {
        Buffer into(chunk, sizeof chunk);
        reader >> into;
        filled = into.WrittenLength();
        at = 0;
        if (filled == 0) return !line.empty();
      }
      const unsigned char* start = chunk + at;
      const void* lf = std::memchr(start, '\n', filled - at);
      const size_t take = lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - start) + 1 : filled - at;
      line.append(reinterpret_cast<const char*>(start), take);
      at += take;
      if (lf) return true;
    }
  }

private:
  FileReader reader;
  unsigned char chunk[cLineChunkBytes];
  size_t at = 0;
  size_t filled = 0;
};

// The number of the decimal digits that start the text from `from` on (0 when there are
// none); a number too large for 64 bits stays at the largest value.
unsigned long long LeadingNumber(const std::string& text, size_t from = 0) {
  unsigned long long value = 0;
  for (size_t i = from; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    value = value > (~0ull - digit) / 10 ? ~0ull : value * 10 + digit;
  }
  return value;
}

// The question a line of a question file asks: its id and the key that names it, the
// text from the second byte up to and including the first ":" within cQuestionKeyBytes.
unsigned long long QuestionId(const std::string& line) {
  if (!line.empty() && line[0] == '\0') throw FormatError();
  std::string key = line.substr(line.empty() ? 0 : 1, cQuestionKeyBytes);
  const size_t colon = key.find(':');
  if (colon != std::string::npos) key.resize(colon + 1);
  return LeadingNumber(key);
}

}  // namespace

ReportFile::ReportFile(const FileLocation& epochFile, bool fullRange) : epochFile(epochFile), fullRange(fullRange) {}

ReportFile::ReportFile(const Site*, const FileLocation& epochFile, bool fullRange)
    : epochFile(epochFile), fullRange(fullRange) {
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
  Buffer epoch(epochBytes, sizeof epochBytes);
  {
    FileReadingPath epochPath(epochFile);
    FileReader reader(epochPath, 0);
    reader.ReadUntilFull(epoch);
  }
  size_t lineLength = 0;
  while (lineLength < epoch.WrittenLength() && epochBytes[lineLength] != '\r' && epochBytes[lineLength] != '\n')
    ++lineLength;
  HeaderLine("ActionSiteEpoch", ConstData(epochBytes, lineLength));

  unsigned char dateBytes[cDateTextBytes];
  Buffer date(dateBytes, sizeof dateBytes);
  date << TimeObject(Instant::Now(), TimeZone::Local());
  HeaderLine("Date", date.Written());

  const unsigned long sequence = OptionsManager::The().GetReportSequenceNumber();
  HeaderLine("ReportSequenceRangeStart", Numeral(fullRange ? 0ul : sequence));
  HeaderLine("ReportSequenceRangeEnd", Numeral(sequence));
  writer << ConstData(cLineBreak);
}

void ReportFile::SiteLines(const Site* site, ConstData type) {
  writer << ConstData(cSectionLine) << ConstData(cLineBreak);
  HeaderLine("SiteName", site->name);
  HeaderLine("SiteVersion", Numeral(static_cast<unsigned long>(site->version)));
  // Decoding turns %0D and %0A into line breaks, which would end the line early and let
  // a gather URL write header lines of its own: those two stay escaped.
  std::string url;
  const Stringy decoded = site->SiteLocatorDecoded();
  for (const char* p = decoded.GetText() ? decoded.GetText() : ""; *p; ++p) {
    if (*p == '\r')
      url += "%0D";
    else if (*p == '\n')
      url += "%0A";
    else
      url += *p;
  }
  HeaderLine("SiteURL", ConstData(url.data(), url.size()));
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

void ReportFile::AddFile(const FileLocation& file) {
  if (!path.IsOpen()) AddFileHeader();
  FileReadingPath from(file);
  unsigned char chunk[cCopyChunkBytes];
  for (FileReadingLoop loop(Data(chunk, chunk + sizeof chunk), from, 0); loop.Unfinished(); ++loop)
    writer << loop.Current();
}

void ReportFile::ReportEnd() {
  if (!path.IsOpen()) return;
  writer << ConstData(cSectionLine) << ConstData(cLineBreak);
  path.Close();
}

void ReportFile::ReportClose() { path.Close(); }

void ReportFile::AddQuestionResultsDifferences(const FileLocation& newResults, const FileLocation& oldResults) {
  FileReadingPath oldPath;
  try {
    oldPath.OpenExisting(oldResults);
  } catch (const FileIOError&) {
    AddFile(newResults);
    return;
  }
  FileReadingPath newPath;
  try {
    newPath.OpenExisting(newResults);
  } catch (const FileIOError&) {
    return;
  }
  if (!path.IsOpen()) AddFileHeader();

  WholeLineReader olds(oldPath);
  WholeLineReader news(newPath);
  std::string oldLine;
  std::string newLine;
  bool oldMore = olds.Next(oldLine);
  bool newMore = news.Next(newLine);
  auto write = [this](const std::string& line) { writer << ConstData(line.data(), line.size()); };
  while (newMore) {
    if (!oldMore) {
      write(newLine);
      newMore = news.Next(newLine);
      continue;
    }
    const unsigned long long id = LeadingNumber(newLine);
    const unsigned long long oldId = LeadingNumber(oldLine);
    if (id < oldId) {  // a question the old answers lack
      write(newLine);
      newMore = news.Next(newLine);
      continue;
    }
    if (id > oldId) {  // a question that is gone
      oldMore = olds.Next(oldLine);
      continue;
    }
    // The two blocks of this id, line by line; the new lines are kept until the blocks
    // are known to differ.
    std::vector<std::string> block;
    bool same = true;
    while (newMore && oldMore && LeadingNumber(newLine) == id && LeadingNumber(oldLine) == id) {
      if (newLine != oldLine) {
        same = false;
        break;
      }
      block.push_back(newLine);
      newMore = news.Next(newLine);
      oldMore = olds.Next(oldLine);
    }
    if (same) {
      const bool newLeft = !newMore || LeadingNumber(newLine) != id;
      const bool oldLeft = !oldMore || LeadingNumber(oldLine) != id;
      if (newLeft && oldLeft) continue;
    }
    // The whole new block goes out; the old file passes its remaining lines of the id
    // by the rule for questions that are gone.
    for (const std::string& line : block) write(line);
    while (newMore && LeadingNumber(newLine) == id) {
      write(newLine);
      newMore = news.Next(newLine);
    }
  }
}

void ReportFile::PurgeRevisedQuestionResults(const FileLocation& newQuestions, const FileLocation& oldQuestions,
                                             const FileLocation& results, const FileLocation& temp) {
  FileItem resultsItem;
  if (!resultsItem.TryToGet(results)) return;

  std::vector<unsigned long long> revised;
  {
    FileReadingPath oldPath(oldQuestions);
    FileReadingPath newPath(newQuestions);
    WholeLineReader olds(oldPath);
    WholeLineReader news(newPath);
    std::string oldLine;
    std::string newLine;
    bool oldMore = olds.Next(oldLine);
    bool newMore = news.Next(newLine);
    while (oldMore && newMore) {
      const unsigned long long id = QuestionId(newLine);
      const unsigned long long oldId = QuestionId(oldLine);
      if (id < oldId) {  // added: nothing to purge
        newMore = news.Next(newLine);
      } else if (id > oldId) {  // removed
        oldMore = olds.Next(oldLine);
      } else {
        if (newLine != oldLine) revised.push_back(id);
        newMore = news.Next(newLine);
        oldMore = olds.Next(oldLine);
      }
    }
  }
  if (revised.empty()) return;

  {
    FileReadingPath resultsPath(results);
    StagedFile staged(temp);
    FileWriter out;
    out.Start(staged.Path(), 0);
    WholeLineReader lines(resultsPath);
    std::string line;
    while (lines.Next(line)) {
      std::string key = line.substr(0, cQuestionKeyBytes);
      const size_t colon = key.find(':');
      if (colon != std::string::npos) key.resize(colon + 1);
      const unsigned long long id = LeadingNumber(key);
      if (id == 0) throw FormatError();
      bool purge = false;
      for (unsigned long long question : revised) purge = purge || question == id;
      if (!purge) out << ConstData(line.data(), line.size());
    }
    staged.Commit();
  }
  FileUtilities::ForceMoveFile(temp, results);
}
