// HashAlgorithmReceiver: reads a comma-separated list of digest names (a micalg
// parameter, a certificate's hash entry) into a HashAlgorithmSet. Each name is collected
// lower-cased in a fixed array inside the receiver; the target set is borrowed.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/MIME/HashAlgorithmSet.h"
#include "Platform/Universe/Receivers/DataReceiver.h"

class HashAlgorithmReceiver : public DataReceiver {
public:
  // The longest digest name; a longer one throws DataOverflow.
  static constexpr uint32_t cNameCapacity = 20;  // bytes

  HashAlgorithmReceiver();
  HashAlgorithmReceiver(const HashAlgorithmReceiver&) = delete;
  HashAlgorithmReceiver& operator=(const HashAlgorithmReceiver&) = delete;

  DataReceiver& operator()(HashAlgorithmSet& target);

  // Empties the name and the target set.
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

  // The algorithm of one lower-case name; 0 for an unknown or empty name.
  static HashAlgorithmSet Lookup(ConstData name);

private:
  void AddName();

  unsigned char nameBytes[cNameCapacity];
  Buffer name;
  HashAlgorithmSet unbound = 0;
  HashAlgorithmSet* target;
};
