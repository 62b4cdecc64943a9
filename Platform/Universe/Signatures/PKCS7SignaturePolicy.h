// PKCS7SignaturePolicy: accepts a verified signer when its certificate chains, for S/MIME
// signing, up to a certificate the policy trusts, no certificate of the chain is revoked
// by a list of the revocation store, and the chain satisfies the policy's own rule
// (IsCertificateChainAuthorized, true here; derived policies narrow it).
#pragma once

#include <openssl/x509.h>

#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Platform/Universe/Signatures/PKCS7SignatureSet.h"
#include "Platform/Universe/Signatures/SignatureAcceptancePolicy.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"

class PKCS7SignaturePolicy : public virtual SignatureAcceptancePolicy {
public:
  // Trusts nothing yet; revocations come from the process's store.
  PKCS7SignaturePolicy() = default;
  // Revocations come from the given store, which must outlive the policy.
  explicit PKCS7SignaturePolicy(const X509RevocationStore& revocations) : revocations(&revocations) {}
  ~PKCS7SignaturePolicy() override = default;

  // Makes the trusted store on first use (NewX509_STORE_Failed) and adds the certificate
  // (AddToX509_STORE_Failed, for instance when it is there already).
  void AddTrustedCertificate(X509* certificate);
  void ClearTrustedCertificates();
  // Accepts certificates that are not yet or no longer valid; every other verdict stays.
  // It acts on the trusted store, so NoTrustedCertificates before a certificate is added.
  void IgnoreTimeErrors();

  // The policy's own rule over a verified chain, signer first.
  virtual bool IsCertificateChainAuthorized(STACK_OF(X509) * chain) const;
  // The signer's verified chain, up to a trusted certificate. NoTrustedCertificates,
  // X509VerifyError<code> for a chain that does not verify, CertificateRevoked, or the
  // reason of CheckCertificateChainAuthorization.
  virtual AutoX509Stack AuthorizeSigner(const X509Signer& signer) const;
  // CertificateChainIsUnauthorizedForUnknownReason when the rule refuses the chain.
  virtual void CheckCertificateChainAuthorization(STACK_OF(X509) * chain) const;

private:
  const X509RevocationStore& Revocations() const;

  AutoX509_STORE trusted;
  const X509RevocationStore* revocations = nullptr;  // null: the process's store
};
