// Any bytes as a one-text download record, and as three texts split at the first two NUL
// bytes. Every field comes out stripped, a hash value is never "null", a three-text size
// never comes from a text outside "size:", and a list copy holds the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DownloadManager/DownloadList.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void CheckStripped(const Stringy& field) {
  const unsigned long n = field.GetLength();
  if (n == 0) return;
  Check(!IsWhite(field[0]) && !IsWhite(field[n - 1]));
}

void CheckRecord(const DownloadFileInfo& file) {
  CheckStripped(file.GetUrl());
  CheckStripped(file.GetHashType());
  CheckStripped(file.GetHashValue());
  CheckStripped(file.GetSize());
  Check(!(file.GetHashValue() == "null"));
  (void)file.GetSizeValue();
}

bool SameRecord(const DownloadFileInfo& a, const DownloadFileInfo& b) {
  return a.GetUrl() == b.GetUrl() && a.GetHashType() == b.GetHashType() && a.GetHashValue() == b.GetHashValue() &&
         a.GetSize() == b.GetSize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ConstData whole(data, size);
  DownloadList list;
  list.Add(whole);
  CheckRecord(list.GetDownloadFileInfo(0));
  // The one-text form has a URL only when a second comma came.
  const void* firstComma = memchr(data, ',', size);
  if (!firstComma) Check(list.GetDownloadFileInfo(0).GetSize().GetLength() == 0);

  const uint8_t* end = data + size;
  const uint8_t* cut1 = static_cast<const uint8_t*>(memchr(data, 0, size));
  const uint8_t* cut2 = cut1 ? static_cast<const uint8_t*>(memchr(cut1 + 1, 0, end - cut1 - 1)) : nullptr;
  if (cut1 && cut2) {
    const ConstData url(data, cut1), sizeText(cut1 + 1, cut2), hash(cut2 + 1, end);
    list.Add(url, sizeText, hash);
    const DownloadFileInfo& file = list.GetDownloadFileInfo(1);
    CheckRecord(file);
    if (!sizeText.StartsWith(ConstData("size:"))) Check(file.GetSize().GetLength() == 0);
  }

  const DownloadList copy(list);
  Check(copy.GetCount() == list.GetCount());
  for (unsigned long i = 0; i < list.GetCount(); ++i)
    Check(SameRecord(copy.GetDownloadFileInfo(i), list.GetDownloadFileInfo(i)));
  return 0;
}
