// MIMEMajorType and MIMEType: media types as small values. A MIMEType is the major type
// times 4096 plus the index of the subtype in its major type's table; the last index of
// each major type stands for an unknown subtype of it. Both are plain values looked up
// from lower-case names through static sorted tables built on first use.
#pragma once

#include <cstdint>

#include "ConstData.h"

class MIMEMajorType {
public:
  enum Value : uint32_t {
    cText = 0,
    cImage = 1,
    cAudio = 2,
    cVideo = 3,
    cApplication = 4,
    cMultipart = 5,
    cMessage = 6,
    cUnknown = 7,
  };

  constexpr MIMEMajorType(Value value = cText) : value(value) {}
  constexpr operator Value() const { return value; }

  // Exact and case-sensitive: callers lower the name first. Unknown names give cUnknown.
  static MIMEMajorType Lookup(ConstData name);

private:
  Value value;
};

class MIMEType {
public:
  static constexpr uint32_t cMajorFactor = 4096;

  constexpr MIMEType() : value(0) {}
  constexpr explicit MIMEType(uint32_t value) : value(value) {}
  constexpr MIMEType(MIMEMajorType major, uint32_t minor) : value(major * cMajorFactor + minor) {}

  constexpr uint32_t Value() const { return value; }
  constexpr MIMEMajorType Major() const {
    return MIMEMajorType(static_cast<MIMEMajorType::Value>(value / cMajorFactor));
  }
  constexpr uint32_t Minor() const { return value % cMajorFactor; }

  // Exact and case-sensitive; a subtype not in the table gives the unknown subtype of the
  // major type, and the unknown major type gives 7 * 4096 whatever the subtype.
  static MIMEType Lookup(MIMEMajorType major, ConstData subtype);
  // Whether every name table is sorted, as the lookups require.
  static bool TablesAreSorted();

  friend constexpr bool operator==(MIMEType a, MIMEType b) { return a.value == b.value; }
  friend constexpr bool operator!=(MIMEType a, MIMEType b) { return a.value != b.value; }

  static const MIMEType cTextPlain;
  static const MIMEType cApplicationPkcs7Signature;
  static const MIMEType cMultipartMixed;
  static const MIMEType cMultipartDigest;
  static const MIMEType cMultipartSigned;
  static const MIMEType cMessageRFC822;
  static const MIMEType cUnknown;

private:
  uint32_t value;
};

inline constexpr MIMEType MIMEType::cTextPlain{MIMEMajorType::cText, 0};
inline constexpr MIMEType MIMEType::cApplicationPkcs7Signature{MIMEMajorType::cApplication, 24};
inline constexpr MIMEType MIMEType::cMultipartMixed{MIMEMajorType::cMultipart, 0};
inline constexpr MIMEType MIMEType::cMultipartDigest{MIMEMajorType::cMultipart, 2};
inline constexpr MIMEType MIMEType::cMultipartSigned{MIMEMajorType::cMultipart, 11};
inline constexpr MIMEType MIMEType::cMessageRFC822{MIMEMajorType::cMessage, 0};
inline constexpr MIMEType MIMEType::cUnknown{MIMEMajorType::cUnknown, 0};
