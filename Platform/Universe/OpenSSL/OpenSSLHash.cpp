/*
 * Computes digests by writing a stream through an OpenSSL digest BIO that ends in a null BIO.
 * HashSet connects the digests its set asks for to one tee, and EVPInitializer supplies their
 * algorithms. A digest must be chosen before Start, which builds the chain; reading Value finishes
 * the digest.
 */
#include "Platform/Universe/OpenSSL/OpenSSLHash.h"

#include <cstring>

#include "Platform/Universe/OpenSSL/OpenSSLErrors.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"

OpenSSLHashValue::OpenSSLHashValue(ConstData digest) {
  if (digest.Length() > cCapacity) return;
  if (!digest.IsEmpty()) std::memcpy(bytes, digest.Start(), digest.Length());
  length = static_cast<uint32_t>(digest.Length());
}

OpenSSLHashValue::OpenSSLHashValue(BIO* digestBio) {
  if (!digestBio) return;
  // On a digest BIO, BIO_gets returns the raw digest, not a text line: 16 bytes for MD5, 20 for
  // SHA-1.
  int got = BIO_gets(digestBio, reinterpret_cast<char*>(bytes), static_cast<int>(cCapacity));
  if (got > 0 && static_cast<uint32_t>(got) <= cCapacity) length = static_cast<uint32_t>(got);
}

bool operator==(const OpenSSLHashValue& a, const OpenSSLHashValue& b) {
  return a.Length() != 0 && a.Bytes() == b.Bytes();
}

AutoBIO NewDigestBIO(const EVP_MD* digest) {
  AutoBIO bio = NewBIO(BIO_f_md());
  if (BIO_set_md(bio.Get(), digest) < 1) throw NewDigestBIOFailed();
  return bio;
}

DataReceiver& OpenSSLHash::operator()(const EVP_MD* newDigest) {
  digest = newDigest;
  return *this;
}

void OpenSSLHash::Start() {
  AutoBIODeque chain(NewDigestBIO(digest));
  chain.PushBack(NewBIO(BIO_s_null()));
  // Replaces the old chain only once the new one is complete, so a throw above leaves the old one
  // in place.
  bio = std::move(chain);
}

// Before the first Start there is no chain, and both write and flush nothing.
void OpenSSLHash::Receive(ConstData data) { bio.Get() << data; }

void OpenSSLHash::ReceiveEnd() { FlushBIO(bio.Get()); }

const EVPInitializer& EVPInitializer::The() {
  // A function-local object: its destructor is registered to run at exit.
  static const EVPInitializer instance;
  return instance;
}

EVPInitializer::~EVPInitializer() { EVP_cleanup(); }

const EVP_MD* EVPInitializer::MD5() const {
  if (!md5) {
    if (EVP_add_digest(EVP_md5()) != 1) throw EVP_add_digest_Failed();
    // Set only after registration succeeds, so a failed request is tried again next time.
    md5 = EVP_md5();
  }
  return md5;
}

const EVP_MD* EVPInitializer::SHA1() const {
  if (!sha1) {
    if (EVP_add_digest(EVP_sha1()) != 1) throw EVP_add_digest_Failed();
    sha1 = EVP_sha1();
  }
  return sha1;
}

DataReceiver& HashSet::operator()(HashAlgorithmSet set) {
  algorithms = set;
  // Both slots are set on each call, so a digest from an earlier set does not stay connected.
  tee.Set(0, (set & cHashMD5) ? md5(EVPInitializer::The().MD5()) : DataReceiver::ignore);
  tee.Set(1, (set & cHashSHA1) ? sha1(EVPInitializer::The().SHA1()) : DataReceiver::ignore);
  return tee;
}
