// TranslateReport: rewrites a finished report in place into the older format 1.1, for
// servers that cannot read 1.2. Only the version line and the answers with several values
// change: a 1.2 plural answer opens with a marker line ("12m: ") and marks each value line
// with "m"; 1.1 writes the value lines plain and reports a plural answer without values as
// the error "None.". Every other line is copied; every line break comes out as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class FileWriter;

// The line receiver of the rewrite: writes the translated report into a borrowed writer.
// Only the first cLineBytes of a line are looked at; a longer line is copied as it comes.
class TranslateReportReceiver : public LineReceiver {
public:
  static constexpr size_t cLineBytes = 40;

  explicit TranslateReportReceiver(FileWriter& writer);

  void Start(unsigned long) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long>) override;
  void ReceiveEnd(unsigned long) override;

private:
  // Writes a held line that nothing has written yet, rewriting the lines that change.
  void WriteHeldLine();
  // Writes the "None." line of a plural answer that got no value.
  void ClosePlural();
  // A line whose colon follows "m" or "me": the id is `idEnd` bytes and the "m" sits at
  // `markAt`. A value of the open answer is written without its "m", a marker is dropped,
  // anything else is copied.
  void PluralLine(size_t idEnd, size_t markAt, ConstData rest);
  void WriteLineAndRest(ConstData rest);

  FileWriter* writer;
  Buffer line;
  unsigned char lineBytes[cLineBytes];
  bool inQuestions = false;
  bool passThrough = false;
  bool dropLine = false;
  uint32_t currentId = 0;
  bool valueWritten = false;
  bool pluralOpen = false;
};

// True when done; the file layer's errors when the report cannot be read or replaced. The
// report is replaced by a rename once the new text is complete, so a failure leaves the
// old one as it was.
bool TranslateReport(const FileLocation& report);
