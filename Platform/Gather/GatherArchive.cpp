// The archive routes of a gather and their unpackers. An archive is a compressed file
// of records ("_", name, date, little-endian data length, data) closed by an end record
// ("_", 0). Nothing in it is trusted: a record is written only under a name that some
// list item stages to, into a staging file beside that name, and the staging file
// takes the name only once its SHA-1 equals the item's digest. Every read of a record's
// data is held to the record's length, so a broken record is read past and the next one
// is still found; only damage in the record fields themselves, or in the archive's
// stream, ends the unpacking.
#include "Platform/Gather/Gather.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

#include "Platform/Compression/CompressedFileReader.h"
#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/OpenSSL/OpenSSLHash.h"
#include "Platform/Universe/Time/TextToTime.h"
#include "Site/Site.h"
#include "Platform/Universe/HTTP/Transport.h"
#include "VYRClient/Log/LogMessage.h"
#include "VYRClient/ServiceLoop/UIConnect.h"

namespace {

constexpr unsigned char cRecordMarker = '_';
// A record name that starts so (any case) in a difference archive names the file whose
// current content the record's operations turn into the new one.
constexpr char cDifferencePrefix[] = "__dif_";
constexpr size_t cDifferencePrefixLength = sizeof cDifferencePrefix - 1;

// Difference operations: the high four bits say what, the low four how many
// little-endian bytes hold the count.
constexpr unsigned char cOperationMask = 0xF0;
constexpr unsigned char cCountBytesMask = 0x0F;
constexpr unsigned char cInsert = 0x10;
constexpr unsigned char cSkip = 0x20;
constexpr unsigned char cCopy = 0x40;
constexpr unsigned cMaxCountBytes = 4;
constexpr uint32_t cMaxCount = 0x7FFFFFFF;

// The data of one record. Reads are held to the record's length (FormatError beyond
// it), so what is left can always be read past. A failure of the archive itself is
// remembered: after it nothing more can be read.
class RecordData {
public:
  RecordData(CompressedFileReader& archive, uint32_t length) : archive(archive), left(length) {}

  uint32_t Left() const { return left; }
  bool ArchiveFailed() const { return archiveFailed; }

  void Read(Data range) {
    if (range.Length() > left) throw FormatError();
    try {
      archive >> range;
    } catch (...) {
      archiveFailed = true;
      throw;
    }
    left -= static_cast<uint32_t>(range.Length());
  }
  unsigned char ReadByte() {
    unsigned char byte = 0;
    Read(Data(&byte, 1));
    return byte;
  }
  // Reads what is left through the piece.
  void Skip(Data piece) {
    while (left > 0) Read(Data(piece.Start(), std::min<size_t>(left, piece.Length())));
  }

private:
  CompressedFileReader& archive;
  uint32_t left;
  bool archiveFailed = false;
};

// One output: a staging file beside the item's staged name, its bytes digested as they
// are written, and never longer than the item's size. The file and the stage folder are
// synced at the gather's commit.
class RecordOutput {
public:
  RecordOutput(const FileLocation& target, HashAlgorithmSet kinds, uint64_t maximumBytes)
      : staged(target, StagedFile::FolderSync::ByCaller, StagedFile::FileSync::ByCaller),
        writer(staged.Path(), 0),
        left(maximumBytes) {
    digest = &hashes(kinds);
    digest->Start();
  }

