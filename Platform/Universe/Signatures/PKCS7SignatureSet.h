// The detached PKCS #7 signatures found in one signed message and the signers among them
// whose signature verified against the message's digests. The set owns the PKCS #7
// objects; each signer borrows its certificate and the carried certificates from its
// object, so the signers are forgotten whenever the objects are freed.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstddef>
#include <vector>

#include "Platform/Universe/OpenSSL/OpenSSLHash.h"
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"

// One verified signer: its certificate and the certificates carried in its signature,
// the untrusted material for building its chain. Both are borrowed from the set.
struct X509Signer {
  X509* certificate = nullptr;
  STACK_OF(X509) * certificates = nullptr;
};

class PKCS7SignatureSet {
public:
  // More signatures than this in one message are dropped, so a forged message cannot
  // make the set grow without end.
  static constexpr size_t cSignatureCountLimit = 16;  // signatures

  PKCS7SignatureSet() = default;
  PKCS7SignatureSet(const PKCS7SignatureSet&) = delete;
  PKCS7SignatureSet& operator=(const PKCS7SignatureSet&) = delete;
  ~PKCS7SignatureSet();

  // Forgets the signers and frees the signatures.
  void Clear();
  // Keeps the object when it is a detached signedData and the set is below its limit;
  // otherwise frees it. Revocation lists carried in it are not looked at here.
  void Add(AutoPKCS7 signature);
  // Forgets the signers, then keeps every signer of every kept signature whose
  // signature verifies against the digest of its algorithm (MD5 or SHA-1) in the set.
  // A signer whose algorithm the set did not compute is skipped.
  void VerifySigners(const HashSet& hashes);

  size_t SignatureCount() const { return signatures.size(); }
  PKCS7* Signature(size_t index) const { return signatures[index].Get(); }
  const std::vector<X509Signer>& Verified() const { return verified; }

private:
  void VerifySignature(PKCS7* signature, const HashSet& hashes);

  std::vector<AutoPKCS7> signatures;
  std::vector<X509Signer> verified;
};
