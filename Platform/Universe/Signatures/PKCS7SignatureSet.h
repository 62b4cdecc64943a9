// The detached PKCS #7 signatures found in one signed message, the signers among them
// whose signature verified against the message's digests, and the chains of the signers
// a policy accepted. The set owns the PKCS #7 objects and the accepted chains; each
// signer borrows its certificate and the carried certificates from its object, so the
// signers are forgotten whenever the objects are freed.
#pragma once

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstddef>
#include <vector>

#include "Platform/Universe/OpenSSL/OpenSSLHash.h"
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"

// One verified signer: its certificate and the certificates carried in its signature,
// the untrusted material for building its chain. Both are borrowed from the set.
struct X509Signer {
  X509* certificate = nullptr;
  STACK_OF(X509) * certificates = nullptr;
};

class PKCS7SignaturePolicy;

class PKCS7SignatureSet {
public:
  // More signatures than this in one message are dropped, so a forged message cannot
  // make the set grow without end.
  static constexpr size_t cSignatureCountLimit = 16;  // signatures

  // Revocation lists carried in signatures go to the process's store.
  PKCS7SignatureSet() = default;
  // They go to the given store, which must outlive the set.
  explicit PKCS7SignatureSet(X509RevocationStore& revocations) : revocations(&revocations) {}
  PKCS7SignatureSet(const PKCS7SignatureSet&) = delete;
  PKCS7SignatureSet& operator=(const PKCS7SignatureSet&) = delete;
  ~PKCS7SignatureSet();

  // Forgets the signers and frees the signatures.
  void Clear();
  // Offers the revocation lists a signedData object carries to the revocation store
  // first, so that a list delivered with a message already judges that message's
  // signers; then keeps the object when it is a detached signedData and the set is below
  // its limit, and otherwise frees it.
  void Add(AutoPKCS7 signature);
  // Forgets the signers, then keeps every signer of every kept signature whose
  // signature verifies against the digest of its algorithm (MD5 or SHA-1) in the set.
  // A signer whose algorithm the set did not compute is skipped.
  void VerifySigners(const HashSet& hashes);

  // Forgets the accepted chains, then keeps, in the order of the verified signers, the
  // chain the policy gives for each; a signer the policy refuses (whatever it throws) is
  // skipped.
  void AuthorizeSigners(const PKCS7SignaturePolicy& policy);
  // NoVerifiedSignature when no signer verified, else NoAuthorizedSignature when no chain
  // was accepted.
  void ThrowAuthorizationError() const;

  size_t SignatureCount() const { return signatures.size(); }
  PKCS7* Signature(size_t index) const { return signatures[index].Get(); }
  const std::vector<X509Signer>& Verified() const { return verified; }
  // The accepted chains, each from the signer up to a trusted certificate.
  size_t AuthorizedCount() const { return authorized.size(); }
  STACK_OF(X509) * Authorized(size_t index) const { return authorized[index].Get(); }

protected:
  void ForgetAuthorized() { authorized.clear(); }

private:
  void VerifySignature(PKCS7* signature, const HashSet& hashes);

  std::vector<AutoPKCS7> signatures;
  std::vector<X509Signer> verified;
  std::vector<AutoX509Stack> authorized;
  X509RevocationStore* revocations = nullptr;  // null: the process's store
};
