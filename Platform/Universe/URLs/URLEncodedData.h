// URLEncodedData: a borrowed byte range known to hold percent-encoded URL text. Two of
// them compare after decoding, so "%7Euser" equals "~user"; letters keep their case.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Basics/ByteSet.h"

class URLEncodedData {
public:
  URLEncodedData() = default;
  explicit URLEncodedData(ConstData text) : text(text) {}

  ConstData EncodedText() const { return text; }
  // URLEncoder::IsEncoded on the text.
  bool IsEncodedIn(const ByteSet& set) const;

private:
  ConstData text;
};

bool operator==(const URLEncodedData& a, const URLEncodedData& b);
inline bool operator!=(const URLEncodedData& a, const URLEncodedData& b) { return !(a == b); }
