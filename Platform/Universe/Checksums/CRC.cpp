// CRC-32/BZIP2, table-driven and sliced by eight: one table per byte position, so eight
// bytes are folded with eight independent lookups.
#include "Platform/Universe/Checksums/CRC.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Checksums/CRCTable.h"

void StartCRC(uint32_t& crc) { crc = 0xFFFFFFFFu; }

void ReceiveCRC(uint32_t& crc, const unsigned char* bytes, size_t n) { crc = CRCTable::Fold(crc, bytes, n); }

void FinalCRC(uint32_t& crc) { crc = ~crc; }

int CalcCRC(const char* path, uint32_t& crc) {
  if (!path)
    return 0;
  int fd;
  do
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return 0;
  static_assert(cCalcCRCBlockSize <= 65536, "the block lives on the stack");
  unsigned char block[cCalcCRCBlockSize];
  uint32_t sum;
  StartCRC(sum);
  int result = 1;
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      result = 0;
      break;
    }
    if (got == 0)
      break;
    ReceiveCRC(sum, block, static_cast<size_t>(got));
  }
  ::close(fd);
  if (result) {
    FinalCRC(sum);
    crc = sum;
  }
  return result;
}
