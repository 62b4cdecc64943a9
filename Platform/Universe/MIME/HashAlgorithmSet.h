// HashAlgorithmSet: a set of message digest algorithms as a 32-bit bit set, a plain value.
#pragma once

#include <cstdint>

using HashAlgorithmSet = uint32_t;

constexpr HashAlgorithmSet cHashMD5 = 1;
constexpr HashAlgorithmSet cHashSHA1 = 2;
