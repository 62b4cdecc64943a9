// Message digests over OpenSSL's digest BIOs. The signature check hands the BIOs
// themselves to OpenSSL, which is why the digests live in BIOs rather than in plain
// digest contexts.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

#include "ConstData.h"
#include "Platform/Universe/MIME/HashAlgorithmSet.h"
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Receivers/DataTee.h"

// A finished digest: up to cCapacity bytes; length 0 means no value.
class OpenSSLHashValue {
public:
  static constexpr uint32_t cCapacity = 36;  // bytes

  OpenSSLHashValue() = default;
  // A longer input gives the empty value.
  explicit OpenSSLHashValue(ConstData digest);
  // Finishes the digest of a digest BIO and takes its bytes; empty when that fails.
  explicit OpenSSLHashValue(BIO* digestBio);

  ConstData Bytes() const { return ConstData(bytes, length); }
  uint32_t Length() const { return length; }

private:
  unsigned char bytes[cCapacity] = {};
  uint32_t length = 0;
};

// Both have a length and the same bytes: an empty value equals nothing, not itself.
bool operator==(const OpenSSLHashValue& a, const OpenSSLHashValue& b);
inline bool operator!=(const OpenSSLHashValue& a, const OpenSSLHashValue& b) { return !(a == b); }

// One digest of a stream, computed by a digest BIO in front of a null sink.
class OpenSSLHash : public DataReceiver {
public:
  OpenSSLHash() = default;
  OpenSSLHash(const OpenSSLHash&) = delete;
  OpenSSLHash& operator=(const OpenSSLHash&) = delete;

  // Chooses the digest the next Start computes.
  DataReceiver& operator()(const EVP_MD* digest);

  // A new chain for the digest, the old one freed (NewBIOFailed, NewDigestBIOFailed).
  void Start() override;
  // BIOWriteFailed; nothing for empty data or before the first Start.
  void Receive(ConstData data) override;
  // Flushes the chain (FlushBIOFailed); the digest stays open in the BIO.
  void ReceiveEnd() override;

  // The digest BIO at the head of the chain; null before the first Start.
  BIO* Bio() const { return bio.Get(); }
  // Finishes the digest: read it only after every use of Bio(). Empty before Start.
  OpenSSLHashValue Value() const { return OpenSSLHashValue(bio.Get()); }

private:
  const EVP_MD* digest = nullptr;
  AutoBIODeque bio;
};

// A digest BIO for the algorithm (NewBIOFailed, NewDigestBIOFailed).
AutoBIO NewDigestBIO(const EVP_MD* digest);

// The process's registration of the two digest algorithms with OpenSSL. Its creation
// and first registrations are not guarded against two threads: the digest users all
// run on the main thread.
class EVPInitializer {
public:
  // Made on first use, destroyed at process exit.
  static const EVPInitializer& The();
  ~EVPInitializer();
  EVPInitializer(const EVPInitializer&) = delete;
  EVPInitializer& operator=(const EVPInitializer&) = delete;

  // Registered with EVP_add_digest on the first request (EVP_add_digest_Failed).
  const EVP_MD* MD5() const;
  const EVP_MD* SHA1() const;

private:
  EVPInitializer() = default;

  mutable const EVP_MD* md5 = nullptr;
  mutable const EVP_MD* sha1 = nullptr;
};

// The MD5 and SHA-1 digests of one stream at once, each only when the set asks for it.
class HashSet {
public:
  HashSet() = default;
  HashSet(const HashSet&) = delete;
  HashSet& operator=(const HashSet&) = delete;

  // Keeps the set and gives the receiver to stream the data into.
  DataReceiver& operator()(HashAlgorithmSet set);

  // The digest when its bit is set, otherwise null.
  const OpenSSLHash* MD5() const { return (algorithms & cHashMD5) ? &md5 : nullptr; }
  const OpenSSLHash* SHA1() const { return (algorithms & cHashSHA1) ? &sha1 : nullptr; }

private:
  OpenSSLHash md5;
  OpenSSLHash sha1;
  DataTee2 tee;
  HashAlgorithmSet algorithms = 0;
};
