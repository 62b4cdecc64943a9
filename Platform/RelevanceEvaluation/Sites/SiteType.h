// SiteType: the kind of a site, a remote (content) site, the master action site, or an
// operator action site with its operator's sequence number and name, and its stored
// text form. A plain value; the text form is computed on first use and kept.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"

class SiteType {
public:
  static constexpr const char* cRemoteText = ">Sorvel Remote Site";
  static constexpr const char* cMasterActionText = ">Master Action Site";
  static constexpr const char* cOperatorActionText = ">Operator Action Site";

  SiteType() = default;
  SiteType(bool action, bool isOperator, unsigned long sequence, const char* operatorName);
  // Reads a text form; anything that is not exactly one of the three forms is a remote
  // site, and so is a sequence number beyond 32 bits.
  explicit SiteType(const char* text);
  SiteType(const SiteType& other) { *this = other; }
  // Copies the kind, the sequence number and the operator name.
  SiteType& operator=(const SiteType& other);

  // ">Sorvel Remote Site", ">Master Action Site" or ">Operator Action Site:12:name".
  const Stringy& AsString() const;
  void SetMasterActionType();

  bool IsAction() const { return action; }
  bool IsOperator() const { return isOperator; }
  uint32_t GetSequenceNumber() const { return sequence; }
  const Stringy& GetOperatorName() const { return operatorName; }

private:
  bool action = false;
  bool isOperator = false;
  uint32_t sequence = 0;
  Stringy operatorName;
  mutable Stringy text;  // empty until asked for
};

// The same kind, sequence number and operator name (compared exactly).
bool operator==(const SiteType& a, const SiteType& b);
inline bool operator!=(const SiteType& a, const SiteType& b) { return !(a == b); }
