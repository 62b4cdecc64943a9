// MastheadHeaderReceiver: the collector of a masthead entity's header fields, as the
// masthead reader hands them over. The base forms keep nothing.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Receivers/DataReceiver.h"

class MastheadHeaderReceiver {
public:
  virtual ~MastheadHeaderReceiver() = default;

  // Forgets every field collected so far: a new (inner) entity begins.
  virtual void Reset() {}
  // The receiver of the value of the field of the given lower-case name; the name lives
  // only during the call.
  virtual DataReceiver& StartField(unsigned long, ConstData) { return DataReceiver::ignore; }
};
