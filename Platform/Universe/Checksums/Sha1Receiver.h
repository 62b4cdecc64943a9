// Sha1Receiver: streaming SHA-1 (RFC 3174) giving the digest as 40 lower-case hexadecimal
// characters. It goes idle, started (Start), finished (ReceiveEnd); Start may be called
// again at any time. Misuse and digest errors throw Sha1Error. Owns its digest context.
#pragma once

#include <cstdint>

#include "ConstData.h"

constexpr unsigned cSha1DigestSize = 20;   // bytes
constexpr unsigned cSha1ValueLength = 40;  // hexadecimal characters

// The 40 lower-case hexadecimal characters of a digest, NUL-terminated.
struct Sha1Value {
  char text[cSha1ValueLength + 1] = {};
  operator ConstData() const { return ConstData(text, cSha1ValueLength); }
  const char* Text() const { return text; }
};

struct evp_md_ctx_st;

class Sha1Receiver {
public:
  Sha1Receiver();
  ~Sha1Receiver();
  Sha1Receiver(const Sha1Receiver& other);
  Sha1Receiver& operator=(const Sha1Receiver& other);

  // Marks started and not finished and resets the digest.
  void Start();
  // Requires started and not finished. A null pointer is refused unless n is 0.
  void Receive(const char* bytes, unsigned long n);
  // Requires started and not finished; computes the digest and marks finished.
  void ReceiveEnd();
  // Requires finished.
  void GetSha1Value(Sha1Value& value) const;

private:
  evp_md_ctx_st* context;
  uint64_t lengthInBytes;  // the message length; SHA-1 allows at most 2^64 - 1 bits
  bool corrupted;
  unsigned char digest[cSha1DigestSize];
  bool started;
  bool finished;
};
