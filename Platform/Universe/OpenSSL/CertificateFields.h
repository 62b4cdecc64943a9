// Readers of the site certificates of the system's own hierarchy, which carry their site
// settings as subject "name" entries (NID 173) of the form head and value, and the
// chain positions the signing policies test. Readers never throw: a missing
// certificate, subject or entry gives an empty or null result.
#pragma once

#include <openssl/x509.h>

#include "ConstData.h"
#include "Data.h"
#include "Platform/Universe/MIME/HashAlgorithmSet.h"

// The rest of the first "name" entry whose data starts with the head (byte-exact); the
// rest is returned as stored, blanks included.
ConstData FirstNameWithHead(X509* certificate, ConstData head);

ConstData GatherURL(X509* certificate);          // "GatherURL:"
ConstData Server(X509* certificate);             // "Server:"
ConstData SiteName(X509* certificate);           // "Sitename:"
ConstData HashName(X509* certificate);           // "Hash:"
ConstData AdministratorType(X509* certificate);  // "Type:"
// The digests the "Hash:" entry names as a comma list; 0 when absent or unreadable.
HashAlgorithmSet Hash(X509* certificate);
// True without a "Type:" entry, with an empty one, or with exactly "Administrator".
bool IsAdministrator(X509* certificate);

// The serial number when its DER content has at most 4 bytes and it is at least 1;
// otherwise 0.
uint32_t SerialNumber(X509* certificate);

// The longest date text, and the buffer that holds it: a buffer of cDateTextLength
// bytes or less gives the empty result.
constexpr size_t cDateTextLength = 24;  // bytes
// notBefore and notAfter as "5 Mar 2004 13:07:09 GMT" (a two-digit day makes 24
// characters) in the buffer; empty when the time is missing or cannot be printed.
ConstData CertificateStartDate(X509* certificate, const Data& buffer);
ConstData CertificateExpirationDate(X509* certificate, const Data& buffer);

// For a chain from the signer up to the root: the last, the second and the third
// certificate from the end; null when the chain is too short.
X509* RootCertificate(STACK_OF(X509) * chain);
X509* RegistrarCertificate(STACK_OF(X509) * chain);
X509* OwnerCertificate(STACK_OF(X509) * chain);
