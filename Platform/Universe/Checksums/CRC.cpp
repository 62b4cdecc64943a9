// CRC-32/BZIP2: long runs fold by carry-less multiplication where the processor has it,
// everything else goes through the tables sliced by eight.
#include "Platform/Universe/Checksums/CRC.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "Platform/Universe/Basics/ByteOrder.h"
#include "Platform/Universe/Basics/RetrySystemCalls.h"
#include "Platform/Universe/Basics/UniqueHandles.h"
#include "Platform/Universe/Checksums/CRCFolding.h"
#include "Platform/Universe/Checksums/CRCTable.h"

void StartCRC(uint32_t& crc) { crc = cCRCStartRegister; }

void ReceiveCRC(uint32_t& crc, const unsigned char* bytes, size_t n) {
  // Both paths turn the same register and bytes into the same new register, so a message may be
  // split between them at any point.
  crc = n >= CRCFolding::cMinLength && CRCFolding::Available() ? CRCFolding::Fold(crc, bytes, n)
                                                               : CRCTable::Fold(crc, bytes, n);
}

// With no bytes received the register is still all ones, so the CRC of an empty file is 0.
void FinalCRC(uint32_t& crc) { crc = ~crc; }

int CalcCRC(const char* path, uint32_t& crc) {
  if (!path) return 0;
  UniqueFd fd(RETRY_open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  static_assert(cCalcCRCBlockSize <= 65536, "the block lives on the stack");
  unsigned char block[cCalcCRCBlockSize];
  uint32_t sum;
  StartCRC(sum);
  int result = 1;
  for (;;) {
    ssize_t got = ::read(fd.Get(), block, sizeof block);
    // An interrupted read took no bytes, so it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result = 0;
      break;
    }
    if (got == 0) break;
    // A read may return fewer bytes than the block holds; the register carries over, so the split
    // does not affect the sum.
    ReceiveCRC(sum, block, static_cast<size_t>(got));
  }
  // The caller's crc is written only on success and keeps its value after a read error.
  if (result) {
    FinalCRC(sum);
    crc = sum;
  }
  return result;
}
