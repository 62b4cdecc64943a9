/*
 * Judges a signer chain by the names in its certificates and reports the masthead type of chains
 * already authorised. IsCertificateChainAuthorized checks the chain's length, takes the type from
 * the registrar, then lets that type choose how the owner is compared with the borrowed headers.
 * GetMastheadType repeats only the registrar step, over the authorised chains of a signature set.
 */
#include "Platform/Masthead/VYRMastheadSignaturePolicy.h"

#include "Platform/Universe/OpenSSL/CertificateFields.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"
#include "Platform/Universe/OpenSSL/VantirCertificate.h"
#include "Platform/Universe/URLs/URLInfo.h"

namespace {

// Leaves type untouched when neither prefix matches, so a caller must look at the result before it
// uses the type.
bool RegistrarType(X509* registrar, MastheadType& type) {
  const ConstData name = FirstCommonName(registrar);
  if (name.StartsWith(MarvenSiteRegistrarName())) {
    type = cSiteMasthead;
    return true;
  }
  if (name.StartsWith(ActionSiteRegistrarName())) {
    type = cActionSiteMasthead;
    return true;
  }
  return false;
}

// The host of the URL text, without user information and port; empty without an
// authority.
ConstData HostOf(ConstData url) {
  if (url.IsEmpty()) return ConstData();
  const URLInfo info(url);
  return info.HasAuthority() ? info.Host() : ConstData();
}

}  // namespace

const char* MarvenSiteRegistrarName() { return "MarvenSite Registrar:"; }
const char* ActionSiteRegistrarName() { return "ActionSite Registrar:"; }

bool GetMastheadType(const SignatureSet& signatures, MastheadType& type) {
  for (size_t i = 0; i < signatures.AuthorizedCount(); ++i) {
    STACK_OF(X509)* chain = signatures.Authorized(i);
    if (chain == nullptr) continue;
    X509* registrar = RegistrarCertificate(chain);
    if (registrar && RegistrarType(registrar, type)) return true;
  }
  return false;
}

VYRMastheadSignaturePolicy::VYRMastheadSignaturePolicy(const MastheadHeaderSet& headers) : headers(headers) {
  AddTrustedCertificate(VantirCertificate());
}

bool VYRMastheadSignaturePolicy::IsCertificateChainAuthorized(STACK_OF(X509) * chain) const {
  // The length is checked before any certificate is picked out by its role, so a chain of two or
  // four is refused whatever its names say.
  if (chain == nullptr || sk_X509_num(chain) != cChainLength) return false;
  MastheadType type = cNoMastheadType;
  X509* registrar = RegistrarCertificate(chain);
  if (registrar == nullptr || !SiteRegistrarIsAuthorized(registrar, type)) return false;
  X509* owner = OwnerCertificate(chain);
  return owner != nullptr && SiteOwnerIsAuthorized(owner, type);
}

bool VYRMastheadSignaturePolicy::SiteRegistrarIsAuthorized(X509* registrar, MastheadType& type) const {
  return RegistrarType(registrar, type);
}

bool VYRMastheadSignaturePolicy::SiteOwnerIsAuthorized(X509* owner, const MastheadType& type) const {
  const ConstData siteName = headers.Text(MastheadHeaderSet::cSiteName);
  const ConstData gatherURL = headers.Text(MastheadHeaderSet::cGatherURL);
  const ConstData organization = headers.Text(MastheadHeaderSet::cOrganization);
  switch (type) {
    // Two empty values compare equal, so without the emptiness tests a missing header could match
    // a missing certificate field.
    case cSiteMasthead:
      // Exact bytes as received: an encoded gather URL matches only its encoded entry.
      return SiteName(owner) == siteName && GatherURL(owner) == gatherURL && FirstOrganization(owner) == organization &&
             !organization.IsEmpty() && !gatherURL.IsEmpty() && !siteName.IsEmpty() && SerialNumber(owner) != 0;
    case cActionSiteMasthead: {
      const ConstData server = Server(owner);
      // An action site is tied to the masthead by its gather host alone. The certificate must name
      // an organization, but it is not compared with the header's.
      return !server.IsEmpty() && server == HostOf(gatherURL) && !FirstOrganization(owner).IsEmpty() &&
             SerialNumber(owner) != 0;
    }
    default:
      return false;
  }
}
