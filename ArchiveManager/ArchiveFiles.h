// The file-level pieces of upload archives. ArchiveWriter writes files as full-site
// archive records ("_", name length, name and NUL, date length, date, little-endian
// data length, data) into the compressed file format, closed by the end record "_", 0;
// it borrows the open file it writes. ArchiveReader unpacks such an archive into a
// folder. The rest manage folders of archived files against their "Index.txt" list.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Compression/CompressedFileWriter.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/OpenSSL/OpenSSLHash.h"
#include "Platform/Universe/Time/Instant.h"

// A name or date longer than its one-byte length allows, or a file too large for the
// record's four-byte length.
VYR_EXCEPTION_CLASS(ArchiveWriterError);

class ArchiveWriter {
public:
  static constexpr unsigned char cMarker = '_';
  static constexpr size_t cMaxFieldBytes = 255;                   // a name with its NUL, or a date
  static constexpr uint64_t cFirstRefusedFileBytes = 0xFFFFFFFF;  // bytes: this size and more are refused
  static constexpr size_t cCopyPieceBytes = 65536;                // bytes read from a file at a time

  // Starts the compressed stream in the open file, which must outlive the writer.
  explicit ArchiveWriter(const FileWritingPath& path);
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  ~ArchiveWriter();

  // One record: the file's bytes as they are at its opening, exactly that many, under
  // the name with the time. ArchiveWriterError before anything is written.
  void AddFile(const FileLocation& location, const char* name, const Instant& modified);
  // The end record and the CRC.
  void End();

private:
  CompressedFileWriter writer;
  std::unique_ptr<unsigned char[]> piece;
};

// Unpacks every record of the archive into the folder, each under the part of its
// name after the last "/" or "\" through the checked join. FormatError for a bad
// marker, a zero date length, a name the join refuses, or a bad end or CRC.
class ArchiveReader {
public:
  ArchiveReader(const FileLocation& archive, const FileLocation& folder);
};

// "Index.txt", "Archive.dat" and "Index.tmp" in any case, and every name beginning
// with "_".
bool ArchivedReservedName(const char* name);

// Deletes the files of the folder that are not reserved and that its "Index.txt" does
// not name. Nothing without "Index.txt"; a list that does not read ends it quietly.
void ArchiveCleanupFolder(const FileLocation& folder);

// The client setting of the number of per-computer folder groups, and its default.
constexpr const char* cComputerFolderCountSetting = "_VYRRelay_PostFile_ComputerFolderCount";
constexpr uint32_t cDefaultComputerFolderCount = 100;

// Moves the files of an unpacked archive to root/(id mod N)/id, id its list's
// unique id, and deletes there what the list does not name. A count of 0 is taken as
// the default, as no folder can be chosen modulo 0.
void ArchiveMoveFiles(const FileLocation& from, const FileLocation& root);

// The SHA-1 of the file's bytes; false when the file does not exist.
bool ArchiveFileHash(const FileLocation& location, OpenSSLHashValue& sha1);
