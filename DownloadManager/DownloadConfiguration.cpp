/*
 * Yields the URLs to try for one file, one per call, with sourceCursor keeping the place between
 * calls. The caller asks again after a failed source until false comes back, and must call
 * ResetSourceList before the next file.
 */
#include "DownloadManager/DownloadConfiguration.h"

std::atomic<bool> DownloadConfiguration::useUrlMoniker{false};

void DownloadConfiguration::SetMirrorUrl(const Stringy& url, unsigned long id) {
  relayUrl = url;
  actionId = static_cast<uint32_t>(id);
  singleSource = true;
}

Stringy DownloadConfiguration::ByIndex(unsigned long index) const {
  Stringy url = relayUrl;
  url += "/";
  url += Stringy(static_cast<unsigned long>(actionId));
  url += "/";
  url += Stringy(index);
  return url;
}

bool DownloadConfiguration::GetNextSource(Stringy& url, unsigned long index, const DownloadFileInfo& file,
                                          const Stringy& hashValue, const Stringy& hashType) {
  const bool haveRelay = relayUrl.GetLength() != 0;
  if (singleSource) {
    // This mode only tells zero from non-zero: the first call uses up the single source.
    if (sourceCursor != 0) return false;
    sourceCursor = 1;
    url = haveRelay ? ByIndex(index) : file.GetUrl();
    return true;
  }
  if (sourceCursor == cByHash) {
    // The cursor moves on before the conditions are tested, so a source that does not apply falls
    // through to the next within the same call and is not offered again.
    sourceCursor = cByIndex;
    if (haveRelay && checkHash && hashValue.GetLength() != 0 && !hashValue.EqualIgnoringCase(Stringy("null"))) {
      url = relayUrl;
      url += "/";
      url += hashType;
      url += "/";
      url += hashValue;
      return true;
    }
  }
  if (sourceCursor == cByIndex) {
    sourceCursor = cOwnUrl;
    if (haveRelay) {
      url = ByIndex(index);
      return true;
    }
  }
  if (sourceCursor == cOwnUrl) {
    sourceCursor = cExhausted;
    if (direct) {
      url = file.GetUrl();
      return true;
    }
  }
  return false;
}
