/*
 * Takes signatures through stages, each fed by the one before: kept objects, signers verified
 * against the digests, and chains a policy accepts. Verified signers point into the kept objects,
 * so Clear drops them first. Accepted chains are owned separately and stay through Clear.
 */
#include "Platform/Universe/Signatures/PKCS7SignatureSet.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"
#include "Platform/Universe/Signatures/PKCS7SignaturePolicy.h"
#include "Platform/Universe/Signatures/SignatureErrors.h"

PKCS7SignatureSet::~PKCS7SignatureSet() {
  authorized.clear();
  Clear();
}

void PKCS7SignatureSet::Clear() {
  verified.clear();
  signatures.clear();
}

void PKCS7SignatureSet::Add(AutoPKCS7 signature) {
  if (signature.IsEmpty()) return;
  StoreRevocations(signature, revocations ? *revocations : X509RevocationStore::The());
  // The revocation lists have been offered by now, so even an object dropped here or by the limit
  // has contributed its lists.
  if (signature.IsEmpty() || OBJ_obj2nid(signature.Get()->type) != NID_pkcs7_signed) return;
  if (PKCS7_ctrl(signature.Get(), PKCS7_OP_GET_DETACHED_SIGNATURE, 0, nullptr) == 0) return;
  if (signatures.size() >= cSignatureCountLimit) return;
  signatures.push_back(std::move(signature));
}

void PKCS7SignatureSet::VerifySigners(const HashSet& hashes) {
  verified.clear();
  for (const AutoPKCS7& signature : signatures) VerifySignature(signature.Get(), hashes);
}

void PKCS7SignatureSet::VerifySignature(PKCS7* signature, const HashSet& hashes) {
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(signature);
  if (infos == nullptr) return;
  AutoX509ReferenceStack signers = GetSigners(signature);
  if (signers.IsEmpty()) return;
  STACK_OF(X509)* carried = signature->d.sign->cert;
  const int count = sk_PKCS7_SIGNER_INFO_num(infos);
  // Entry i of both lists is taken as the same signer, and the loop stops at the end of the
  // shorter list.
  for (int i = 0; i < count && i < sk_X509_num(signers.Get()); ++i) {
    PKCS7_SIGNER_INFO* info = sk_PKCS7_SIGNER_INFO_value(infos, i);
    X509* certificate = sk_X509_value(signers.Get(), i);
    const OpenSSLHash* digest = nullptr;
    switch (OBJ_obj2nid(info->digest_alg->algorithm)) {
      case NID_md5:
        digest = hashes.MD5();
        break;
      case NID_sha1:
        digest = hashes.SHA1();
        break;
      default:
        break;
    }
    if (digest == nullptr || digest->Bio() == nullptr) continue;
    // Failure can be reported as 0 or as a negative number, so a plain truth test would take -1
    // for success.
    if (PKCS7_signatureVerify(digest->Bio(), signature, info, certificate) >= 1)
      verified.push_back(X509Signer{certificate, carried});
  }
  // A failed check leaves its reasons queued; they concern this message only.
  ERR_clear_error();
}

void PKCS7SignatureSet::AuthorizeSigners(const PKCS7SignaturePolicy& policy) {
  ForgetAuthorized();
  for (const X509Signer& signer : verified) {
    try {
      AutoX509Stack chain = policy.AuthorizeSigner(signer);
      if (sk_X509_num(chain) > 0) authorized.push_back(std::move(chain));
    } catch (...) {
      // A refusal concerns this signer only; another may still be accepted.
    }
  }
}

void PKCS7SignatureSet::ThrowAuthorizationError() const {
  // The narrower verdict is tested first, because without a verified signer there is normally no
  // accepted chain either.
  if (verified.empty()) throw NoVerifiedSignature();
  if (authorized.empty()) throw NoAuthorizedSignature();
}
