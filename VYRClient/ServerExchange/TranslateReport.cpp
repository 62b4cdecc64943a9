/*
 * Rewrites a report from results version 1.2 to 1.1 as a stream: ReadFile feeds the receiver,
 * which writes through a FileWriter. Each line is held in a fixed buffer until its form is known;
 * Receive settles it early on an answer mark or a full buffer, otherwise the line break or the end
 * does. Answers change only between the questions line and the next "===", where plural answers
 * lose their marker line and the "m" after the id.
 */
#include "VYRClient/ServerExchange/TranslateReport.h"

#include <climits>

#include "Platform/Universe/Basics/Numeral.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/ReadFile.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Receivers/IntegerMaker.h"

namespace {

constexpr const char cLineBreak[] = "\r\n";
constexpr const char cVersionLine[] = "ResultsMessageVersion: 1.2";
constexpr const char cVersionKey[] = "ResultsMessageVersion";
constexpr const char cOldVersion[] = "1.1";
constexpr const char cQuestionsLine[] = "SiteType: Questions";
constexpr const char cSectionLine[] = "===";
constexpr const char cNoValue[] = "e: None.";

// An id wider than 32 bits cannot be parsed, so this stands for "no number".
constexpr unsigned long cNoNumber = ULONG_MAX;
// Where unsigned long has 32 bits the marker would equal the id 4294967295, so the build stops
// there.
static_assert(cNoNumber > UINT32_MAX, "the marker must lie outside every 32-bit id");

unsigned long ParseId(ConstData text) {
  unsigned long id = cNoNumber;
  IntegerMaker maker;
  DataReceiver& receiver = maker(id);
  receiver.Start();
  receiver.Receive(text);
  receiver.ReceiveEnd();
  return id;
}

}  // namespace

TranslateReportReceiver::TranslateReportReceiver(FileWriter& writer)
    : writer(&writer), line(lineBytes, sizeof lineBytes) {}

void TranslateReportReceiver::Start(unsigned long) {
  line.Reset();
  inQuestions = false;
  passThrough = false;
  dropLine = false;
  currentId = 0;
  valueWritten = false;
  pluralOpen = false;
}

// With its marker dropped, an answer without values would vanish, so id 12 leaves "12e: None."
// instead. Must run before currentId changes.
void TranslateReportReceiver::ClosePlural() {
  if (pluralOpen && !valueWritten)
    *writer << Numeral(static_cast<unsigned long>(currentId)) << ConstData(cNoValue) << ConstData(cLineBreak);
}

void TranslateReportReceiver::WriteLineAndRest(ConstData rest) {
  *writer << line.Written() << rest;
  passThrough = true;
}

// The first "12m:" opens answer 12 and is dropped; a following "12m: a" matches currentId and goes
// out as "12: a", and "12me: x" as "12e: x". Text before the mark that gives no id leaves the line
// unchanged.
void TranslateReportReceiver::PluralLine(size_t idEnd, size_t markAt, ConstData rest) {
  const unsigned long id = ParseId(ConstData(lineBytes, idEnd));
  if (id == cNoNumber) {
    WriteLineAndRest(rest);
    return;
  }
  if (id == currentId) {
    // A value of the open answer: the line without its "m".
    valueWritten = true;
    *writer << ConstData(lineBytes, idEnd) << ConstData(lineBytes + markAt + 1, line.Current()) << rest;
    passThrough = true;
    return;
  }
  // The marker of a new plural answer: it has no text and is not written.
  ClosePlural();
  currentId = static_cast<uint32_t>(id);
  valueWritten = false;
  pluralOpen = true;
  dropLine = true;
  line.Reset();
}

void TranslateReportReceiver::Receive(ConstData text) {
  if (dropLine) return;
  if (passThrough) {
    *writer << text;
    return;
  }
  const size_t taken = text.Length() < line.Room() ? text.Length() : line.Room();
  line << ConstData(text.Start(), taken);
  const ConstData rest(text.Start() + taken, text.End());
  if (inQuestions) {
    // A one-digit id puts the colon at the second byte, so the scan starts there.
    const size_t length = line.WrittenLength();
    for (size_t i = 1; i < length; ++i) {
      if (lineBytes[i] != ':') continue;
      if (lineBytes[i - 1] == 'm') {
        PluralLine(i - 1, i - 1, rest);
        return;
      }
      if (i >= 2 && lineBytes[i - 1] == 'e' && lineBytes[i - 2] == 'm') {
        PluralLine(i - 2, i - 2, rest);
        return;
      }
      // An ordinary answer ends the open plural one; the held line is still unwritten, so the
      // "None." line lands before it.
      ClosePlural();
      pluralOpen = false;
    }
  }
  // A full buffer can hold no more, so the remainder of the line is copied untranslated.
  if (line.IsFull()) WriteLineAndRest(rest);
}

void TranslateReportReceiver::WriteHeldLine() {
  const ConstData held = line.Written();
  if (!inQuestions) {
    if (held == ConstData(cVersionLine)) {
      *writer << ConstData(cVersionKey) << ConstData(": ") << ConstData(cOldVersion);
      return;
    }
    *writer << held;
    if (held == ConstData(cQuestionsLine)) {
      inQuestions = true;
      // Otherwise a section opening with the previous section's last id would have its marker
      // taken for a value.
      currentId = 0;
    }
    return;
  }
  if (held == ConstData(cSectionLine)) {
    ClosePlural();
    pluralOpen = false;
    *writer << held;
    inQuestions = false;
    return;
  }
  *writer << held;
}

void TranslateReportReceiver::ReceiveLineBreak(Range<unsigned long>) {
  if (!passThrough && !dropLine && line.WrittenLength() > 0) WriteHeldLine();
  line.Reset();
  // A dropped marker takes its break along, leaving no empty line.
  if (!dropLine) *writer << ConstData(cLineBreak);
  passThrough = false;
  dropLine = false;
}

void TranslateReportReceiver::ReceiveEnd(unsigned long) {
  // A last line without a break is still the report's; it is kept, not lost.
  if (!passThrough && !dropLine && line.WrittenLength() > 0) WriteHeldLine();
  line.Reset();
  ClosePlural();
  pluralOpen = false;
}

// Output goes to the staged path because the report is still being read. Failure shows only as an
// exception, on which ReadyToPost holds the report back.
bool TranslateReport(const FileLocation& report) {
  WriteFileWhole(report, [&report](FileWritingPath& staged) {
    FileWriter writer(staged, 0);
    TranslateReportReceiver receiver(writer);
    ReadFile(report, receiver, 0);
  });
  return true;
}
