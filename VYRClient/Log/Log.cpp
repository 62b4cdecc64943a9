/*
 * Turns entry requests into escaped lines appended to the day's log file and echoes them to the
 * debug trace. The MakeEntry forms swallow exceptions and hand over to Write, which has Open
 * settle which file is current, goes to its end and adds a header if the last one no longer fits.
 * They share one LogState: the open file, its date and its last header. Open must run before
 * StartAtEnd, which takes both path and length from that state.
 */
#include "VYRClient/Log/Log.h"

#include <cstring>
#include <string>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/Time/TimeZone.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Log/LogDate.h"

namespace {

// The header's time and zone are written into a buffer of this many bytes.
constexpr size_t cTimeTextBytes = 32;

struct LogState {
  uint32_t logDays = Log::cKeptDays;
  LogDate logDate;
  FileWritingPath fwp;
  Stringy lastAtLine;
  bool cleanUpPending = true;
};

// Built at first use, so it doesn't depend on the order in which static objects of different files
// are initialised.
LogState& State() {
  static LogState state;
  return state;
}

// The text with each CR and LF spelled as "\r" and "\n".
std::string Escaped(const char* text) {
  std::string out;
  // A null text counts as empty. Each character is handled alone, so a CR LF pair becomes the four
  // characters "\r\n".
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '\r')
      out += "\\r";
    else if (*p == '\n')
      out += "\\n";
    else
      out += *p;
  }
  return out;
}

void WriteText(FileWriter& writer, const std::string& text) { writer << ConstData(text.data(), text.size()); }

// "At hh:mm:ss +zzzz - " and the group and detail when given, without the line end.
std::string HeaderLine(const char* group, const char* detail) {
  const TimeObject now(Instant::Now(), TimeZone::Local());
  unsigned char time[cTimeTextBytes];
  Buffer out(time, sizeof time);
  out << now.time << ' ' << now.zone;
  std::string line = "At ";
  // The written length bounds the copy, so nothing relies on a NUL after the time text.
  line.append(reinterpret_cast<const char*>(time), out.WrittenLength());
  line += " - ";
  // Group and detail are tested separately: "A" and "b" give a line ending in " - A (b)", while
  // neither gives one ending in " - ".
  if (group && *group) line += Escaped(group);
  if (detail && *detail) line += " (" + Escaped(detail) + ")";
  return line;
}

// Positions the writer at the end of the open file, starting an empty file with its
// date line and an empty line.
void StartAtEnd(FileWriter& writer) {
  LogState& state = State();
  // Starting at the current length makes every write an append. Position 0 therefore means an
  // empty file, the one case that needs the date line.
  writer.Start(state.fwp, state.fwp.Length());
  if (writer.Position() != 0) return;
  WriteText(writer, std::string(state.logDate.PrettyName().GetText()) + Log::cLineEnd + Log::cLineEnd);
}

}  // namespace

void Log::MakeEntry(const char* text) {
  EMsg::DebugMessage(text);
  try {
    Write(nullptr, nullptr, Stringy(text));
  } catch (...) {
  }
}

void Log::MakeEntry(const Site& site, const char* text) {
  EMsg::DebugMessage(text);
  try {
    Write(site.name.GetText(), site.SiteLocatorDecoded().GetText(), Stringy(text));
  } catch (...) {
  }
}

void Log::MakeEntry(const MessageLocation& message, const char* text) {
  try {
    Stringy title = AdviceList::TheAdviceList().GetWindowTitle(message.Index());
    const char* titleText = title.GetText() ? title.GetText() : "";
    // Tested before the trace call, so these messages reach neither the trace nor the log. Only
    // the beginning of the title has to match.
    if (std::strncmp(titleText, cStatusTitle, std::strlen(cStatusTitle)) == 0) return;
    const std::string entry = std::string(text) + titleText + " (sorvel:" + std::to_string(message.id) + ")";
    EMsg::DebugMessage(entry.c_str());
    const Site* site = message.file ? message.file->site : nullptr;
    if (site) Write(site->name.GetText(), site->SiteLocatorDecoded().GetText(), Stringy(entry.c_str()));
  } catch (...) {
  }
}

void Log::Write(const char* group, const char* detail, const Stringy& text) {
  Open();
  FileWriter writer;
  StartAtEnd(writer);
  LogState& state = State();
  const std::string header = HeaderLine(group, detail);
  // The header contains the time, so entries of one site within the same second share it; a new
  // second or another site brings a new header.
  if (state.lastAtLine != header.c_str()) {
    WriteText(writer, header + cLineEnd);
    state.lastAtLine = header.c_str();
  }
  WriteText(writer, cEntryIndent + Escaped(text.GetText()) + cLineEnd);
}

void Log::Write(const Stringy& text) {
  Open();
  FileWriter writer;
  StartAtEnd(writer);
  WriteText(writer, cEntryIndent + Escaped(text.GetText()) + cLineEnd);
}

void Log::Open() {
  LogState& state = State();
  // The flag is cleared only once CleanUp has returned; if it throws, the next Open tries again.
  if (state.cleanUpPending) {
    CleanUp();
    state.cleanUpPending = false;
  }
  const LogDate today(0);
  if (state.fwp.IsOpen()) {
    // Size is checked before an entry is written, not after, so the last entry may carry the file
    // past the limit; the following call then moves it away.
    if (state.logDate == today && state.fwp.Length() < cMaximumFileBytes) return;
    // Closed before the move, and before another file is opened through the same path object. An
    // equal date at this point means the file is full; a different one means the day has changed,
    // which is when old files are due for removal again.
    state.fwp.Close();
    if (state.logDate == today)
      FileUtilities::ForceMoveFile(today.PathLocation(), today.BackupPathLocation());
    else
      CleanUp();
  }
  state.logDate = today;
  state.fwp.OpenExistingOrNew(today.PathLocation(), AdviceFileTypes::Log());
  // A newly opened file needs its own header, even if the previous file's last header had the same
  // text.
  state.lastAtLine = Stringy();
}

void Log::CleanUp() {
  const LogState& state = State();
  // Signed 64-bit, so the subtraction can't wrap. With logDays 10 and today as day 1000 the
  // cut-off is 990: a file of day 990 stays, one of day 989 goes.
  const int64_t cutOff = static_cast<int64_t>(LogDate(0).AbsoluteDay()) - state.logDays;
  // Backups go by the same rule, or every full day would leave one behind for good.
  const std::string patterns[] = {std::string("*") + AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Log()),
                                  std::string("*") + StoragePath::cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE};
  for (const std::string& pattern : patterns) {
    for (TypedFileLoop loop(StoragePath::GetLogLocation(), pattern.c_str()); loop.Unfinished(); ++loop) {
      LogDate date;
      if (!loop.Item().IsFile() || !LogDate::ConvertFileLocationToLogDate(loop.Current(), date) || !date.Valid())
        continue;
      if (static_cast<int64_t>(date.AbsoluteDay()) >= cutOff) continue;
      // A file that can't be deleted is passed over, so it holds up neither the other deletions
      // nor the entry being written.
      try {
        FileUtilities::DeleteFile(loop.Current());
      } catch (...) {
      }
    }
  }
}

void Log::ResetForTests() {
  LogState& state = State();
  state.fwp.Close();
  state.logDays = cKeptDays;
  state.logDate = LogDate(0);
  state.lastAtLine = Stringy();
  state.cleanUpPending = true;
}
