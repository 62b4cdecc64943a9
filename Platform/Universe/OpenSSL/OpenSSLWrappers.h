// The OpenSSL calls whose failure matters, each turning a failure into its own exception
// (OpenSSLErrors.h), and the small readers that answer with null or empty instead.
#pragma once

#include "ConstData.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"

// NewBIOFailed for a null method or when BIO_new gives nothing.
AutoBIO NewBIO(const BIO_METHOD* method);
// Writes the bytes; nothing for a null BIO or empty data. BIOWriteFailed on failure.
BIO* operator<<(BIO* bio, ConstData data);
// Nothing for a null BIO. FlushBIOFailed on failure.
void FlushBIO(BIO* bio);

// One DER certificate; CreateX509Failed when it does not parse.
AutoX509 CreateX509(ConstData der);
AutoX509_STORE NewX509_STORE();
// Adds a reference of the certificate to the store.
void AddToX509_STORE(X509_STORE* store, X509* certificate);

AutoX509_CRLStack CreateX509_CRLStack();
// The stack takes over the reference given.
void PushX509_CRL(STACK_OF(X509_CRL) * crls, X509_CRL* crl);
// Takes the CRL out of the stack without freeing it; DeleteX509_CRLFailed when absent.
void DeleteX509_CRL(STACK_OF(X509_CRL) * crls, X509_CRL* crl);

// The revocation lists as one DER SET OF under the context-specific tag [1].
// Reading appends the lists found to the stack and advances the cursor past the set;
// ReadX509_CRLStackFailed when the bytes at the cursor are no such set.
ConstBuffer& operator>>(ConstBuffer& in, STACK_OF(X509_CRL) * crls);
// Writes the encoding at the cursor and advances it; the caller provides
// WrittenSizeBound(crls) bytes. Writes nothing for a null stack or when encoding fails.
Buffer& operator<<(Buffer& out, STACK_OF(X509_CRL) * crls);
// The length of that encoding; 0 for a null stack or when it cannot be encoded.
unsigned long WrittenSizeBound(STACK_OF(X509_CRL) * crls);

// The signer certificates of a signed PKCS #7 object, borrowed from it; null when
// OpenSSL finds none.
AutoX509ReferenceStack GetSigners(PKCS7* p7);
// Possibly null.
AutoEVP_PKEY GetPublicKey(X509* certificate);
// The CRL's authority key identifier; null when absent or for a null CRL.
AutoAuthorityKeyID KeyIDExtension(X509_CRL* crl);
// Makes OpenSSL decode the certificate's extensions into it; nothing for null.
void CacheExtensions(X509* certificate);

// The data of the first subject name entry with the NID; empty when the certificate,
// its subject or the entry is missing.
ConstData FirstNameEntry(X509* certificate, int nid);
ConstData FirstCommonName(X509* certificate);
ConstData FirstOrganization(X509* certificate);

// Both certificates and both serial numbers present and equal.
bool SerialNumbersAreEqual(X509* a, X509* b);
// Both have a subject public key with the same DER encoding.
bool PublicKeysAreEqual(X509* a, X509* b);
