/*
 * Fetches one file over HTTP into a work file and records a checksum for each whole 10,000-byte
 * chunk, so that a later attempt can keep the chunks that still match. Set comes first, then
 * NeedToReceive, which fixes bytesReceived; the request asks for the bytes from there on, and the
 * response check accepts that start or puts it back to 0. ReceiveStart opens the work files to
 * suit, Receive appends data and records, and ReceiveEnd checks size and hash before the data gets
 * its final name. EndOfTransfer must follow, because it also finishes a transfer whose body was
 * empty.
 */
#include "DownloadManager/HttpRestartableHandler.h"

#include <cstring>

#include "DownloadManager/DownloadErrors.h"
#include "DownloadManager/DownloadList.h"
#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileUtilities.h"
#include "Platform/Universe/HTTP/HttpErrors.h"

namespace {

constexpr char cContentRangeName[] = "content-range:";

// The value of the lower-cased header's "content-range:" line, when it has one: the
// name starts the text or follows CR or LF, and the value leaves out the blanks and tabs
// after it.
bool FindContentRange(const char* header, ConstData& value) {
  const size_t nameLength = sizeof cContentRangeName - 1;
  for (const char* at = header; (at = std::strstr(at, cContentRangeName)) != nullptr; at += nameLength) {
    // A hit inside a longer name, such as "x-content-range:", is passed over. The first test keeps
    // at[-1] from reading before the text.
    if (at != header && at[-1] != '\r' && at[-1] != '\n') continue;
    const char* start = at + nameLength;
    while (*start == ' ' || *start == '\t') ++start;
    const char* end = start;
    while (*end != 0 && *end != '\r' && *end != '\n') ++end;
    value = ConstData(start, static_cast<size_t>(end - start));
    return true;
  }
  return false;
}

Stringy Decimal(uint64_t value) { return Stringy(static_cast<unsigned long long>(value)); }

}  // namespace

HttpRestartableHandler::~HttpRestartableHandler() = default;

// Shared by all handlers. The pointer is atomic as well as the byte, so it can be set while
// transfers are running GetStop.
std::atomic<const std::atomic<uint8_t>*> HttpRestartableHandler::stopByte{nullptr};

// Looks at whether a size is stored, not at its number, so a size given as 0 still counts and is
// checked.
bool HttpRestartableHandler::SizeGiven() const { return file != nullptr && file->GetSize().GetLength() != 0; }
uint64_t HttpRestartableHandler::GivenSize() const { return file ? file->GetSizeValue() : 0; }
ConstData HttpRestartableHandler::GivenHashValue() const {
  return file ? ConstData(file->GetHashValue()) : ConstData();
}

void HttpRestartableHandler::Set(const DownloadFileInfo& info, const Stringy& url, const FileLocation& folder,
                                 unsigned long fileIndex, unsigned long rateLimit) {
  Reset();
  file = &info;
  requestUrl = url;
  userAgent = cVYRDownloadUserAgent;
  // The last answer must be forgotten: a headersComplete left true would let EndOfTransfer take a
  // connection closed before its header for an empty body.
  statusCode = 0;
  contentLength = 0;
  hasContentLength = false;
  headersComplete = false;
  bytesReceived = 0;
  endKnown = false;
  expectedEnd = 0;
  lengthLogged = false;
  bodyStarted = false;
  bytesPerSecond = static_cast<uint32_t>(rateLimit);
  index = static_cast<uint32_t>(fileIndex);
  jobFolder = folder;
  // Index 3 gives "3", "3_hash" and "3_tmp".
  const Stringy name = Decimal(index);
  finalLocation = FileLocation(jobFolder, name.GetText());
  hashLocation = FileLocation(jobFolder, (name + "_hash").GetText());
  dataLocation = FileLocation(jobFolder, (name + "_tmp").GetText());
}

void HttpRestartableHandler::Reset() {
  hashFile.Close();
  dataFile.Close();
}

void HttpRestartableHandler::DeleteWorkFiles() {
  Reset();
  FileUtilities::ForceNonexistence(hashLocation);
  FileUtilities::ForceNonexistence(dataLocation);
}

