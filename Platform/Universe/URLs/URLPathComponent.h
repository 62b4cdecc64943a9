// URLPathComponent: one segment of a URL path laid over borrowed text: the name up to the
// first ";" and the parameter text from that ";" (included) to the segment's end.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/URLs/URLEncodedData.h"

class URLPathComponent {
public:
  URLPathComponent() = default;
  explicit URLPathComponent(ConstData segment) : URLPathComponent(segment.Start(), segment.End()) {}
  URLPathComponent(const unsigned char* begin, const unsigned char* end);

  ConstData FullText() const { return ConstData(nameBegin, end); }
  URLEncodedData Name() const { return URLEncodedData(ConstData(nameBegin, nameEnd)); }
  ConstData Parameter() const { return ConstData(parameterBegin, end); }
  const unsigned char* Begin() const { return nameBegin; }
  const unsigned char* End() const { return end; }

  static const URLPathComponent dot;     // "."
  static const URLPathComponent dotDot;  // ".."

private:
  void Scan();

  const unsigned char* nameBegin = nullptr;
  const unsigned char* nameEnd = nullptr;
  const unsigned char* parameterBegin = nullptr;
  const unsigned char* end = nullptr;
};

// Names equal as encoded data (so "%2E" is "."), parameters byte for byte.
bool operator==(const URLPathComponent& a, const URLPathComponent& b);
inline bool operator!=(const URLPathComponent& a, const URLPathComponent& b) { return !(a == b); }
