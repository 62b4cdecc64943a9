// The revocation lists (CRLs) the agent has learned from the PKCS #7 signatures it read,
// and the file that keeps them across restarts. A CRL is taken only when a certificate
// delivered with it signed it and chains to the store's trust anchor (validity dates
// ignored), and only the latest CRL of each issuer is kept. The store is unlocked: only
// the main thread reads signed documents.
#pragma once

#include <openssl/asn1.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"
#include "Platform/Universe/Time/TimeObject.h"

// A certificate of a chain is listed by a CRL of its issuer.
VYR_EXCEPTION_CLASS(CertificateRevoked);
// An ASN.1 time that is not the UTC form YYMMDDHHMMSSZ or YYYYMMDDHHMMSSZ of a real date.
VYR_EXCEPTION_CLASS(InvalidASN1_TIME);
// An encoded store holding more than the store's caps allow.
VYR_EXCEPTION_CLASS(X509RevocationStoreTooLarge);

// A CRL's lastUpdate or any other ASN.1 time; InvalidASN1_TIME when it is not one.
// Two-digit years of 50 and more are in the 1900s.
TimeObject ParseCRLTime(const ASN1_TIME* time);

struct CRLWithKeyID {
  X509_CRL* crl;             // its reference is held by the store's stack
  AutoAuthorityKeyID keyID;  // null in the store's withoutKeyID
};

class X509RevocationStore {
public:
  // Bounds on what signed documents (and a planted store file) can make the agent keep.
  static constexpr size_t cMaximumCRLs = 256;
  static constexpr size_t cMaximumEncodedBytes = 4 * 1024 * 1024;

  // The process's store, anchored on VantirCertificate(); made on first use.
  static X509RevocationStore& The();

  // The store keeps its own reference of `anchor`; with null no CRL is ever added.
  explicit X509RevocationStore(X509* anchor);
  X509RevocationStore(const X509RevocationStore&) = delete;
  X509RevocationStore& operator=(const X509RevocationStore&) = delete;

  // Keeps a reference of the CRL when a candidate issued it (see the file comment), it is
  // newer than the one held from that issuer, and the caps leave room; else ignores it.
  // The caller keeps its own reference.
  void Add(X509_CRL* crl, STACK_OF(X509) * candidates);
  // Whether a CRL signed by `issuer` lists the certificate's serial number.
  bool IsRevoked(X509* certificate, X509* issuer) const;

  size_t CRLCount() const;
  // Moves whenever the content changes (a CRL added, replaced or removed, or a Read), so
  // a writer can tell whether what it last wrote is still the whole store.
  uint64_t ChangeCount() const { return changes; }
  // The length of the encoding of all CRLs: the [1] IMPLICIT SET OF CertificateList.
  unsigned long WrittenSizeBound() const;
  // Encodes all CRLs at the cursor; the caller provides WrittenSizeBound() bytes.
  void Write(Buffer& out) const;
  // Replaces the whole content by an encoding, without issuer or date tests. Empty input
  // empties the store. ReadX509_CRLStackFailed when it does not decode, and
  // X509RevocationStoreTooLarge beyond the caps; the store is then empty.
  void Read(ConstBuffer& in);

private:
  // Entries signed by `issuer` with the key identifier, in both vectors.
  struct IssuerEntries {
    std::vector<X509_CRL*> replaced;
    bool newerHeld = false;
  };
  IssuerEntries FindIssuerEntries(X509_CRL* crl, const ASN1_OCTET_STRING* keyID, X509* issuer) const;
  X509* FindIssuer(X509_CRL* crl, const ASN1_OCTET_STRING* keyID, STACK_OF(X509) * candidates) const;
  bool ChainsToAnchor(X509* issuer, STACK_OF(X509) * candidates) const;
  void Remove(X509_CRL* crl);
  void Insert(X509_CRL* crl, AutoAuthorityKeyID keyID);
  // The run of byKeyID for the key identifier; all of it for null.
  std::pair<size_t, size_t> Run(const ASN1_OCTET_STRING* keyID) const;
  void Clear();

  AutoX509_STORE trusted;  // holds the anchor; empty without one
  AutoX509_CRLStack crls;
  std::vector<CRLWithKeyID> byKeyID;  // sorted by key identifier
  std::vector<CRLWithKeyID> withoutKeyID;
  uint64_t changes = 0;
};

// Offers each CRL of a signedData object to the store, with its certificates as candidates.
void StoreRevocations(PKCS7* p7, X509RevocationStore& store);
// Whether a certificate of the chain, signer first, is revoked by the one above it; the
// last (the trust anchor) is not tested.
bool IsRevoked(STACK_OF(X509) * chain, const X509RevocationStore& store);
// CertificateRevoked when IsRevoked.
void CheckRevocation(STACK_OF(X509) * chain, const X509RevocationStore& store);

// The store tied to a file: loaded when made, written by Store and when destroyed. Every
// load and store failure is swallowed. After a load that could not read an existing file,
// Store leaves that file alone; a file that was read but did not decode may be replaced.
class PersistentX509RevocationStore {
public:
  explicit PersistentX509RevocationStore(const FileLocation& location,
                                         X509RevocationStore& store = X509RevocationStore::The());
  PersistentX509RevocationStore(const PersistentX509RevocationStore&) = delete;
  PersistentX509RevocationStore& operator=(const PersistentX509RevocationStore&) = delete;
  ~PersistentX509RevocationStore();

  void Load();
  // Replaces the file whole (staged, flushed, renamed) when the store holds a CRL.
  void Store();
  // Store, but only when the store changed since it was last loaded or written: a
  // revocation learned while the agent runs must survive a crash.
  void StoreIfChanged();

private:
  FileLocation location;
  X509RevocationStore& store;
  bool keepFile = false;
  uint64_t writtenChanges = 0;  // the store's ChangeCount when the file last matched it
};
