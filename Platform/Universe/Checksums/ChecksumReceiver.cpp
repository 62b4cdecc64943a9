// The CRC object and its adapters.
#include "Platform/Universe/Checksums/ChecksumReceiver.h"

#include "Platform/Universe/Checksums/CRC.h"

void ChecksumReceiver::Receive(ConstData data) { ReceiveCRC(crc, data.Start(), data.Length()); }

const uint32_t& ChecksumReceiver::GetSum() {
  // While finished is false, crc holds the running register; afterwards it holds the complemented
  // sum, which a second complement would turn back into the register.
  if (!finished) {
    crc = ~crc;
    finished = true;
  }
  return crc;
}

void ChecksumLineReceiver::ReceiveLineBreak(Range<unsigned long>) {
  static const unsigned char lf = 0x0A;
  checksum->Receive(ConstData(&lf, &lf + 1));
}
