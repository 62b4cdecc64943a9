// CRC-32 with polynomial 0x04C11DB7, most significant bit first, started at all ones and
// complemented at the end (the CRC-32/BZIP2 parameters; "123456789" gives 0xFC891918).
// ChecksumReceiver holds one running sum; its data and line adapters borrow it.
#pragma once

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/Checksums/CRC.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/LineReceiver.h"

class ChecksumReceiver {
public:
  ChecksumReceiver() { Reset(); }
  virtual ~ChecksumReceiver() = default;

  // Register all ones, not finished.
  void Reset() {
    crc = cCRCStartRegister;
    finished = false;
  }
  virtual void Receive(ConstData data);
  // The first call after a reset complements the register; later calls return the same.
  const uint32_t& GetSum();

private:
  uint32_t crc;
  bool finished;
};

// Passes every byte range to the checksum.
class ChecksumDataReceiver : public DataReceiver {
public:
  explicit ChecksumDataReceiver(ChecksumReceiver& checksum) : checksum(&checksum) {}
  void Receive(ConstData data) override { checksum->Receive(data); }

private:
  ChecksumReceiver* checksum;
};

// Passes each line's bytes and a single LF for every line break, whatever the break was,
// so the sum of a text does not depend on its line-break convention.
class ChecksumLineReceiver : public LineReceiver {
public:
  explicit ChecksumLineReceiver(ChecksumReceiver& checksum) : checksum(&checksum) {}
  void Receive(ConstData data) override { checksum->Receive(data); }
  void ReceiveLineBreak(Range<unsigned long>) override;

private:
  ChecksumReceiver* checksum;
};
