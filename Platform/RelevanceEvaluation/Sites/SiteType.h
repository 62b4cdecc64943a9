// SiteType: the kind of a site: a remote (ordinary content) site, the master action site,
// or an operator action site with its operator's sequence number and name. Its text form
// is stored in every site data file.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"

class SiteType {
public:
  static constexpr const char* cRemoteSiteText = ">Sorvel Remote Site";
  static constexpr const char* cMasterActionSiteText = ">Master Action Site";
  static constexpr const char* cOperatorActionSiteText = ">Operator Action Site";

  // A remote site.
  SiteType() = default;
  SiteType(bool action, bool operatorSite, unsigned long sequence, const char* operatorName);
  // Parses a text form; anything that is not exactly one of the three forms is a remote
  // site, also an operator form whose sequence number does not fit 32 bits.
  explicit SiteType(const char* text);
  SiteType(const SiteType& other) { *this = other; }
  // Copies the kind, the sequence number and the operator name.
  SiteType& operator=(const SiteType& other);

  // ">Sorvel Remote Site", ">Master Action Site", or ">Operator Action Site:" sequence
  // ":" name; made on first use and kept.
  const Stringy& AsString() const;
  void SetMasterActionType();

  bool IsAction() const { return action; }
  bool IsOperator() const { return operatorSite; }
  bool IsMasterAction() const { return action && !operatorSite; }
  uint32_t GetSequenceNumber() const { return sequence; }
  const Stringy& GetOperatorName() const { return operatorName; }

private:
  bool action = false;
  bool operatorSite = false;
  uint32_t sequence = 0;
  Stringy operatorName;
  mutable Stringy text;
};

// Equal kinds, sequence numbers and operator names (exactly).
bool operator==(const SiteType& a, const SiteType& b);
inline bool operator!=(const SiteType& a, const SiteType& b) { return !(a == b); }