// Counts the leading chunks whose SHA-1 still matches its record and sets bytesReceived to their
// length. With 25,300 data bytes and two good records the result is 20,000; the other 5,300 bytes
// have no record and are fetched again. False means that nothing can be kept.
bool HttpRestartableHandler::WorkFilesCheckOut() {
  if (!FileItem::Exists(dataLocation) || !FileItem::Exists(hashLocation)) return false;
  FileReadingPath hashes(hashLocation);
  FileReadingPath data(dataLocation);
  FileReader hashReader(hashes, 0), dataReader(data, 0);
  unsigned char record[cHashRecordBytes];
  Buffer recordBuffer(record, sizeof record);
  hashReader.ReadUntilFull(recordBuffer);
  if (!recordBuffer.Written().StartsWith(ConstData(cHashVersion))) return false;
  unsigned char chunk[cHashChunkBytes];
  uint64_t good = 0;
  for (;;) {
    recordBuffer.Reset();
    hashReader.ReadUntilFull(recordBuffer);
    if (!recordBuffer.IsFull()) break;
    Buffer chunkBuffer(chunk, sizeof chunk);
    dataReader.ReadUntilFull(chunkBuffer);
    if (!chunkBuffer.IsFull()) break;
    Sha1Receiver sha1;
    sha1.Start();
    sha1.Receive(reinterpret_cast<const char*>(chunk), sizeof chunk);
    sha1.ReceiveEnd();
    Sha1Value value;
    sha1.GetSha1Value(value);
    // The first mismatch ends the count even if later chunks are good, because the resume asks for
    // a single range that runs to the file's end.
    if (std::memcmp(value.Text(), record, cHashRecordBytes) != 0) break;
    ++good;
  }
  bytesReceived = good * cHashChunkBytes;
  return good > 0;
}

bool HttpRestartableHandler::NeedToReceive() {
  bytesReceived = 0;
  FileItem final;
  // ReceiveEnd gives this name after its checks, so a file found here is finished and work files
  // beside it are leftovers.
  if (final.TryToGet(finalLocation)) {
    DeleteWorkFiles();
    SetContentLengthLog(static_cast<unsigned long long>(final.Length()));
    return false;
  }
  bool resume = false;
  try {
    resume = WorkFilesCheckOut();
  } catch (...) {
    // Work files that cannot be read are started afresh.
    resume = false;
  }
  if (resume) return true;
  bytesReceived = 0;
  DeleteWorkFiles();
  return true;
}

void HttpRestartableHandler::ProcessRequestHeader(Stringy& request) {
  HttpHandler::ProcessRequestHeader(request);
  // The range has no end: "bytes=20000-" after two good chunks, "bytes=0-" for a fresh start.
  request += "Range:bytes=";
  request += Decimal(bytesReceived);
  request += "-\r\n";
  if (bytesPerSecond != 0) {
    request += "x-vyr-download-bytespersecond:";
    request += Decimal(bytesPerSecond);
    request += "\r\n";
  }
}

// Settles where the body starts and ends before ReceiveStart touches the work files, so a refused
// answer leaves the kept data as it was.
void HttpRestartableHandler::ProcessResponseHeader(const char* header) {
  if (statusCode < 200 || statusCode > 299) throw HttpRestartableBadHttpStatus();
  const bool sizeGiven = SizeGiven();
  const uint64_t size = GivenSize();
  ConstData rangeText;
  if (!FindContentRange(header, rangeText)) {
    // The whole file comes: whatever was kept is started again.
    bytesReceived = 0;
    if (hasContentLength && sizeGiven && size != contentLength) throw HttpRestartableSizeMismatch();
    // Without a content length the end stays unknown: Receive then takes all bytes, and ReceiveEnd
    // can compare them only with the list's size.
    endKnown = hasContentLength;
    expectedEnd = contentLength;
    // An unknown length is logged as 0.
    SetContentLengthLog(hasContentLength ? contentLength : 0);
    return;
  }
  ContentRange range;
  if (!ReadContentRange(rangeText, range)) throw HttpRestartableBadRangeSpecifier();
  // last is the position of the last byte, so a range that reaches the file's end has last + 1
  // equal to total, as with 25,299 and 25,300. The UINT64_MAX test keeps that sum from wrapping to
  // 0.
  if (range.last == UINT64_MAX || range.last + 1 != range.total) throw HttpRestartableBadRangeSpecifier();
  if (sizeGiven && size != range.total) throw HttpRestartableSizeMismatch();
  // The range must start exactly where the kept data ends; any other start would put the bytes in
  // the wrong place.
  if (range.first != bytesReceived) throw HttpRestartableBadRangeSpecifier();
  endKnown = true;
  expectedEnd = range.total;
  SetContentLengthLog(range.total);
}

