// The CRC-32 of ChecksumReceiver over a plain 32-bit register.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t cCalcCRCBlockSize = 32768;          // bytes read from the file per step
constexpr uint32_t cCRCStartRegister = 0xFFFFFFFFu;  // the register starts at all ones

void StartCRC(uint32_t& crc);
void ReceiveCRC(uint32_t& crc, const unsigned char* bytes, size_t n);
void FinalCRC(uint32_t& crc);

// The CRC of a whole file: 1 and the final value when reading ends at end of file; 0 for a
// null path, a file that cannot be opened, or a read error.
int CalcCRC(const char* path, uint32_t& crc);
