/*
 * Packs files as records into a compressed stream, unpacks such a stream into a folder, and keeps
 * folders in step with their index list. Writing has a fixed order: construct on an open file, add
 * the records, then end, since the end record must precede the end of the compressed stream.
 * Reading happens wholly in the constructor, record by record until the end record. The two folder
 * functions load the index before they touch a file, and do nothing without one.
 */
#include "ArchiveManager/ArchiveFiles.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "Platform/Compression/CompressedFileReader.h"
#include "Platform/FileList/ReadFileList.h"
#include "Platform/FileList/STDFileList/STDFileList.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileLoop.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/ReadFile.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/Time/TimeObject.h"
#include "VYRClient/Settings/ClientSettingAccessors.h"

namespace {

constexpr const char* cIndexName = "Index.txt";
constexpr size_t cDateTextBytes = 64;  // an RFC 822 date with its zone fits well inside

// The list in the folder's "Index.txt"; false when there is none.
bool ReadFolderIndex(const FileLocation& folder, STDFileList& list) {
  FileItem folderItem;
  if (!folderItem.TryToGet(folder) || !folderItem.IsDirectory()) return false;
  const FileLocation index(folder, cIndexName);
  if (!FileItem::Exists(index)) return false;
  // A malformed list leaves here as an exception, not as false. The folder functions catch it
  // before their first deletion or move, so no file is judged against a half-read list.
  ReadSTDFileList(index, 0, list);
  return true;
}

// The match is exact, case included, whereas reserved names are compared ignoring case.
bool Named(const STDFileList& list, const char* name) {
  for (STDFileLoop item(list); item.Unfinished(); ++item)
    if (std::strcmp(item->Name().GetText(), name) == 0) return true;
  return false;
}

// Deletes the files of the folder that are neither reserved nor named in the list.
void DeleteUnnamed(const FileLocation& folder, const STDFileList& list) {
  for (FileLoop entry(folder); entry.Unfinished(); ++entry) {
    if (!entry.Item().IsFile()) continue;
    const char* name = entry.Current().Name();
    if (ArchivedReservedName(name) || Named(list, name)) continue;
    FileUtilities::ForceNonexistence(entry.Current());
  }
}

}  // namespace

// The copy buffer is allocated once here and reused by each AddFile.
ArchiveWriter::ArchiveWriter(const FileWritingPath& path) : writer(path), piece(new unsigned char[cCopyPieceBytes]) {}

ArchiveWriter::~ArchiveWriter() = default;

void ArchiveWriter::AddFile(const FileLocation& location, const char* name, const Instant& modified) {
  // The NUL counts towards the one-byte length, so a name may have at most 254 characters.
  const size_t nameBytes = std::strlen(name) + 1;
  if (nameBytes > cMaxFieldBytes) throw ArchiveWriterError();
  unsigned char date[cDateTextBytes];
  Buffer dateText(date, sizeof date);
  dateText << TimeObject(modified, TimeZone(0));
  if (dateText.WrittenLength() > cMaxFieldBytes) throw ArchiveWriterError();

  // The length is the open file's, and exactly that many bytes are copied: a file that
  // grows meanwhile must not overrun its record, and one that shrinks fails the read.
  FileReadingPath file(location);
  const uint64_t length = file.Length();
  // These checks come before the first write, so a refused file leaves the stream at a record
  // boundary and further records can still follow.
  if (length >= cFirstRefusedFileBytes) throw ArchiveWriterError();

  // For the name "a.txt" this writes "_", 6 and then six bytes, the NUL being the sixth. The same
  // small array is then reused for the date length and the data length.
  unsigned char field[4] = {cMarker, static_cast<unsigned char>(nameBytes)};
  writer << ConstData(field, 2) << ConstData(name, nameBytes);
  field[0] = static_cast<unsigned char>(dateText.WrittenLength());
  writer << ConstData(field, 1) << dateText.Written();
  WriteLittleEndian32(field, static_cast<uint32_t>(length));
  writer << ConstData(field, 4);
  for (FileReadingLoop loop(Data(piece.get(), cCopyPieceBytes), file, 0, length); loop.Unfinished(); ++loop)
    writer << loop.Current();
}

// A zero stands where a name length would. A real name has a length of at least 1 because of its
// NUL, so the reader cannot mistake a record for the end.
void ArchiveWriter::End() {
  const unsigned char end[2] = {cMarker, 0};
  writer << ConstData(end, 2);
  writer.End();
}