void HttpRestartableHandler::ReceiveStart() {
  Reset();
  bodyStarted = true;
  if (bytesReceived == 0) {
    hashFile.OpenNewOrAsNew(hashLocation, AdviceFileTypes::Miscellany());
    // Seven characters and then zero bytes fill one whole record, so the checksum records after it
    // start at multiples of 40.
    unsigned char header[cHashRecordBytes] = {};
    std::memcpy(header, cHashVersion, sizeof cHashVersion - 1);
    hashWriter.Start(hashFile, 0);
    hashWriter << ConstData(header, sizeof header);
    hashFile.Flush();
    dataFile.OpenNewOrAsNew(dataLocation, AdviceFileTypes::Miscellany());
    dataWriter.Start(dataFile, 0);
  } else {
    hashFile.OpenExisting(hashLocation);
    dataFile.OpenExisting(dataLocation);
    // One record for the version and one for each kept chunk: 20,000 bytes give 40 + 40 x 2 = 120.
    const uint64_t hashEnd = cHashRecordBytes + cHashRecordBytes * (bytesReceived / cHashChunkBytes);
    // What lies past the good part is dropped, so a shorter answer leaves no stale tail.
    hashFile.SetLength(hashEnd);
    dataFile.SetLength(bytesReceived);
    hashWriter.Start(hashFile, hashEnd);
    dataWriter.Start(dataFile, bytesReceived);
  }
  // bytesReceived is 0 or a multiple of the chunk size here, so the running chunk starts empty in
  // both cases.
  chunkSha1.Start();
  chunkFill = 0;
}

// Runs when a chunk is full. A shorter last chunk gets no record; the whole-file hash in
// ReceiveEnd covers it when one is given.
void HttpRestartableHandler::WriteChunkRecord() {
  chunkSha1.ReceiveEnd();
  Sha1Value value;
  chunkSha1.GetSha1Value(value);
  hashWriter << ConstData(value);
  hashFile.Flush();
  chunkSha1.Start();
  chunkFill = 0;
}

void HttpRestartableHandler::Receive(const char* bytes, unsigned long count) {
  if (!dataFile.IsOpen() || !hashFile.IsOpen()) throw HttpRestartableBadContent();
  uint64_t take = count;
  if (endKnown) {
    // The announced end closes the body; bytes after it belong to nothing.
    const uint64_t room = expectedEnd > bytesReceived ? expectedEnd - bytesReceived : 0;
    if (take > room) take = room;
  }
  if (take == 0) return;
  dataWriter << ConstData(bytes, static_cast<size_t>(take));
  // The data is on disk before any record that describes it.
  dataFile.Flush();
  bytesReceived += take;
  while (take > 0) {
    // One call can fill several chunks. With 9,000 bytes in the running chunk and 12,000 arriving,
    // the parts are 1,000, 10,000 and 1,000, and two records are written.
    const uint64_t part = take < cHashChunkBytes - chunkFill ? take : cHashChunkBytes - chunkFill;
    chunkSha1.Receive(bytes, static_cast<unsigned long>(part));
    chunkFill += part;
    bytes += part;
    take -= part;
    if (chunkFill == cHashChunkBytes) WriteChunkRecord();
  }
}

