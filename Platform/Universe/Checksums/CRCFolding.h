// CRC-32/BZIP2 folded with carry-less multiplication on x86-64 processors that have it,
// chosen at run time so the same binary still runs everywhere. The bytes are borrowed for
// the call. Internal to the checksums: callers go through ReceiveCRC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace CRCFolding {
// Below this many bytes the tables are as fast, so ReceiveCRC does not switch.
constexpr size_t cMinLength = 64;  // bytes

// True when the processor has carry-less multiplication and SSE4.1; always false off x86-64.
bool Available();

// The register after folding n bytes into crc, identical to CRCTable::Fold for every input.
// Requires Available(). Any length and alignment: the unaligned head, the tail under 16
// bytes and runs too short to fold go through the tables.
uint32_t Fold(uint32_t crc, const unsigned char* bytes, size_t n);
}  // namespace CRCFolding