// Files are committed one record at a time, before the final content check, so an exception can
// leave earlier files in the folder.
ArchiveReader::ArchiveReader(const FileLocation& archive, const FileLocation& folder) {
  FileReadingPath path(archive);
  auto reader = std::make_unique<CompressedFileReader>(path);
  std::unique_ptr<unsigned char[]> piece(new unsigned char[ArchiveWriter::cCopyPieceBytes]);
  for (;;) {
    unsigned char field[4];
    *reader >> Data(field, 1);
    if (field[0] != ArchiveWriter::cMarker) throw FormatError();
    *reader >> Data(field, 1);
    const size_t nameLength = field[0];
    if (nameLength == 0) break;
    // The extra zeroed byte ends the text even when all 255 name bytes arrive without a NUL, so
    // the scan below stays within the array.
    char nameBytes[ArchiveWriter::cMaxFieldBytes + 1] = {};
    *reader >> Data(nameBytes, nameLength);
    *reader >> Data(field, 1);
    const size_t dateLength = field[0];
    if (dateLength == 0) throw FormatError();
    // The date has to be read to reach the data length, but it is not applied to the unpacked
    // file.
    unsigned char dateBytes[ArchiveWriter::cMaxFieldBytes];
    *reader >> Data(dateBytes, dateLength);
    *reader >> Data(field, 4);
    uint32_t left = ReadLittleEndian32(field);

    // The name ends at its NUL; only its last component may name the output, and a
    // name that climbs out of its folder anywhere is no record of ours.
    const char* name = nameBytes;
    // With "a/b\c.txt" the name moves on to "b\c.txt" and then to "c.txt". With "x/../y" the
    // second component throws, although only "y" would have been used.
    for (const char* p = nameBytes;; ++p) {
      if (*p != 0 && *p != '/' && *p != '\\') continue;
      if (p - name == 2 && name[0] == '.' && name[1] == '.') throw FormatError();
      if (*p == 0) break;
      name = p + 1;
    }
    FileLocation target;
    try {
      target = MakeCheckedFileLocation(folder, name);
    } catch (const BadFileNameError&) {
      throw FormatError();
    }
    // The data goes to a staging path first. If the archive ends early, the read throws before
    // Commit and the target does not receive a partial file.
    StagedFile output(target);
    FileWriter writer(output.Path(), 0);
    while (left > 0) {
      // A length of 70000 is read as 65536 and then 4464 bytes, so the read never runs on into the
      // next record.
      const size_t n = left < ArchiveWriter::cCopyPieceBytes ? left : ArchiveWriter::cCopyPieceBytes;
      *reader >> Data(piece.get(), n);
      writer << ConstData(piece.get(), n);
      left -= static_cast<uint32_t>(n);
    }
    output.Commit();
  }
  reader->VerifyContent();
}

bool ArchivedReservedName(const char* name) {
  return name[0] == '_' || strcasecmp(name, cIndexName) == 0 || strcasecmp(name, "Archive.dat") == 0 ||
         strcasecmp(name, "Index.tmp") == 0;
}

void ArchiveCleanupFolder(const FileLocation& folder) {
  try {
    STDFileList list;
    if (!ReadFolderIndex(folder, list)) return;
    DeleteUnnamed(folder, list);
  } catch (const FormatError&) {
  }
}

void ArchiveMoveFiles(const FileLocation& from, const FileLocation& root) {
  try {
    STDFileList list;
    // The list must be in memory before the move, because "Index.txt" is itself among the files
    // moved.
    if (!ReadFolderIndex(from, list)) return;
    uint32_t count = cDefaultComputerFolderCount;
    GetSettingValueNumeric(cComputerFolderCountSetting, count, 0, UINT32_MAX, cDefaultComputerFolderCount);
    if (count == 0) count = cDefaultComputerFolderCount;
    // With a count of 100, id 1234 goes to root/34/1234.
    const std::string group = std::to_string(list.UniqueId() % count);
    const std::string id = std::to_string(list.UniqueId());
    const FileLocation groupFolder(root, group.c_str());
    const FileLocation destination(groupFolder, id.c_str());
    FileUtilities::ForceDirectoryExistence(groupFolder);
    FileUtilities::ForceDirectoryExistence(destination);
    for (FileLoop entry(from); entry.Unfinished(); ++entry) {
      if (!entry.Item().IsFile()) continue;
      FileUtilities::ForceMoveFile(entry.Current(), MakeCheckedFileLocation(destination, entry.Current().Name()));
    }
    // This removes files that were already in the destination, or came with the archive, but are
    // not in the list.
    DeleteUnnamed(destination, list);
  } catch (const FormatError&) {
  }
}

bool ArchiveFileHash(const FileLocation& location, OpenSSLHashValue& sha1) {
  // The caller's hash value is left untouched when false is returned.
  if (!FileItem::Exists(location)) return false;
  HashSet hashes;
  ReadFile(location, hashes(cHashSHA1), 0);
  sha1 = hashes.SHA1()->Value();
  return true;
}
