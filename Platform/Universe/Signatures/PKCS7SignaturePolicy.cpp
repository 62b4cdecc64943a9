/*
 * Judges a verified signer in successive steps: OpenSSL's chain check against the trusted store,
 * the revocation lists, then the virtual rule. Passing them all returns the chain, and failing one
 * throws. The first added certificate creates the store, so certificates must be added before time
 * errors are relaxed or a signer is judged.
 */
#include "Platform/Universe/Signatures/PKCS7SignaturePolicy.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "Platform/Universe/OpenSSL/OpenSSLErrors.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"
#include "Platform/Universe/Signatures/X509VerifyErrors.h"

namespace {

// OpenSSL calls this with its verdict during verification. Returning 1 for a time error lets the
// check go on; other failures keep their 0.
int AcceptTimeErrors(int ok, X509_STORE_CTX* context) {
  if (ok) return ok;
  const int error = X509_STORE_CTX_get_error(context);
  if (error == X509_V_ERR_CERT_NOT_YET_VALID || error == X509_V_ERR_CERT_HAS_EXPIRED) return 1;
  return ok;
}

}  // namespace

void PKCS7SignaturePolicy::AddTrustedCertificate(X509* certificate) {
  if (trusted.IsEmpty()) trusted = NewX509_STORE();
  AddToX509_STORE(trusted, certificate);
}

// The verify callback goes with the store, so IgnoreTimeErrors has to be called again once new
// certificates are added.
void PKCS7SignaturePolicy::ClearTrustedCertificates() { trusted.Reset(); }

void PKCS7SignaturePolicy::IgnoreTimeErrors() {
  if (trusted.IsEmpty()) throw NoTrustedCertificates();
  X509_STORE_set_verify_cb(trusted, AcceptTimeErrors);
}

bool PKCS7SignaturePolicy::IsCertificateChainAuthorized(STACK_OF(X509) *) const { return true; }

void PKCS7SignaturePolicy::CheckCertificateChainAuthorization(STACK_OF(X509) * chain) const {
  if (!IsCertificateChainAuthorized(chain)) throw CertificateChainIsUnauthorizedForUnknownReason();
}

AutoX509Stack PKCS7SignaturePolicy::AuthorizeSigner(const X509Signer& signer) const {
  if (trusted.IsEmpty()) throw NoTrustedCertificates();
  AutoX509_STORE_CTX context(trusted, signer.certificate, signer.certificates);
  X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SMIME_SIGN);
  try {
    VerifyCertificates(*context.Get());
  } catch (...) {
    // The reasons queued by a failed check concern this signer only.
    ERR_clear_error();
    throw;
  }
  // A copy holding its own references, so the chain outlives the context.
  AutoX509Stack chain(X509_STORE_CTX_get1_chain(context));
  // Only a failed allocation leaves a verified context without its chain.
  if (chain.IsEmpty()) throw NewX509_STORE_CTX_Failed();
  CheckRevocation(chain, Revocations());
  CheckCertificateChainAuthorization(chain);
  return chain;
}

const X509RevocationStore& PKCS7SignaturePolicy::Revocations() const {
  return revocations ? *revocations : X509RevocationStore::The();
}
