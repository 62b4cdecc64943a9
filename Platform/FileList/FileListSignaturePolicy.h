// FileListSignaturePolicy: who may sign a site's file list: a signer whose registrar and
// owner are those of a chain that signed the site's masthead (the key set). An action
// site's list may also come from an administrator below the owner, one certificate
// more; an operator site's administrator is named by its serial number.
#pragma once

#include <openssl/x509.h>

#include <cstdint>

#include "Platform/Universe/Signatures/PKCS7SignaturePolicy.h"
#include "Platform/Universe/Signatures/SignatureSet.h"

class FileListSignaturePolicy : public virtual SignatureAcceptancePolicy, public PKCS7SignaturePolicy {
public:
  // serial and allowSerial count only with requireAdministrator.
  FileListSignaturePolicy(bool requireAdministrator, unsigned long serial, bool allowSerial);
  ~FileListSignaturePolicy() override = default;

  bool IsCertificateChainAuthorized(STACK_OF(X509) * chain) const override;

  // Trusts the root, registrar and owner of every chain of the set (borrowed) and
  // accepts certificate time errors.
  void SetKeys(const SignatureSet& keys);
  void ClearKeys();

private:
  const SignatureSet* keySet = nullptr;
  bool requireAdministrator;
  bool allowSerial;
  uint32_t allowedSerial;
};
