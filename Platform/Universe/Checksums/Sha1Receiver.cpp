// Streaming SHA-1 through OpenSSL's digest, with the receiver's own state checks.
#include "Platform/Universe/Checksums/Sha1Receiver.h"

#include <openssl/evp.h>

#include <algorithm>
#include <new>

#include "Platform/Universe/Basics/Exceptions.h"

namespace {
// SHA-1 counts the message length in a 64-bit number of bits.
constexpr uint64_t cMaximumLengthInBytes = (uint64_t(1) << 61) - 1;

const char cHexDigits[] = "0123456789abcdef";
}  // namespace

Sha1Receiver::Sha1Receiver()
    : context(EVP_MD_CTX_new()), lengthInBytes(0), corrupted(false), digest{}, started(false), finished(false) {
  if (!context) throw std::bad_alloc();
}

Sha1Receiver::~Sha1Receiver() { EVP_MD_CTX_free(context); }

// Delegating first gives the copy a context of its own and completes construction, so if the
// assignment then throws, the destructor still runs and frees that context.
Sha1Receiver::Sha1Receiver(const Sha1Receiver& other) : Sha1Receiver() { *this = other; }

Sha1Receiver& Sha1Receiver::operator=(const Sha1Receiver& other) {
  if (this == &other) return *this;
  // Only a digest in progress needs its context copied. A finished one is read from the digest
  // bytes, and in the remaining states Receive and ReceiveEnd throw until Start initialises the
  // context again.
  if (other.started && !other.finished && !other.corrupted) {
    if (EVP_MD_CTX_copy_ex(context, other.context) != 1) throw Sha1Error();
  }
  lengthInBytes = other.lengthInBytes;
  corrupted = other.corrupted;
  std::copy(other.digest, other.digest + cSha1DigestSize, digest);
  started = other.started;
  finished = other.finished;
  return *this;
}

void Sha1Receiver::Start() {
  started = true;
  finished = false;
  lengthInBytes = 0;
  corrupted = false;
  // If this fails, started and corrupted are both set, so Receive and ReceiveEnd keep refusing
  // until a later Start succeeds.
  if (EVP_DigestInit_ex(context, EVP_sha1(), nullptr) != 1) {
    corrupted = true;
    throw Sha1Error();
  }
}

void Sha1Receiver::Receive(const char* bytes, unsigned long n) {
  if (!started || finished || corrupted) throw Sha1Error();
  if (n == 0) return;
  if (!bytes) throw Sha1Error();
  // Comparing against the room left cannot wrap, because lengthInBytes never passes the maximum.
  // With the maximum already received the room is 0, so even one more byte is refused.
  if (n > cMaximumLengthInBytes - lengthInBytes) {
    corrupted = true;
    throw Sha1Error();
  }
  if (EVP_DigestUpdate(context, bytes, n) != 1) {
    corrupted = true;
    throw Sha1Error();
  }
  lengthInBytes += n;
}

void Sha1Receiver::ReceiveEnd() {
  if (!started || finished || corrupted) throw Sha1Error();
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context, digest, &length) != 1 || length != cSha1DigestSize) {
    corrupted = true;
    throw Sha1Error();
  }
  // Set only after the digest is complete, so GetSha1Value cannot hand out bytes from a failed
  // final step.
  finished = true;
}

void Sha1Receiver::GetSha1Value(Sha1Value& value) const {
  if (!finished) throw Sha1Error();
  for (unsigned i = 0; i < cSha1DigestSize; ++i) {
    // The high half comes first: a byte 0x3A at i = 1 puts '3' at text[2] and 'a' at text[3].
    value.text[2 * i] = cHexDigits[digest[i] >> 4];
    value.text[2 * i + 1] = cHexDigits[digest[i] & 0x0F];
  }
  value.text[cSha1ValueLength] = 0;
}