void HttpRestartableHandler::ReceiveEnd() {
  if (!dataFile.IsOpen() || !hashFile.IsOpen()) {
    Reset();
    throw HttpRestartableBadContent();
  }
  // Closed before the same file is opened again for the hash and then moved.
  dataFile.Close();
  // A body cut short without a length to tell is still shorter than the range or the size
  // said; it stays for a later resume.
  if ((endKnown && bytesReceived != expectedEnd) || (SizeGiven() && bytesReceived != GivenSize())) {
    hashFile.Close();
    throw HttpRestartableSizeMismatch();
  }
  const ConstData hash = GivenHashValue();
  // The text "null" counts as no hash, like an empty value.
  if (!hash.IsEmpty() && !(hash.Length() == 4 && std::memcmp(hash.Start(), "null", 4) == 0)) {
    FileReadingPath data(dataLocation);
    FileReader reader(data, 0);
    // The data is read again from its start, because chunkSha1 begins anew with every chunk and
    // saw none of the bytes kept from an earlier transfer.
    unsigned char block[cHashChunkBytes];
    Sha1Receiver sha1;
    sha1.Start();
    for (;;) {
      Buffer buffer(block, sizeof block);
      reader.ReadUntilFull(buffer);
      if (buffer.WrittenLength() == 0) break;
      sha1.Receive(reinterpret_cast<const char*>(block), buffer.WrittenLength());
    }
    sha1.ReceiveEnd();
    Sha1Value value;
    sha1.GetSha1Value(value);
    // The length test comes first, so memcmp does not read past a shorter value. The comparison is
    // exact, so the letter case must match too.
    if (hash.Length() != cSha1ValueLength || std::memcmp(hash.Start(), value.Text(), cSha1ValueLength) != 0) {
      hashFile.Close();
      throw HttpRestartableHashMismatch();
    }
  }
  // The move comes before the checksums go. If the process ends in between, NeedToReceive finds
  // the final file and deletes the leftover; the other order could leave unmoved data without its
  // records.
  FileUtilities::ForceMoveFile(dataLocation, finalLocation);
  hashFile.Close();
  FileUtilities::ForceNonexistence(hashLocation);
}

void HttpRestartableHandler::EndOfTransfer() {
  if (FileItem::Exists(finalLocation)) return;
  // A peer that closed before its header ends HttpGet quietly, and no file came.
  if (!headersComplete) throw Http_err_SHORT_RESPONSE();
  // No body arrived, so its start and end are run here. If bytes were announced, ReceiveEnd sees
  // that they are missing and throws.
  if (!bodyStarted) {
    ReceiveStart();
    ReceiveEnd();
    return;
  }
  throw HttpRestartableBadContent();
}

void HttpRestartableHandler::GetStop() {
  if (cancelRequested.load()) throw HttpHandlerCANCEL();
  // exchange uses up the request, so one Pause stops one transfer. Cancel is tested first and wins
  // when both are set.
  if (pauseRequested.exchange(false)) throw HttpHandlerPAUSE();
  const std::atomic<uint8_t>* stop = stopByte.load();
  if (stop != nullptr && stop->load() != 0) throw HttpHandlerKilled();
}

void HttpRestartableHandler::SetContentLengthLog(unsigned long long length) {
  if (lengthLogged || lengthLogLocation.IsEmpty()) return;
  // Set before the write, so a write that fails is not tried again until the next Set.
  lengthLogged = true;
  try {
    FileWritingPath log(lengthLogLocation, FileWritingPath::OpenExistingFileOrNewFile());
    unsigned char word[4];
    WriteBigEndian32(word, length > UINT32_MAX ? cLengthLogTooLong : static_cast<uint32_t>(length));
    // Each file has a four-byte slot by list position: index 3 writes at offset 8. index must be
    // at least 1, or the subtraction wraps.
    FileWriter writer(log, 4 * static_cast<uint64_t>(index - 1));
    writer << ConstData(word, sizeof word);
  } catch (...) {
    // The log is for observers of the folder only; the transfer does not depend on it.
  }
}
