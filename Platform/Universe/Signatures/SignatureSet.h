// SignatureSet: the signature set as callers use it, asked with any signature policy; a
// policy that is no PKCS7SignaturePolicy accepts no signer.
#pragma once

#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Platform/Universe/Signatures/PKCS7SignaturePolicy.h"
#include "Platform/Universe/Signatures/PKCS7SignatureSet.h"
#include "Platform/Universe/Signatures/SignatureAcceptancePolicy.h"

class SignatureSet : public PKCS7SignatureSet {
public:
  SignatureSet() = default;
  explicit SignatureSet(X509RevocationStore& revocations) : PKCS7SignatureSet(revocations) {}

  using PKCS7SignatureSet::AuthorizeSigners;
  void AuthorizeSigners(const SignatureAcceptancePolicy& policy) {
    if (const auto* pkcs7 = dynamic_cast<const PKCS7SignaturePolicy*>(&policy))
      PKCS7SignatureSet::AuthorizeSigners(*pkcs7);
    else
      ForgetAuthorized();
  }
};
