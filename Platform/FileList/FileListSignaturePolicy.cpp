/*
 * Decides whether a signer's certificate chain may sign a file list by comparing it with the
 * chains in the key set. The registrar and the owner must both match within one key chain; a
 * fourth certificate below the owner may then face the administrator test. SetKeys has to run
 * first, and its set must stay alive until ClearKeys or the next SetKeys, because only a pointer
 * is kept. Without a set, every chain is refused.
 */
#include "Platform/FileList/FileListSignaturePolicy.h"

#include <openssl/evp.h>

#include "Platform/Universe/OpenSSL/CertificateFields.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"

namespace {

// A different certificate with the same first common name also matches, so a reissued registrar
// certificate does not invalidate the key set.
bool SimilarRegistrars(X509* a, X509* b) {
  if (X509_cmp(a, b) == 0) return true;
  return FirstCommonName(a) == FirstCommonName(b);
}

bool SamePublicKey(X509* a, X509* b) {
  EVP_PKEY* ka = X509_get0_pubkey(a);
  EVP_PKEY* kb = X509_get0_pubkey(b);
  // EVP_PKEY_eq also returns negative values, for keys of different types for example, so only 1
  // counts as equal.
  return ka != nullptr && kb != nullptr && EVP_PKEY_eq(ka, kb) == 1;
}

bool SimilarOwners(X509* a, X509* b) {
  if (X509_cmp(a, b) == 0) return true;
  // The whole serials: SerialNumber reads every serial it cannot hold as 0, so two
  // owners of long serials would look alike by it.
  return SerialNumbersAreEqual(a, b) && SamePublicKey(a, b) && GatherURL(a) == GatherURL(b);
}

}  // namespace

FileListSignaturePolicy::FileListSignaturePolicy(bool requireAdministrator, unsigned long serial, bool allowSerial)
    : requireAdministrator(requireAdministrator),
      allowSerial(requireAdministrator && allowSerial),
      allowedSerial(requireAdministrator ? static_cast<uint32_t>(serial) : 0) {}

void FileListSignaturePolicy::SetKeys(const SignatureSet& keys) {
  // Certificates of an earlier set would otherwise stay trusted beside the new ones.
  ClearTrustedCertificates();
  keySet = &keys;
  for (size_t i = 0; i < keys.AuthorizedCount(); ++i) {
    STACK_OF(X509)* chain = keys.Authorized(i);
    if (chain == nullptr) continue;
    for (X509* certificate : {RootCertificate(chain), RegistrarCertificate(chain), OwnerCertificate(chain)}) {
      if (certificate == nullptr) continue;
      try {
        AddTrustedCertificate(certificate);
      } catch (...) {
        // Already trusted through another chain of the set.
      }
    }
  }
  try {
    IgnoreTimeErrors();
  } catch (...) {
    // No certificate to trust: every chain is refused anyway.
  }
}

void FileListSignaturePolicy::ClearKeys() {
  keySet = nullptr;
  ClearTrustedCertificates();
}

bool FileListSignaturePolicy::IsCertificateChainAuthorized(STACK_OF(X509) * chain) const {
  if (keySet == nullptr || chain == nullptr) return false;
  const int length = sk_X509_num(chain);
  // Three certificates mean that the owner signed; four mean that a certificate issued below the
  // owner did.
  if (length != 3 && length != 4) return false;
  X509* registrar = RegistrarCertificate(chain);
  X509* owner = OwnerCertificate(chain);
  if (registrar == nullptr || owner == nullptr) return false;
  bool matched = false;
  for (size_t i = 0; i < keySet->AuthorizedCount() && !matched; ++i) {
    STACK_OF(X509)* key = keySet->Authorized(i);
    if (key == nullptr || sk_X509_num(key) < 3) continue;
    matched = SimilarRegistrars(RegistrarCertificate(key), registrar) && SimilarOwners(OwnerCertificate(key), owner);
  }
  if (!matched) return false;
  if (!requireAdministrator || length == 3) return true;
  X509* leaf = sk_X509_value(chain, 0);
  // The serial is tried first, then the type, and a leaf without a type passes only when serials
  // are not in use. With serial 5 allowed, leaf 5 passes, leaf 6 passes only with the type
  // "Administrator", and leaf 6 without a type is refused.
  if (allowSerial && SerialNumber(leaf) == allowedSerial) return true;
  const ConstData type = AdministratorType(leaf);
  if (!type.IsEmpty()) return type == ConstData("Administrator");
  return !allowSerial;
}