  void Write(ConstData bytes) {
    // Past the item's size it cannot match: stop before the disk pays for it.
    if (bytes.Length() > left) throw FormatError();
    left -= bytes.Length();
    writer << bytes;
    digest->Receive(bytes);
  }
  // Gives the output the staged name when its SHA-1 is the item's digest; otherwise
  // the staging file goes with the object.
  bool CommitWhenMatching(const OpenSSLHashValue& expected) {
    digest->ReceiveEnd();
    const OpenSSLHash* sha1 = hashes.SHA1();
    if (sha1 == nullptr || sha1->Value() != expected) return false;
    staged.Commit();
    return true;
  }

private:
  StagedFile staged;
  FileWriter writer;
  uint64_t left;
  HashSet hashes;
  DataReceiver* digest = nullptr;
};

// Builds the new content from the old file and the record's operations, until the
// record's data is used up.
void ApplyOperations(RecordData& data, const FileLocation& oldFile, RecordOutput& output, Data piece) {
  FileReadingPath old(oldFile);
  const uint64_t oldLength = old.Length();
  FileReader oldReader(old, 0);
  while (data.Left() > 0) {
    const unsigned char opcode = data.ReadByte();
    const unsigned countBytes = opcode & cCountBytesMask;
    if (countBytes == 0 || countBytes > cMaxCountBytes) throw FormatError();
    unsigned char encoded[cMaxCountBytes] = {};
    data.Read(Data(encoded, countBytes));
    const uint32_t count = ReadLittleEndian32(encoded);
    if (count > cMaxCount) throw FormatError();
    switch (opcode & cOperationMask) {
      case cInsert:
        for (uint32_t done = 0; done < count;) {
          const size_t n = std::min<size_t>(count - done, piece.Length());
          data.Read(Data(piece.Start(), n));
          output.Write(ConstData(piece.Start(), n));
          done += static_cast<uint32_t>(n);
        }
        break;
      case cSkip:
        if (count > oldLength - oldReader.Position()) throw FormatError();
        oldReader.SetPosition(oldReader.Position() + count);
        break;
      case cCopy:
        if (count > oldLength - oldReader.Position()) throw FormatError();
        for (uint32_t done = 0; done < count;) {
          const size_t n = std::min<size_t>(count - done, piece.Length());
          oldReader >> Data(piece.Start(), n);
          output.Write(ConstData(piece.Start(), n));
          done += static_cast<uint32_t>(n);
        }
        break;
      default:
        throw FormatError();
    }
  }
}

// The first item whose staged file the name is, or null: for a name the checked join
// refuses, a reserved name, or one that no item stages to.
const STDFileItem* ItemStagedAs(const Stringy& name, const FileLocation& stageFolder, const GatherItemIndex& items) {
  if (StoragePath::IsReservedName(name.GetText())) return nullptr;
  try {
    return items.OnStage(StoragePath::StageLocation(stageFolder, name.GetText()));
  } catch (const BadFileNameError&) {
    return nullptr;
  }
}

struct Pieces {
  std::unique_ptr<unsigned char[]> content{new unsigned char[Gather::cContentPieceBytes]};
  std::unique_ptr<unsigned char[]> difference{new unsigned char[Gather::cDifferencePieceBytes]};
  Data Content() const { return Data(content.get(), Gather::cContentPieceBytes); }
  Data Difference() const { return Data(difference.get(), Gather::cDifferencePieceBytes); }
};

// Writes one record's output for the item and keeps it only when it matches; any
// failure drops the output. Leaves the record's data where the failure left it.
void UnpackRecord(RecordData& data, const STDFileItem& item, bool differenceRecord, const FileLocation& stageFolder,
                  const FileLocation* siteFolder, const STDFileList& list, const Pieces& pieces) {
  const FileLocation target = StoragePath::StageLocation(stageFolder, item.Name().GetText());
  bool committed = false;
  try {
    RecordOutput output(target, list.HashAlgorithm(), item.Size());
    if (differenceRecord) {
      ApplyOperations(data, StoragePath::LocalSiteFile(*siteFolder, item.Name().GetText()), output,
                      pieces.Difference());
    } else {
      const Data piece = pieces.Content();
      while (data.Left() > 0) {
        const size_t n = std::min<size_t>(data.Left(), piece.Length());
        data.Read(Data(piece.Start(), n));
        output.Write(ConstData(piece.Start(), n));
      }
    }
    committed = output.CommitWhenMatching(item.Digest());
    if (committed) {
      // The list's time, not the record's: the commit compares the staged file with it.
      FileItem stamp(target);
      stamp.SetModificationTime(item.ModificationTime());
      stamp.Set();
    }
  } catch (...) {
    if (committed) {
      try {
        FileUtilities::ForceNonexistence(target);
      } catch (...) {
      }
    }
    throw;
  }
}

// Unpacks the records into the stage folder; with a site folder, "__dif_" records are
// difference records against its files.
void Unpack(const FileLocation& archive, const FileLocation& stageFolder, const FileLocation* siteFolder,
            const STDFileList& list) {
  FileReadingPath path(archive);
  auto reader = std::make_unique<CompressedFileReader>(path);
  const Pieces pieces;
  const GatherItemIndex items(list, stageFolder, nullptr);
  const bool canKeep = (list.HashAlgorithm() & cHashSHA1) != 0;
  for (;;) {
    unsigned char field[4];
    *reader >> Data(field, 1);
    if (field[0] != cRecordMarker) throw FormatError();
    *reader >> Data(field, 1);
    const size_t nameLength = field[0];
    if (nameLength == 0) break;
    unsigned char nameBytes[255];
    *reader >> Data(nameBytes, nameLength);
    const unsigned char* nameEnd = static_cast<const unsigned char*>(std::memchr(nameBytes, 0, nameLength));
    if (nameEnd == nullptr) nameEnd = nameBytes + nameLength;
    *reader >> Data(field, 1);
    const size_t dateLength = field[0];
    if (dateLength == 0) throw FormatError();
    unsigned char dateBytes[255];
    *reader >> Data(dateBytes, dateLength);
    // Read to prove the record sound; a kept output takes the list's time instead.
    (void)TextToTime(ConstData(dateBytes, dateLength));
    *reader >> Data(field, 4);
    RecordData data(*reader, ReadLittleEndian32(field));

    Stringy name = StoragePath::ConditionNameComponent(Stringy(ConstData(nameBytes, nameEnd)));
    bool differenceRecord = false;
    if (siteFolder != nullptr && strncasecmp(name.GetText(), cDifferencePrefix, cDifferencePrefixLength) == 0) {
      name = Stringy(name.GetText() + cDifferencePrefixLength);
      differenceRecord = true;
    }
    const STDFileItem* item = ItemStagedAs(name, stageFolder, items);
    // Complete content of another length than the item's cannot match it: it is read
    // past without a byte written.
    const bool sizeFits = differenceRecord || (item != nullptr && data.Left() == item->Size());
    if (item != nullptr && canKeep && item->Digest().Length() != 0 && sizeFits) {
      try {
        UnpackRecord(data, *item, differenceRecord, stageFolder, siteFolder, list, pieces);
      } catch (const InspectorInterruption&) {
        throw;
      } catch (...) {
        if (data.ArchiveFailed()) throw;
      }
    }
    data.Skip(pieces.Content());
  }
  reader->VerifyContent();
}

}  // namespace

