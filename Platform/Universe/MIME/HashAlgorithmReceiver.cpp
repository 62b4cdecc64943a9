/*
 * Gathers one name at a time up to a comma or the end and merges its bit into the bound set;
 * before a set is bound, results go to the object's own unbound member.
 */
#include "Platform/Universe/MIME/HashAlgorithmReceiver.h"

#include "Platform/Universe/Basics/Ascii.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "TokenTable.h"

namespace {

// Kept in byte order of the names, as the table's search needs.
const TokenTableAssociation<HashAlgorithmSet> cDigestNames[] = {
    {"md5", cHashMD5},   {"pgp-md5", cHashMD5}, {"pgp-sha1", cHashSHA1}, {"rsa-md5", cHashMD5}, {"rsa-sha1", cHashSHA1},
    {"sha1", cHashSHA1}, {nullptr, 0},
};

}  // namespace

HashAlgorithmReceiver::HashAlgorithmReceiver() : name(nameBytes, cNameCapacity), target(&unbound) {}

DataReceiver& HashAlgorithmReceiver::operator()(HashAlgorithmSet& newTarget) {
  target = &newTarget;
  return *this;
}

HashAlgorithmSet HashAlgorithmReceiver::Lookup(ConstData digestName) {
  static const TokenTable<HashAlgorithmSet> table(cDigestNames);
  return table[digestName];
}

void HashAlgorithmReceiver::Start() {
  name.Reset();
  *target = 0;
}

void HashAlgorithmReceiver::Receive(ConstData data) {
  for (const unsigned char* p = data.Start(); p != data.End(); ++p) {
    if (*p == ',') {
      AddName();
    } else if (*p > ' ') {
      // Twenty bytes fit; the twenty-first throws.
      if (name.IsFull()) throw DataOverflow();
      name.Put(Ascii::lowercaseTable[*p]);
    }
  }
}

void HashAlgorithmReceiver::ReceiveEnd() { AddName(); }

// An empty name adds 0, so "md5,,sha1" gives 1 | 2 = 3.
void HashAlgorithmReceiver::AddName() {
  *target |= Lookup(name.Written());
  name.Reset();
}
