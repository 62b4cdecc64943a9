/*
 * Collects the files of the configured sets into one archive, in periodic or manual mode, and
 * hands it to a buffer folder for upload. DoWork first settles the previous archive, merging
 * "Next" into "Last" once it has left the buffer, and then builds and submits a new one when an
 * interval begins. "Last" holds the reference copies and index against which unchanged files are
 * recognised. The state lives in memory, but the order in which files are written and renamed lets
 * the probe work it out again at construction. The buffer directory must be set before the manager
 * is first requested.
 */
#include "ArchiveManager/ArchiveManager.h"

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "ArchiveManager/ArchiveFiles.h"
#include "Platform/FileList/ReadFileList.h"
#include "Platform/FileList/STDFileList/STDFileList.h"
#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/PercentCoding.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileDataReceiver.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "Platform/Universe/URLs/URL.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"
#include "VYRClient/Settings/SettingsManager.h"

namespace {

constexpr int64_t cMicrosecondsPerSecond = 1000000;
constexpr const char* cBoundary = "===";
constexpr const char* cLineEnd = "\r\n";
// The LastArchive setting holds a 40-digit SHA-1; anything that does not fit is no name.
constexpr unsigned long cLastArchiveBytes = 128;
constexpr size_t cTimeTextBytes = 64;

// State shared by the static functions and the manager. The time of the last pass and the clock
// sit outside the manager, which is created only on first request.
struct Globals {
  FileLocation buffer;
  bool bufferSet = false;
  Instant lastPass;  // the zero instant until the first pass
  ArchiveManager::Clock clock = nullptr;
  std::unique_ptr<ArchiveManager> manager;
};

Globals& TheGlobals() {
  static Globals globals;
  return globals;
}

Instant Now() { return TheGlobals().clock ? TheGlobals().clock() : Instant::Now(); }

uint32_t Number(const char* setting, uint32_t defaultValue) {
  uint32_t value = defaultValue;
  GetSettingValueNumeric(setting, value, 0, UINT32_MAX, defaultValue);
  return value;
}

// Rounds down for times before the epoch too: -1 microsecond gives -1 and -1500000 gives -2, where
// plain division would give 0 and -1.
int64_t WholeSeconds(Instant time) {
  const int64_t us = time.Microseconds();
  return us >= 0 ? us / cMicrosecondsPerSecond : -((-us + cMicrosecondsPerSecond - 1) / cMicrosecondsPerSecond);
}

std::string TimeText(Instant time) {
  unsigned char text[cTimeTextBytes];
  Buffer out(text, sizeof text);
  out << TimeObject(time, TimeZone(0));
  return std::string(reinterpret_cast<const char*>(out.Written().Start()), out.Written().Length());
}

std::string HexText(const OpenSSLHashValue& value) {
  std::string text;
  const ConstData bytes = value.Bytes();
  for (const unsigned char* p = bytes.Start(); p != bytes.End(); ++p) {
    text += Ascii::HexDigit(*p >> 4);
    text += Ascii::HexDigit(*p & 0x0F);
  }
  return text;
}

// A NAME value reads back through URL decoding: the bytes that decoding or the line
// layout would change are escaped.
std::string IndexNameText(const std::string& name) {
  std::string text;
  // The unsigned type matters: bytes from 0x80 up would be negative as signed characters and fail
  // the range test and the shift. "my file%.txt" becomes "my%20file%25.txt".
  for (unsigned char c : name) {
    if (c == '%' || c <= ' ' || c >= 0x7F) {
      text += '%';
      text += Ascii::HexDigit(c >> 4);
      text += Ascii::HexDigit(c & 0x0F);
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool SameIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Whether the name is set name, "_", one or more digits, "_" and more.
bool HasStoredForm(const char* name, const std::string& setName) {
  // For the set "Logs", "Logs_12_a.txt" passes, while "Logs__a.txt" has no digit and "Logs_12" has
  // no second underscore. The prefix match comes first, which guarantees that the index after it
  // lies within the string.
  if (std::strncmp(name, setName.c_str(), setName.size()) != 0 || name[setName.size()] != '_') return false;
  const char* p = name + setName.size() + 1;
  if (!IsDecimalDigit(*p)) return false;
  while (IsDecimalDigit(*p)) ++p;
  return *p == '_';
}

// Reserved names are deleted as well, indexes and archive included; only directories stay.
void DeleteFilesIn(const FileLocation& folder) {
  for (FileLoop entry(folder); entry.Unfinished(); ++entry)
    if (!entry.Item().IsDirectory()) FileUtilities::ForceNonexistence(entry.Current());
}

// One file of the sets in the index being built.
struct Entry {
  FileLocation location;
  std::string url;
  std::string setName;
  std::string fileName;
  std::string storedName;
  // Starts as the size seen in the walk and is replaced by the number of bytes really copied.
  uint64_t size = 0;
  Instant modified;
  OpenSSLHashValue hash;
  bool copied = false;     // its copy is in "Next"
  bool unchanged = false;  // its reference copy in "Last" is the file as it is
};

// A configured set whose name was accepted. It gets its header in the index even when no file
// matched it.
struct UsableSet {
  std::string name;
  std::string value;
};

// Copies the file's bytes as they are at its opening into the target, its SHA-1 taken
// on the way; the copy takes the modification time.
uint64_t CopyHashing(const FileLocation& from, const FileLocation& to, Instant modified, OpenSSLHashValue& sha1) {
  FileReadingPath source(from);
  const uint64_t length = source.Length();
  // The same limit as in AddFile, applied earlier: here it costs the build one file, whereas in
  // AddFile it would end the whole build.
  if (length >= ArchiveWriter::cFirstRefusedFileBytes) throw ArchiveWriterError();
  StagedFile staged(to);
  FileWriter writer(staged.Path(), 0);
  FileDataReceiver copy(writer);
  HashSet hashes;
  DataTee2 tee;
  // Each piece goes to the hash and to the copy from a single read, so the hash is that of the
  // copied bytes even if the source changes meanwhile.
  tee.Set(0, hashes(cHashSHA1));
  tee.Set(1, copy);
  std::unique_ptr<unsigned char[]> piece(new unsigned char[ArchiveWriter::cCopyPieceBytes]);
  tee.Start();
  for (FileReadingLoop loop(Data(piece.get(), ArchiveWriter::cCopyPieceBytes), source, 0, length); loop.Unfinished();
       ++loop)
    tee.Receive(loop.Current());
  tee.ReceiveEnd();
  staged.Commit();
  sha1 = hashes.SHA1()->Value();
  // Stamped after the commit, because only then does the target path hold this copy.
  FileItem stamp(to);
  stamp.SetModificationTime(modified);
  stamp.Set();
  return length;
}

std::string IndexDocument(unsigned long computerId, uint64_t total, bool exceeded, uint32_t sendAll, Instant now,
                          const std::vector<UsableSet>& sets, const std::vector<Entry>& entries) {
  std::string text;
  text += std::string("MIME-Version: 1.0") + cLineEnd;
  text += std::string("Content-Type: multipart/x-directory2; boundary=\"") + cBoundary + "\"" + cLineEnd;
  text += "Unique-ID: " + std::to_string(computerId) + cLineEnd;
  text += "Archive-Size: " + std::to_string(total) + cLineEnd;
  if (exceeded) text += std::string("MaxArchiveSize: Exceeded") + cLineEnd;
  text += "SendAll: " + std::to_string(sendAll) + cLineEnd;
  text += "Date: " + TimeText(now) + cLineEnd;
  for (const UsableSet& set : sets) text += "FileSet-" + set.name + ": " + set.value + cLineEnd;
  text += cLineEnd;
  // The boundary is written without a line end, so that what follows decides its meaning: a blank
  // line opens an entry, and a further "--" closes the document. With no entries the body is just
  // "--===--".
  text += std::string("--") + cBoundary;
  for (const Entry& entry : entries) {
    text += std::string(cLineEnd) + cLineEnd;
    text += "URL: " + entry.url + cLineEnd;
    text += "NAME: " + IndexNameText(entry.storedName) + cLineEnd;
    text += "SIZE: " + std::to_string(entry.size) + cLineEnd;
    text += std::string("TYPE: FILE") + cLineEnd;
    text += "HASH: " + HexText(entry.hash) + cLineEnd;
    text += "MODIFIED: " + TimeText(entry.modified) + cLineEnd;
    text += cLineEnd;
    text += std::string("--") + cBoundary;
  }
  text += std::string("--") + cLineEnd;
  return text;
}

}  // namespace

void ArchiveSettingsList::FillSettingArray() {
  // Released first, so that a refill replaces the old items and does not append to them.
  items.ReleaseAll();
  const size_t prefixLength = std::strlen(cFileSetPrefix);
  int cursor = -1;
  InspectorSettingData setting;
  while (SettingsManager::GetNextSettingData(cClientSettingsFullName, cursor, setting)) {
    // A set with an empty value counts as not configured.
    if (setting.name == nullptr || setting.value == nullptr || setting.value[0] == 0) continue;
    if (strncasecmp(setting.name, cFileSetPrefix, prefixLength) != 0) continue;
    SettingItem& item = items.Allocate();
    item.name = Stringy(setting.name + prefixLength);
    item.value = Stringy(setting.value);
  }
}

const ArchiveSettingsList::SettingItem& ArchiveSettingsList::GetSettingItem(unsigned long index) const {
  if (index >= items.Count()) throw BadArchiveIndex();
  return items[index];
}

bool SafeArchiveName(const Stringy& name, Stringy& decoded) {
  // Decoding comes before the checks, so that an escaped separator is caught: "a%2Fb" becomes
  // "a/b" and is refused. The output is set even when the result is false.
  decoded = PercentDecode(ConstData(name));
  const ConstData bytes(decoded);
  // A leading "_" must be refused. Stored names begin with the set name, so every number would
  // give a reserved name and the numbering loop in BuildArchive would not end.
  if (bytes.Length() == 0 || bytes.Start()[0] == '_') return false;
  for (const unsigned char* p = bytes.Start(); p != bytes.End(); ++p)
    if (*p == 0 || std::strchr("/\\:*?\"><", *p) != nullptr) return false;
  // The loop has already refused any NUL, so this text search covers the whole name.
  return std::strstr(decoded.GetText(), "..") == nullptr;
}

ArchiveManager& ArchiveManager::The() {
  Globals& globals = TheGlobals();
  if (!globals.bufferSet) throw ArchiveManagerNotConfigured();
  if (!globals.manager) globals.manager.reset(new ArchiveManager());
  return *globals.manager;
}

void ArchiveManager::SetBufferDirectory(const FileLocation& directory) {
  Globals& globals = TheGlobals();
  // The first directory stays in force; later calls are ignored until a reset.
  if (globals.bufferSet) return;
  globals.buffer = directory;
  globals.bufferSet = true;
}

void ArchiveManager::SetClockForTests(Clock clock) { TheGlobals().clock = clock; }

void ArchiveManager::ResetForTests() {
  Globals& globals = TheGlobals();
  globals.manager.reset();
  globals.buffer = FileLocation();
  globals.bufferSet = false;
  globals.lastPass = Instant();
  globals.clock = nullptr;
}

// A failure here does not escape to the caller of The(): the manager starts as waiting, and
// BuildArchive forces the folders into existence again.
ArchiveManager::ArchiveManager() {
  try {
    root = FileLocation(StoragePath::GetGlobalLocation(), cRootFolder);
    last = FileLocation(root, cLastFolder);
    next = FileLocation(root, cNextFolder);
    FileUtilities::ForceDirectoryExistence(root);
    FileUtilities::ForceDirectoryExistence(last);
    FileUtilities::ForceDirectoryExistence(next);
    ArchiveStateProbe();
  } catch (...) {
    state = e_waitingToMakeNextArchive;
  }
}

namespace {

// The name the LastArchive setting holds when it may name a file of the buffer.
bool LastArchiveName(std::string& name) {
  char text[cLastArchiveBytes] = {};
  bool exists = false;
  if (!GetSettingValueString(ArchiveManager::cLastArchiveSetting, text, sizeof text, exists) || !exists) return false;
  name = text;
  // DoWork deletes, and the probe renames, buffer files by this name, so a value with a separator
  // or ".." is treated as no name at all.
  return !name.empty() && name.find("..") == std::string::npos && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

FileLocation BufferFolder() { return FileLocation(TheGlobals().buffer, ArchiveManager::cBufferSubfolder); }

}  // namespace

void ArchiveManager::ArchiveStateProbe() {
  // Reads the traces of BuildArchive, which writes the temporary index, commits the archive and
  // only then gives the index its final name. A temporary index therefore means an interrupted
  // build, both final files mean a finished but unsubmitted one, and an index alone means that the
  // archive has left for the buffer.
  if (FileItem::Exists(FileLocation(next, cIndexTemporaryName))) {
    state = FileItem::Exists(FileLocation(next, cArchiveName)) ? e_buildingArchive : e_buildingIndex;
  } else if (!FileItem::Exists(FileLocation(next, cIndexName))) {
    state = e_waitingToMakeNextArchive;
  } else if (FileItem::Exists(FileLocation(next, cArchiveName))) {
    state = e_built;
  } else {
    // A submission stopped between its two renames: the archive is in the buffer under
    // its placing name and takes its own now, or it would count as sent.
    std::string name;
    if (LastArchiveName(name)) {
      const FileLocation placing = MakeCheckedFileLocation(BufferFolder(), (cPlacingPrefix + name).c_str());
      if (FileItem::Exists(placing))
        FileUtilities::ForceMoveFile(placing, MakeCheckedFileLocation(BufferFolder(), name.c_str()));
    }
    state = LastArchiveInBuffer() ? e_waitingForArchiveToGoOut : e_uploaded;
  }
  // The comparison depends on the declared order of the states, so reordering the enumerators
  // changes what is cleared here. Work that never reached the buffer is dropped and built anew,
  // not resumed.
  if (state < e_waitingForArchiveToGoOut) {
    ClearNext();
    state = e_waitingToMakeNextArchive;
  }
}

bool ArchiveManager::LastArchiveInBuffer() const {
  std::string name;
  // Without a usable name the archive counts as no longer in the buffer, which callers take to
  // mean that it was sent.
  if (!LastArchiveName(name)) return false;
  return FileItem::Exists(MakeCheckedFileLocation(BufferFolder(), name.c_str()));
}

bool ArchiveManager::NewIntervalBegun(unsigned long computerId) {
  const uint64_t period = Number(cIntervalSecondsSetting, cDefaultIntervalSeconds);
  if (computerId == 0 || period == 0) return false;
  const int64_t periodMicroseconds = static_cast<int64_t>(period) * cMicrosecondsPerSecond;
  // Shifts the interval boundaries by the computer id, so that computers do not all start
  // together. With a period of 100 seconds and id 130 the offset is 70: second 129 gives 199 / 100
  // = 1 and second 130 gives 2, so intervals begin at 30, 130, 230 and so on.
  const int64_t offset = static_cast<int64_t>(period - computerId % period) * cMicrosecondsPerSecond;
  const uint32_t number = static_cast<uint32_t>((Now().Microseconds() + offset) / periodMicroseconds);
  // Tested for difference, not for growth, so a clock set back or a changed period also begins a
  // new interval.
  if (number == Number(cLastIntervalNumberSetting, 0)) return false;
  // Stored before anything is built: a build that then fails is not tried again until the number
  // changes.
  SetSettingValueNumeric(cLastIntervalNumberSetting, number);
  return true;
}

void ArchiveManager::ClearNext() { DeleteFilesIn(next); }

// Called from exception handlers, so nothing may escape. The two folders are cleared separately,
// so that trouble in one does not keep the other from being cleared. Without the index in "Last",
// the next build takes each file as new.
void ArchiveManager::ClearAll() {
  try {
    DeleteFilesIn(last);
  } catch (...) {
  }
  try {
    DeleteFilesIn(next);
  } catch (...) {
  }
}

// Walks the sets, gives each file a stored name, copies what changed into "Next", and then writes
// the index and the archive. An error with a single file costs only that file; any other error
// clears both folders. Nothing is thrown or returned, so callers learn the outcome from the files
// in "Next" or from SubmitArchive.
void ArchiveManager::BuildArchive(unsigned long computerId) {
  try {
    ClearNext();
    FileUtilities::ForceDirectoryExistence(root);
    FileUtilities::ForceDirectoryExistence(last);
    FileUtilities::ForceDirectoryExistence(next);
    const uint32_t sendAll = Number(cSendAllSetting, 0);
    const uint32_t maxArchiveBytes = Number(cMaxArchiveSizeSetting, cDefaultMaxArchiveBytes);
    STDFileList lastIndex;
    const FileLocation lastIndexFile(last, cIndexName);
    // Without a last index the list stays empty, and no file can count as unchanged.
    if (FileItem::Exists(lastIndexFile)) ReadSTDFileList(lastIndexFile, 0, lastIndex);

    std::vector<UsableSet> sets;
    std::vector<Entry> entries;
    const ArchiveSettingsList settings;
    for (unsigned long i = 0; i < settings.GetArchiveCount(); ++i) {
      const ArchiveSettingsList::SettingItem& item = settings.GetSettingItem(i);
      Stringy setName;
      if (!SafeArchiveName(item.name, setName)) continue;
      sets.push_back({setName.GetText(), item.value.GetText()});
      FileLocation folder(item.value.GetText());
      std::string pattern = "*";
      FileItem valueItem;
      if (!valueItem.TryToGet(folder) || !valueItem.IsDirectory()) {
        pattern = folder.Name();
        folder = FileUtilities::DirectoryName(folder);
      }
      FileLoop walk;
      walk.WildcardStart(folder, pattern.c_str());
      for (; walk.Unfinished(); ++walk) {
        if (!walk.Item().IsFile()) continue;
        Entry entry;
        entry.location = walk.Current();
        const URL url = MakeFileURL(walk.Current());
        entry.url.assign(reinterpret_cast<const char*>(url.TextWithFragment().Start()), url.Length());
        entry.setName = setName.GetText();
        entry.fileName = walk.Current().Name();
        entry.size = static_cast<uint64_t>(walk.Item().Length());
        // Fractions are dropped because the index and the archive records carry the time as text
        // in whole seconds.
        entry.modified = Instant(WholeSeconds(walk.Item().ModificationTime()) * cMicrosecondsPerSecond);
        entries.push_back(std::move(entry));
      }
    }

    // Stored names: kept from the last index where still of the form, else with the
    // first number that no name of either index has after the set name (any case), so
    // that a set's files are numbered 0, 1, 2 ... in walk order and a number once given
    // is never given to another file.
    auto takenIn = [](const std::string& name, const std::string& start) {
      // The start ends in an underscore, so "Logs_1_" does not match "Logs_12_a.txt".
      return strncasecmp(name.c_str(), start.c_str(), start.size()) == 0;
    };
    // Entries from "before" on have no stored name yet. Names they may still keep are covered by
    // searching the whole last index, which also holds back the numbers of files that have since
    // gone.
    auto taken = [&](const std::string& start, size_t before) {
      for (size_t j = 0; j < before; ++j)
        if (takenIn(entries[j].storedName, start)) return true;
      for (STDFileLoop old(lastIndex); old.Unfinished(); ++old)
        if (takenIn(old->Name().GetText(), start)) return true;
      return false;
    };
    auto usedInNew = [&](const std::string& name, size_t before) {
      for (size_t j = 0; j < before; ++j)
        if (SameIgnoringCase(entries[j].storedName, name.c_str())) return true;
      return false;
    };
    for (size_t i = 0; i < entries.size(); ++i) {
      Entry& entry = entries[i];
      // The URL identifies a file across builds, so a file keeps its stored name while its content
      // changes. When overlapping sets of the same name list a file twice, only the first entry
      // keeps the old name and the second is numbered afresh.
      const STDFileItem* old = lastIndex.FindByURL(URL(ConstData(entry.url.c_str())));
      if (old != nullptr && HasStoredForm(old->Name().GetText(), entry.setName) &&
          !ArchivedReservedName(old->Name().GetText()) && !usedInNew(old->Name().GetText(), i)) {
        entry.storedName = old->Name().GetText();
        continue;
      }
      // If "Logs_0_a.txt" and "Logs_1_b.txt" are taken, "c.txt" becomes "Logs_2_c.txt". The loop
      // ends because SafeArchiveName admits no set name that makes every candidate reserved.
      for (unsigned long n = 0;; ++n) {
        const std::string start = entry.setName + "_" + std::to_string(n) + "_";
        if (!ArchivedReservedName((start + entry.fileName).c_str()) && !taken(start, i)) {
          entry.storedName = start + entry.fileName;
          break;
        }
      }
    }

    state = e_buildingIndex;
    uint64_t total = 0;
    std::vector<Entry> indexed;
    for (Entry& entry : entries) {
      // Declared outside the try block, so that the handler can tell whether a copy may exist and
      // remove it.
      FileLocation copy;
      try {
        // Checked here, with the NUL counted, so that a name too long for a record drops one file;
        // AddFile would end the whole build over it.
        if (entry.storedName.size() + 1 > ArchiveWriter::cMaxFieldBytes) throw ArchiveWriterError();
        copy = MakeCheckedFileLocation(next, entry.storedName.c_str());
        const FileLocation reference = MakeCheckedFileLocation(last, entry.storedName.c_str());
        OpenSSLHashValue current;
        // The file may have gone since the walk; it is then left out like any other file that
        // fails.
        if (!ArchiveFileHash(entry.location, current)) throw FileNotFoundError();
        const STDFileItem* old = lastIndex.FindByURL(URL(ConstData(entry.url.c_str())));
        FileItem referenceItem;
        OpenSSLHashValue referenceHash;
        // The reference copy itself must still be the file as listed: a copy that was
        // never replaced (an archive sent with its index alone) would else pass.
        entry.unchanged = old != nullptr && WholeSeconds(old->ModificationTime()) == WholeSeconds(entry.modified) &&
                          old->Size() == entry.size && referenceItem.TryToGet(reference) &&
                          static_cast<uint64_t>(referenceItem.Length()) == entry.size && old->Digest() == current &&
                          ArchiveFileHash(reference, referenceHash) && referenceHash == current;
        if (entry.unchanged) {
          entry.hash = current;
          // An unchanged file adds to the archive's size only when everything is sent; otherwise
          // it appears in the index alone.
          if (sendAll != 0) total += old->Size();
        } else {
          // Size and hash are taken from the copy, since the file may have changed after the walk
          // and after the hash above.
          entry.size = CopyHashing(entry.location, copy, entry.modified, entry.hash);
          entry.copied = true;
          total += entry.size;
        }
        // Only files that got this far are listed. A failed file is absent from the index, so
        // Resolve later deletes its reference copy, and the next build that reads it copies it
        // afresh.
        indexed.push_back(entry);
      } catch (...) {
        EMsg::DebugMessage("ArchiveManager: BuildArchive: error checking or copying file.", entry.storedName.c_str());
        if (!copy.IsEmpty()) {
          try {
            FileUtilities::ForceNonexistence(copy);
          } catch (...) {
          }
        }
      }
    }

    // A total exactly at the limit still goes out in full.
    const bool exceeded = total > maxArchiveBytes;
    const Instant now = Now();
    const std::string index = IndexDocument(computerId, total, exceeded, sendAll, now, sets, indexed);
    const FileLocation indexFile(next, cIndexTemporaryName);
    WriteFileWhole(indexFile,
                   [&](FileWritingPath& path) { FileWriter(path, 0) << ConstData(index.data(), index.size()); });
    // Over the limit, the index travels alone. The copies are deleted so that Resolve cannot bring
    // them into "Last" as if they had been sent; the next build then copies these files again.
    if (exceeded) {
      for (FileLoop entry(next); entry.Unfinished(); ++entry)
        if (!ArchivedReservedName(entry.Current().Name())) FileUtilities::ForceNonexistence(entry.Current());
    }

    state = e_buildingArchive;
    {
      StagedFile archive(FileLocation(next, cArchiveName));
      ArchiveWriter writer(archive.Path());
      // The index is the first record and already bears its final name, though its file on disk is
      // still the temporary one.
      writer.AddFile(indexFile, cIndexName, now);
      if (!exceeded) {
        for (const Entry& entry : indexed) {
          // Data is read from the copies in "Next" or "Last", not from the original files, so it
          // agrees with the hashes already written in the index even if an original has changed
          // since. A file that is neither copied nor covered by the send-all setting is in the
          // index only.
          if (entry.copied)
            writer.AddFile(FileLocation(next, entry.storedName.c_str()), entry.storedName.c_str(), entry.modified);
          else if (sendAll != 0)
            writer.AddFile(FileLocation(last, entry.storedName.c_str()), entry.storedName.c_str(), entry.modified);
        }
      }
      writer.End();
      archive.Commit();
    }
    // Must come last: the final index name is what tells the probe and ArchiveNow that the build
    // is complete.
    FileUtilities::MoveFile(indexFile, FileLocation(next, cIndexName));
  } catch (...) {
    EMsg::DebugMessage("ArchiveManager: BuildArchive: unexpected error.");
    // The reference copies go as well, so the next build starts from nothing.
    ClearAll();
    state = e_waitingToMakeNextArchive;
  }
}

bool ArchiveManager::SubmitArchive() {
  try {
    EMsg::DebugMessage("ArchiveManager: SubmitArchive: submit file.");
    state = e_built;
    OpenSSLHashValue sha1;
    const FileLocation archive(next, cArchiveName);
    // After a failed build there is no archive, and this ends the submission with false. DoWork
    // can therefore call it without checking the build.
    if (!ArchiveFileHash(archive, sha1)) throw FileNotFoundError();
    const std::string name = HexText(sha1);
    FileUtilities::ForceDirectoryExistence(TheGlobals().buffer);
    FileUtilities::ForceDirectoryExistence(BufferFolder());
    // The name is stored before the archive is placed, so that a stop at any point
    // leaves either an archive the probe finds or none that could count as sent.
    if (!SetSettingValueString(cLastArchiveSetting, name.c_str())) throw FileIOError();
    // The move into the buffer uses a prefixed name, and the second move stays within that folder.
    // The plain name, which LastArchiveInBuffer looks for, thus appears only when the archive is
    // in place.
    const FileLocation placing = MakeCheckedFileLocation(BufferFolder(), (cPlacingPrefix + name).c_str());
    FileUtilities::ForceMoveFile(archive, placing);
    FileUtilities::ForceMoveFile(placing, MakeCheckedFileLocation(BufferFolder(), name.c_str()));
    state = e_waitingForArchiveToGoOut;
    return true;
  } catch (...) {
    EMsg::DebugMessage("ArchiveManager: SubmitArchive: error, clearing archive.");
    ClearAll();
    state = e_waitingToMakeNextArchive;
    return false;
  }
}

// Makes the archive that went out the new reference. The steps can be repeated: the index stays in
// "Next" until the end, so after an interruption the probe finds an index without an archive and
// the merge runs again on what is left.
void ArchiveManager::Resolve() {
  try {
    const FileLocation index(next, cIndexName);
    if (FileItem::Exists(index)) {
      EMsg::DebugMessage("ArchiveManager: Resolve: merging next into last");
      for (FileLoop entry(next); entry.Unfinished(); ++entry) {
        if (!entry.Item().IsFile() || ArchivedReservedName(entry.Current().Name())) continue;
        FileUtilities::ForceMoveFile(entry.Current(), MakeCheckedFileLocation(last, entry.Current().Name()));
      }
      // Copied, not moved, because the original marks the merge as unfinished until the last step.
      FileUtilities::ForceCopyFile(index, FileLocation(last, cIndexName));
      // Runs against the new index just put in place. Reference copies of unchanged files are
      // named there and stay; those of files no longer listed go.
      ArchiveCleanupFolder(last);
      FileUtilities::ForceNonexistence(index);
    }
    state = e_waitingToMakeNextArchive;
  } catch (...) {
    EMsg::DebugMessage("ArchiveManager: Resolve: error, clearing archive");
    ClearAll();
    state = e_waitingToMakeNextArchive;
  }
}

void ArchiveManager::DoWork(unsigned long computerId, long lastUploadResult, bool uploadPaused) {
  if (computerId == 0) return;
  Globals& globals = TheGlobals();
  const Instant now = Now();
  const int64_t since = now.Microseconds() - globals.lastPass.Microseconds();
  // A negative difference means that the clock was set back; the pass then runs at once, so the
  // manager does not wait for the old time to come round again. The first pass measures from the
  // zero instant and is not held back.
  if (since >= 0 && since < cMinPassMicroseconds) return;
  globals.lastPass = now;

  try {
    switch (state) {
      case e_buildingIndex:
      case e_buildingArchive:
      case e_built:
        // A build or submission left in one of these states is discarded, not continued.
        ClearNext();
        state = e_waitingToMakeNextArchive;
        break;
      case e_waitingForArchiveToGoOut:
        if (!LastArchiveInBuffer()) {
          state = e_uploaded;
          // The pass ends after the merge; a new archive has to wait for a later pass.
          Resolve();
          return;
        }
        break;
      case e_uploaded:
        Resolve();
        return;
      case e_waitingToMakeNextArchive:
        break;
    }
    // Placed after the state handling, so that a sent archive is merged even while uploads are
    // paused or the mode is off.
    if (uploadPaused || Number(cOperatingModeSetting, cModeOff) != cModePeriodic) return;
    // The call stores the new interval number, so it has to follow the checks above: made while
    // paused, it would use up the interval without building anything.
    if (!NewIntervalBegun(computerId)) return;
    if (state == e_waitingForArchiveToGoOut) {
      // The worker is sending it: let it finish rather than start over.
      if (lastUploadResult > 0) return;
      // The queued archive is withdrawn and replaced. Its contents are not merged into "Last", so
      // the new build compares with the last merged archive and picks up the withdrawn changes
      // again.
      std::string name;
      if (LastArchiveName(name))
        FileUtilities::ForceNonexistence(MakeCheckedFileLocation(BufferFolder(), name.c_str()));
      state = e_waitingToMakeNextArchive;
    }
  } catch (...) {
    try {
      ClearNext();
    } catch (...) {
    }
    state = e_waitingToMakeNextArchive;
    return;
  }
  BuildArchive(computerId);
  SubmitArchive();
}

// Returns null on success and otherwise the text of the reason. It refuses while the last archive
// is still in the buffer, where DoWork would replace it.
const char* ArchiveManager::ArchiveNow(unsigned long computerId) {
  if (computerId == 0) return cNoComputerId;
  if (Number(cOperatingModeSetting, cModeOff) != cModeManual) return cNotManual;
  if (LastArchiveInBuffer()) return cStillQueued;
  state = e_waitingToMakeNextArchive;
  try {
    // The result is ignored, as a manual archive may be made at any time. The interval number is
    // still recorded, so a switch to periodic mode does not build again within the same interval.
    NewIntervalBegun(computerId);
    BuildArchive(computerId);
  } catch (...) {
  }
  // BuildArchive keeps its errors to itself, so success is read from its two final files.
  if (!FileItem::Exists(FileLocation(next, cArchiveName)) || !FileItem::Exists(FileLocation(next, cIndexName))) {
    try {
      ClearNext();
    } catch (...) {
    }
    state = e_waitingToMakeNextArchive;
    return cBuildFailed;
  }
  // A submission that cleared the archive has sent nothing: that is no success.
  if (!SubmitArchive()) return cSubmitFailed;
  return nullptr;
}
