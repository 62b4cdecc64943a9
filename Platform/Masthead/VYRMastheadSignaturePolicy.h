// VYRMastheadSignaturePolicy: who may sign a masthead. A chain must run from the signer
// (the site owner) through a site registrar to the trust anchor, exactly three
// certificates; the registrar's common name gives the masthead's type, and the owner
// certificate must name the very site the masthead describes, compared with the header
// fields as received. The header set is borrowed and read when the signers are judged,
// so a masthead's signers are judged only after its whole file was read.
#pragma once

#include <openssl/x509.h>

#include <cstdint>

#include "Platform/Masthead/MastheadHeaderSet.h"
#include "Platform/Universe/Signatures/PKCS7SignaturePolicy.h"
#include "Platform/Universe/Signatures/SignatureSet.h"

enum MastheadType : uint32_t {
  cNoMastheadType = 0,
  cSiteMasthead = 1,        // a site registered by a site registrar
  cActionSiteMasthead = 2,  // an action site
};

// The common-name prefixes of the registrars, compared byte for byte.
const char* MarvenSiteRegistrarName();  // "MarvenSite Registrar:", type 1
const char* ActionSiteRegistrarName();  // "ActionSite Registrar:", type 2

// The type of the first authorised chain whose registrar's common name begins with a
// registrar prefix; false when no chain's does.
bool GetMastheadType(const SignatureSet& signatures, MastheadType& type);

class VYRMastheadSignaturePolicy : public PKCS7SignaturePolicy {
public:
  // The masthead chain length: owner, registrar, root.
  static constexpr int cChainLength = 3;

  // Trusts the built-in trust anchor only. Callers then accept time errors
  // (IgnoreTimeErrors): an expired owner does not by itself refuse a masthead.
  explicit VYRMastheadSignaturePolicy(const MastheadHeaderSet& headers);

  bool IsCertificateChainAuthorized(STACK_OF(X509) * chain) const override;
  // Sets the type from the registrar's common name; false for a name with no prefix.
  bool SiteRegistrarIsAuthorized(X509* registrar, MastheadType& type) const;
  // Whether the owner certificate matches the masthead's fields for that type.
  bool SiteOwnerIsAuthorized(X509* owner, const MastheadType& type) const;

private:
  const MastheadHeaderSet& headers;
};