void Gather::ExtractFiles(const FileLocation& archive, const STDFileList& list) const {
  Unpack(archive, stageFolder, nullptr, list);
}

void Gather::ApplyDiffFile(const FileLocation& archive, const FileLocation& siteFolder, const STDFileList& list) const {
  Unpack(archive, stageFolder, &siteFolder, list);
}

TransportStatus Gather::SyncSiteFull(STDFileList& list, const char* agentName) {
  return SyncSiteArchive(list.FullSiteURL(), false, list, agentName);
}

TransportStatus Gather::SyncSiteDiff(STDFileList& list, const char* agentName) {
  return SyncSiteArchive(list.DiffURL(), true, list, agentName);
}

TransportStatus Gather::SyncSiteArchive(const URL& archiveURL, bool difference, STDFileList& list,
                                        const char* agentName) {
  const URL source(ConstData(SourceURLText(archiveURL)));
  const FileLocation temporary(stageFolder, cTempUpdateFilename);
  HeaderHandler handler{Stringy(agentName)};
  handler.lengthCallback = SetProgressRangeOnce;
  // The list's full-site archive size bounds either archive: a difference archive
  // larger than the whole site's is not worth taking.
  handler.maximumBodyBytes = list.FullSiteURLSize() > 0 ? list.FullSiteURLSize() : cArchiveMaxBytes;
  // Unpacked and removed before the commit, the archive itself never needs to last.
  handler.outputFolderSyncedByCaller = true;
  handler.outputSyncedByCaller = true;
  const TransportStatus status =
      Transport::GetURL(source, temporary, handler, nullptr, nullptr, UIConnect::ProgressGetStopped);
  if (!status.GetSuccess()) {
    if (!status.GetUserCanceled()) LogMessage::UnsuccessfullDownload(site, archiveURL);
    return status;
  }
  LogMessage::SuccessfullDownload(site, archiveURL);
  try {
    if (difference)
      ApplyDiffFile(temporary, site.siteFolder, list);
    else
      ExtractFiles(temporary, list);
  } catch (const InspectorInterruption&) {
    throw;
  } catch (...) {
    // The file-by-file route fetches whatever the archive did not give. The full
    // archive stays for the next clean-up of the stage folder.
    if (!difference) return status;
  }
  try {
    FileUtilities::ForceNonexistence(temporary);
  } catch (...) {
  }
  return status;
}
