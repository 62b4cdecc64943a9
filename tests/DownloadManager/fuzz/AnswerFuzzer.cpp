// Fuzzes the resumable transfer's handling of an answer from outside, fed as HttpGet
// feeds it: status, length, the header text, then the body in two blocks. It checks
// that:
// - every answer ends either in one of the handler's refusals, with no final file, or in
//   the final file "1" alone (no work files left), holding exactly the bytes received;
// - an accepted file is never longer than the body sent, matches the given size, and
//   matches an announced length when the answer had no content-range.
//
// Input: a status byte (200, 206 or another), a flags byte (bit 0: a Content-Length,
// bits 1-2: how far it lies from the body's length, bit 3: a size, bit 4: a size one
// too many, the rest: where the body splits), the header up to the first NUL, then the
// body.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "DownloadManager/DownloadErrors.h"
#include "DownloadManager/DownloadList.h"
#include "DownloadManager/HttpRestartableHandler.h"
#include "Platform/Universe/HTTP/HttpErrors.h"
#include "tests/TestSupport/FuzzScratch.h"

namespace {

#define Check(condition)                                         \
  do {                                                           \
    if (!(condition)) {                                          \
      std::fprintf(stderr, "check failed: line %d\n", __LINE__); \
      std::abort();                                              \
    }                                                            \
  } while (false)

long long SizeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int status = data[0] % 3 == 0 ? 200 : data[0] % 3 == 1 ? 206 : 100 + data[0];
  const uint8_t flags = data[1];
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t nul = rest.find('\0');
  const std::string header = nul == std::string::npos ? rest : rest.substr(0, nul);
  const std::string body = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
  const bool hasLength = (flags & 1) != 0;
  const unsigned long length = body.size() + ((flags >> 1) & 3) - 1 + (body.empty() ? 1 : 0);
  const bool sizeGiven = (flags & 8) != 0;
  const unsigned long expectedSize = body.size() + ((flags & 16) != 0 ? 1 : 0);
  const size_t split = body.empty() ? 0 : (flags >> 5) % (body.size() + 1);

  const fuzz_scratch::Folder& folder = fuzz_scratch::Folder::Get();
  for (const char* name : {"1", "1_tmp", "1_hash"}) std::remove((folder / name).c_str());
  const std::string sizeText = sizeGiven ? "size:" + std::to_string(expectedSize) : "";
  const DownloadFileInfo info(ConstData("http://127.0.0.1/f"), ConstData(sizeText.c_str()), ConstData(""));
  HttpRestartableHandler handler;
  handler.Set(info, Stringy("http://127.0.0.1/f"), FileLocation(folder.Path().c_str()), 1, 0);
  Check(handler.NeedToReceive());
  bool accepted = false;
  try {
    handler.SetStatusCode(status);
    if (hasLength) handler.SetContentLength(length);
    handler.ProcessResponseHeader(header.c_str());
    handler.SetHeadersComplete();
    if (!body.empty()) {
      handler.ReceiveStart();
      if (split > 0) handler.Receive(body.data(), split);
      if (split < body.size()) handler.Receive(body.data() + split, body.size() - split);
      handler.ReceiveEnd();
    }
    handler.EndOfTransfer();
    accepted = true;
  } catch (const HttpRestartableBadHttpStatus&) {
  } catch (const HttpRestartableSizeMismatch&) {
  } catch (const HttpRestartableBadRangeSpecifier&) {
  } catch (const HttpRestartableBadContent&) {
  } catch (const HttpRestartableHashMismatch&) {
  }
  handler.Reset();
  const long long final = SizeOf(folder / "1");
  if (!accepted) {
    Check(final < 0);
    return 0;
  }
  Check(final >= 0);
  Check(SizeOf(folder / "1_tmp") < 0 && SizeOf(folder / "1_hash") < 0);
  Check(static_cast<unsigned long long>(final) == handler.BytesReceived());
  Check(static_cast<size_t>(final) <= body.size());
  if (sizeGiven) Check(static_cast<unsigned long>(final) == expectedSize);
  if (hasLength && header.find("content-range:") == std::string::npos)
    Check(static_cast<unsigned long>(final) == length);
  return 0;
}
