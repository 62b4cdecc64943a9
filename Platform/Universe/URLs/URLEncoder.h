// URLEncoder: a DataFilter that percent-encodes every byte outside its character class as
// "%" and two lower-case hex digits. It stops when the output is full and resumes on the
// next call, also in the middle of an escape. It borrows its ByteSet. The eleven RFC 2396
// character classes are static sets of this class.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Basics/ByteSet.h"
#include "Platform/Universe/Basics/DataFilter.h"

class URLEncoder : public DataFilter {
public:
  explicit URLEncoder(const ByteSet& set) : set(&set) {}

  using DataFilter::operator();
  void operator()(ConstBuffer& in, Buffer& out) override;
  // Writes the hex digits still pending while there is room.
  void Flush(Buffer& out);
  bool IsFlushed() const { return pendingHexDigits == 0; }

  // The data's length plus 2 for every byte outside the set.
  static uint32_t EncodedLength(ConstData data, const ByteSet& set);
  // Every byte is in the set or is "%" (what follows a "%" is not examined).
  static bool IsEncoded(ConstData data, const ByteSet& set);

  // The RFC 2396 classes; each holds the letters and digits besides what is listed.
  static const ByteSet& Unreserved();    // - _ . ! ~ * ' ( )
  static const ByteSet& PChar();         // unreserved : @ & = + $ ,
  static const ByteSet& PCharNoColon();  // unreserved @ & = + $ ,
  static const ByteSet& UricNoSlash();   // unreserved ; ? : @ & = + $ ,
  static const ByteSet& Uric();          // unreserved ; / ? : @ & = + $ ,
  static const ByteSet& Regname();       // unreserved $ , ; : @ & = +
  static const ByteSet& UserInfo();      // unreserved ; : & = + $ ,
  static const ByteSet& RelSegment();    // unreserved ; @ & = + $ ,
  static const ByteSet& RelPChar();      // unreserved @ & = + $ ,
  // For text already encoded: its escapes pass unchanged while any ":" is encoded.
  static const ByteSet& RelSegmentPlusPercent();  // RelSegment and %
  static const ByteSet& RelPCharPlusPercent();    // RelPChar and %

private:
  const ByteSet* set;
  unsigned char byte = 0;         // the byte being escaped
  unsigned pendingHexDigits = 0;  // 0, 1 or 2 digits of it still to write
};
