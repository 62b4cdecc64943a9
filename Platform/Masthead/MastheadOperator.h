// MastheadOperator: one console operator of an action site's operator list, who may
// publish to an operator action site of their own. A plain value.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"

struct MastheadOperator {
  uint32_t sequenceNumber = 0;
  Stringy cn;            // the common name of the operator's certificate
  Stringy type;          // the operator type
  Stringy name;          // the operator name
  bool enabled = false;  // the operator's actions are enabled

  friend bool operator==(const MastheadOperator& a, const MastheadOperator& b) {
    // Byte for byte, so a decoded NUL cannot make two texts equal.
    return a.sequenceNumber == b.sequenceNumber && ConstData(a.cn) == ConstData(b.cn) &&
           ConstData(a.type) == ConstData(b.type) && ConstData(a.name) == ConstData(b.name) && a.enabled == b.enabled;
  }
  friend bool operator!=(const MastheadOperator& a, const MastheadOperator& b) { return !(a == b); }
};
