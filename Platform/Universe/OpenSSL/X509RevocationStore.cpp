/*
 * Learns revocation lists from signed PKCS #7 objects, answers whether a certificate is revoked,
 * and keeps the lists in a file between runs. A list offered to Add must be signed by one of the
 * certificates delivered with it, and that certificate must chain to the anchor; older lists of
 * the same issuer then give way. The stack owns the CRLs, while two vectors index them by
 * authority key identifier, or hold those without one, and borrow the pointers, so stack and
 * vectors must change together. Lists loaded through Read skip the issuer test, and IsRevoked
 * checks the signature at lookup instead. A change counter tells the persistent wrapper when the
 * file is out of date.
 */
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/FileWritingPath.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Platform/Universe/OpenSSL/OpenSSLErrors.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"
#include "Platform/Universe/OpenSSL/VantirCertificate.h"

namespace {

constexpr int cUTCTimeLength = 13;
constexpr int cGeneralizedTimeLength = 15;

// The value of two ASCII digits, so "07" gives 7. The caller must have checked that both are
// digits.
unsigned DigitPair(const unsigned char* at) { return (at[0] - '0') * 10u + (at[1] - '0'); }

// Whether the existing CRL should give way to the candidate: it is older, or only its
// own time cannot be read.
bool ShouldReplace(X509_CRL* candidate, X509_CRL* existing) {
  // A candidate whose own time cannot be read replaces nothing. Equal times do not replace either,
  // so offering the same CRL twice keeps the one already held.
  TimeObject candidateTime;
  try {
    candidateTime = ParseCRLTime(X509_CRL_get0_lastUpdate(candidate));
  } catch (const InvalidASN1_TIME&) {
    return false;
  }
  try {
    return ParseCRLTime(X509_CRL_get0_lastUpdate(existing)) < candidateTime;
  } catch (const InvalidASN1_TIME&) {
    return true;
  }
}

// The issuer's public key verifies the CRL's signature.
bool Signed(X509* issuer, X509_CRL* crl) {
  AutoEVP_PKEY key = GetPublicKey(issuer);
  // X509_CRL_verify can return a negative value on error, so only a positive result counts as
  // signed.
  return !key.IsEmpty() && X509_CRL_verify(crl, key) > 0;
}

const ASN1_OCTET_STRING* KeyIDOf(const AUTHORITY_KEYID* extension) { return extension ? extension->keyid : nullptr; }

// A certificate without a subject key identifier matches any identifier.
bool MatchesKeyID(X509* certificate, const ASN1_OCTET_STRING* keyID) {
  CacheExtensions(certificate);
  const ASN1_OCTET_STRING* subjectKeyID = X509_get0_subject_key_id(certificate);
  return !subjectKeyID || !keyID || ASN1_OCTET_STRING_cmp(subjectKeyID, keyID) == 0;
}

// The two comparators differ in argument order because lower_bound passes the entry first and
// upper_bound the key first. Both need entries with an identifier, which holds for byKeyID, and
// must agree with the sort in Read.
bool KeyIDLess(const CRLWithKeyID& entry, const ASN1_OCTET_STRING* keyID) {
  return ASN1_OCTET_STRING_cmp(KeyIDOf(entry.keyID), keyID) < 0;
}
bool KeyIDGreater(const ASN1_OCTET_STRING* keyID, const CRLWithKeyID& entry) {
  return ASN1_OCTET_STRING_cmp(keyID, KeyIDOf(entry.keyID)) < 0;
}

bool Lists(X509_CRL* crl, X509* certificate) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
  if (!serial) return false;
  // The count is -1 for a null stack, so a CRL without revoked entries skips the loop.
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
    if (ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i)), serial) == 0) return true;
  }
  return false;
}

size_t EncodedLength(X509_CRL* crl) {
  int length = i2d_X509_CRL(crl, nullptr);
  return length > 0 ? static_cast<size_t>(length) : 0;
}

}  // namespace

TimeObject ParseCRLTime(const ASN1_TIME* time) {
  if (!time || !time->data) throw InvalidASN1_TIME();
  int length = time->length;
  if (length != cUTCTimeLength && length != cGeneralizedTimeLength) throw InvalidASN1_TIME();
  const unsigned char* text = time->data;
  // The length is already known to be 13 or 15, so this index and the digit pairs below stay
  // inside the text.
  if (text[length - 1] != 'Z') throw InvalidASN1_TIME();
  for (int i = 0; i < length - 1; ++i) {
    if (text[i] < '0' || text[i] > '9') throw InvalidASN1_TIME();
  }
  uint32_t year;
  if (length == cUTCTimeLength) {
    year = DigitPair(text);
    // "49" becomes 2049 and "50" becomes 1950. Moving the text past the year then lets both forms
    // share the code for the remaining fields.
    year += year >= 50 ? 1900 : 2000;
    text += 2;
  } else {
    year = DigitPair(text) * 100 + DigitPair(text + 2);
    text += 4;
  }
  unsigned month = DigitPair(text);
  // Checked before the cast, so that no value outside the enumeration's months becomes a Month.
  if (month < january || month > december) throw InvalidASN1_TIME();
  DateRecord date;
  date.year = year;
  date.month = static_cast<Month>(month);
  date.day = static_cast<uint8_t>(DigitPair(text + 2));
  TimeOfDay clock;
  clock.hour = static_cast<uint8_t>(DigitPair(text + 4));
  clock.minute = static_cast<uint8_t>(DigitPair(text + 6));
  clock.second = static_cast<uint8_t>(DigitPair(text + 8));
  TimeObject parsed(date, clock, TimeZone(0));
  // Digits alone do not make a date: a day or hour out of range gets this far and is left to
  // Valid().
  if (!parsed.Valid()) throw InvalidASN1_TIME();
  return parsed;
}

X509RevocationStore& X509RevocationStore::The() {
  // A function-local object: its destruction is registered to run at exit.
  static X509RevocationStore store(VantirCertificate());
  return store;
}

X509RevocationStore::X509RevocationStore(X509* anchor) : crls(CreateX509_CRLStack()) {
  // Without an anchor `trusted` stays empty, ChainsToAnchor answers false, and Add therefore finds
  // no issuer for any list.
  if (anchor) {
    trusted = NewX509_STORE();
    AddToX509_STORE(trusted, anchor);
  }
}

// Returns a half-open index range. With identifiers A, B, B, C, looking for B gives {1, 3}; an
// identifier that is not held gives two equal indexes, an empty run.
std::pair<size_t, size_t> X509RevocationStore::Run(const ASN1_OCTET_STRING* keyID) const {
  if (!keyID) return {0, byKeyID.size()};
  auto first = std::lower_bound(byKeyID.begin(), byKeyID.end(), keyID, KeyIDLess);
  auto last = std::upper_bound(first, byKeyID.end(), keyID, KeyIDGreater);
  return {static_cast<size_t>(first - byKeyID.begin()), static_cast<size_t>(last - byKeyID.begin())};
}

bool X509RevocationStore::ChainsToAnchor(X509* issuer, STACK_OF(X509) * candidates) const {
  if (trusted.IsEmpty()) return false;
  try {
    AutoX509_STORE_CTX context(trusted, issuer, candidates);
    // Signatures are not judged by validity dates, so neither are the lists' issuers.
    X509_STORE_CTX_set_flags(context, X509_V_FLAG_NO_CHECK_TIME);
    // A negative result is an error and counts as no chain, just like a context that could not be
    // set up.
    return X509_verify_cert(context) > 0;
  } catch (const NewX509_STORE_CTX_Failed&) {
    return false;
  }
}

X509* X509RevocationStore::FindIssuer(X509_CRL* crl, const ASN1_OCTET_STRING* keyID,
                                      STACK_OF(X509) * candidates) const {
  for (int i = 0; i < sk_X509_num(candidates); ++i) {
    X509* candidate = sk_X509_value(candidates, i);
    // The cheap identifier comparison comes first, then the signature, then building the chain.
    // The result is borrowed from `candidates`.
    if (MatchesKeyID(candidate, keyID) && Signed(candidate, crl) && ChainsToAnchor(candidate, candidates))
      return candidate;
  }
  return nullptr;
}

X509RevocationStore::IssuerEntries X509RevocationStore::FindIssuerEntries(X509_CRL* crl, const ASN1_OCTET_STRING* keyID,
                                                                          X509* issuer) const {
  IssuerEntries found;
  auto look = [&](const CRLWithKeyID& entry) {
    // Key identifiers are only a hint: lists of different issuers can share one or lack one. The
    // signature decides whether an entry belongs to this issuer.
    if (!Signed(issuer, entry.crl)) return;
    if (ShouldReplace(crl, entry.crl))
      found.replaced.push_back(entry.crl);
    else
      found.newerHeld = true;
  };
  std::pair<size_t, size_t> run = Run(keyID);
  for (size_t i = run.first; i < run.second; ++i) look(byKeyID[i]);
  // Entries without an identifier could come from any issuer, so they are tried on each search.
  for (const CRLWithKeyID& entry : withoutKeyID) look(entry);
  return found;
}

void X509RevocationStore::Remove(X509_CRL* crl) {
  auto matches = [crl](const CRLWithKeyID& entry) { return entry.crl == crl; };
  // Closing the gap this way keeps byKeyID sorted. The other vector has no order, so there the
  // last entry simply fills the hole.
  byKeyID.erase(std::remove_if(byKeyID.begin(), byKeyID.end(), matches), byKeyID.end());
  auto without = std::find_if(withoutKeyID.begin(), withoutKeyID.end(), matches);
  if (without != withoutKeyID.end()) {
    std::swap(*without, withoutKeyID.back());
    withoutKeyID.pop_back();
  }
  // Deleting from the stack does not free the CRL, so the reference the stack held is released
  // afterwards. The index entries go first because they borrow this pointer.
  DeleteX509_CRL(crls, crl);
  X509_CRL_free(crl);
}

void X509RevocationStore::Insert(X509_CRL* crl, AutoAuthorityKeyID keyID) {
  // Points into the decoded extension. Moving the owner below hands over the pointer without
  // moving the object, so the identifier stays valid.
  const ASN1_OCTET_STRING* id = KeyIDOf(keyID);
  if (id) {
    // Inserting behind the entries with an equal identifier keeps the vector sorted, as the binary
    // searches in Run require.
    auto at = std::upper_bound(byKeyID.begin(), byKeyID.end(), id, KeyIDGreater);
    byKeyID.insert(at, CRLWithKeyID{crl, std::move(keyID)});
  } else {
    withoutKeyID.push_back(CRLWithKeyID{crl, AutoAuthorityKeyID()});
  }
}

void X509RevocationStore::Add(X509_CRL* crl, STACK_OF(X509) * candidates) {
  if (!crl) return;
  AutoAuthorityKeyID extension = KeyIDExtension(crl);
  const ASN1_OCTET_STRING* keyID = KeyIDOf(extension);
  X509* issuer = FindIssuer(crl, keyID, candidates);
  // A list that no delivered certificate vouches for is dropped before it can affect the entries
  // held.
  if (!issuer) return;
  IssuerEntries held = FindIssuerEntries(crl, keyID, issuer);
  // The caps are judged with the replaced lists gone, before anything is removed, so a
  // list refused for room leaves the older one in place.
  size_t count = CRLCount() - held.replaced.size() + 1;
  size_t bytes = WrittenSizeBound() + EncodedLength(crl);
  // The minimum keeps the unsigned total from wrapping below zero.
  for (X509_CRL* replaced : held.replaced) bytes -= std::min(bytes, EncodedLength(replaced));
  // With 256 lists held, a new one that replaces one counts 256 - 1 + 1 = 256 and passes; one that
  // replaces none counts 257 and is refused.
  if (count > cMaximumCRLs || bytes > cMaximumEncodedBytes) return;
  for (X509_CRL* replaced : held.replaced) {
    try {
      Remove(replaced);
      ++changes;
    } catch (const DeleteX509_CRLFailed&) {
    }
  }
  // Entries older than the candidate are gone by now, even if this one is not taken because a list
  // at least as recent is held.
  if (held.newerHeld) return;
  // The stack takes over a reference, but the caller keeps its own, so one is added. It is added
  // only after the push, which may throw and would otherwise leave a reference nobody releases.
  PushX509_CRL(crls, crl);
  X509_CRL_up_ref(crl);
  try {
    Insert(crl, std::move(extension));
  } catch (...) {
    // The CRL was pushed last, so popping removes exactly this one. Stack and index agree again,
    // and the added reference is given back.
    sk_X509_CRL_pop(crls);
    X509_CRL_free(crl);
    throw;
  }
  ++changes;
}

bool X509RevocationStore::IsRevoked(X509* certificate, X509* issuer) const {
  if (!certificate || !issuer) return false;
  CacheExtensions(issuer);
  CacheExtensions(certificate);
  const ASN1_OCTET_STRING* keyID = X509_get0_subject_key_id(issuer);
  // The certificate's own authority key identifier stands in when the issuer carries none. If both
  // are missing, Run returns the whole vector and each entry is tried.
  if (!keyID) keyID = X509_get0_authority_key_id(certificate);
  // The serial number search runs first because verifying a signature costs far more. The
  // signature is still required: another issuer may have revoked the same number, and entries from
  // Read were not tested on the way in.
  auto revokes = [&](const CRLWithKeyID& entry) { return Lists(entry.crl, certificate) && Signed(issuer, entry.crl); };
  std::pair<size_t, size_t> run = Run(keyID);
  for (size_t i = run.first; i < run.second; ++i) {
    if (revokes(byKeyID[i])) return true;
  }
  return std::any_of(withoutKeyID.begin(), withoutKeyID.end(), revokes);
}

size_t X509RevocationStore::CRLCount() const { return static_cast<size_t>(sk_X509_CRL_num(crls)); }

// The leading :: selects the free function, which this member's name would otherwise hide.
unsigned long X509RevocationStore::WrittenSizeBound() const { return ::WrittenSizeBound(crls.Get()); }

void X509RevocationStore::Write(Buffer& out) const { out << crls.Get(); }

void X509RevocationStore::Clear() {
  // Counted before anything is emptied, so a Read that fails afterwards still shows as a change.
  ++changes;
  // Both vectors borrow pointers from the stack, so they are emptied before it is replaced and its
  // lists are freed.
  byKeyID.clear();
  withoutKeyID.clear();
  crls = CreateX509_CRLStack();
}

void X509RevocationStore::Read(ConstBuffer& in) {
  Clear();
  if (in.AtEnd()) return;
  if (in.Remaining() > cMaximumEncodedBytes) throw X509RevocationStoreTooLarge();
  try {
    in >> crls.Get();
  } catch (...) {
    // Decoding may have moved some lists over before it failed. They are not indexed yet, so the
    // store is emptied rather than left half filled.
    Clear();
    throw;
  }
  // The number of lists is known only after decoding; the byte cap above bounds the work until
  // then.
  if (CRLCount() > cMaximumCRLs) {
    Clear();
    throw X509RevocationStoreTooLarge();
  }
  byKeyID.reserve(CRLCount());
  withoutKeyID.reserve(CRLCount());
  for (size_t i = 0; i < CRLCount(); ++i) {
    X509_CRL* crl = sk_X509_CRL_value(crls, static_cast<int>(i));
    AutoAuthorityKeyID extension = KeyIDExtension(crl);
    if (KeyIDOf(extension))
      byKeyID.push_back(CRLWithKeyID{crl, std::move(extension)});
    else
      withoutKeyID.push_back(CRLWithKeyID{crl, AutoAuthorityKeyID()});
  }
  // Sorting once at the end replaces a search and insertion per list. The order must be the one
  // Run searches by.
  std::stable_sort(byKeyID.begin(), byKeyID.end(), [](const CRLWithKeyID& a, const CRLWithKeyID& b) {
    return ASN1_OCTET_STRING_cmp(KeyIDOf(a.keyID), KeyIDOf(b.keyID)) < 0;
  });
}

void StoreRevocations(PKCS7* p7, X509RevocationStore& store) {
  // The union member d.sign is meaningful only for the signed type, so the type is tested before
  // it is read.
  if (!p7 || !PKCS7_type_is_signed(p7) || !p7->d.sign) return;
  STACK_OF(X509_CRL)* crls = p7->d.sign->crl;
  for (int i = 0; i < sk_X509_CRL_num(crls); ++i) store.Add(sk_X509_CRL_value(crls, i), p7->d.sign->cert);
}

bool IsRevoked(STACK_OF(X509) * chain, const X509RevocationStore& store) {
  int length = sk_X509_num(chain);
  // A chain of three tests certificate 0 against 1 and 1 against 2. A null chain has length -1, so
  // like an empty or single-certificate chain it has nothing to test.
  for (int i = 0; i + 1 < length; ++i) {
    if (store.IsRevoked(sk_X509_value(chain, i), sk_X509_value(chain, i + 1))) return true;
  }
  return false;
}

void CheckRevocation(STACK_OF(X509) * chain, const X509RevocationStore& store) {
  if (IsRevoked(chain, store)) throw CertificateRevoked();
}

PersistentX509RevocationStore::PersistentX509RevocationStore(const FileLocation& location, X509RevocationStore& store)
    : location(location), store(store) {
  Load();
}

PersistentX509RevocationStore::~PersistentX509RevocationStore() { Store(); }

void PersistentX509RevocationStore::Load() {
  // Reset on each load, so an earlier read failure does not block writing after a later load
  // succeeds.
  keepFile = false;
  FileItem item;
  // With no file to protect, keepFile stays false and Store may create one.
  if (!item.TryToGet(location)) return;
  std::unique_ptr<unsigned char[]> bytes;
  size_t length = 0;
  try {
    FileReadingPath file(location);
    uint64_t size = file.Length();
    // Larger than any store this agent writes: not ours, so it is refused unread and
    // may be replaced.
    if (size > X509RevocationStore::cMaximumEncodedBytes) return;
    length = static_cast<size_t>(size);
    bytes.reset(new unsigned char[length ? length : 1]);
    FileReader reader(file, 0);
    reader >> Data(bytes.get(), length);
  } catch (...) {
    // The file may hold lists this run could not see: do not write over them.
    keepFile = true;
    return;
  }
  try {
    ConstBuffer in(bytes.get(), length);
    store.Read(in);
    // Read itself moves the counter through Clear: a fresh store goes from 0 to 1. Recording the
    // count afterwards keeps a plain load from looking like an unsaved change.
    writtenChanges = store.ChangeCount();
  } catch (...) {
  }
}

void PersistentX509RevocationStore::Store() {
  if (keepFile) return;
  try {
    if (store.CRLCount() == 0) return;
    unsigned long length = store.WrittenSizeBound();
    if (length == 0) return;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[length]);
    Buffer out(bytes.get(), length);
    store.Write(out);
    // Write reports no error and leaves the buffer untouched when encoding fails, so the length is
    // compared before the file is replaced.
    if (out.WrittenLength() != length) return;
    WriteFileWhole(location, [&](FileWritingPath& path) {
      FileWriter writer(path, 0);
      writer << ConstData(bytes.get(), length);
    });
    // Recorded only after the whole file was written. After a failure the counts still differ, and
    // the next StoreIfChanged tries again.
    writtenChanges = store.ChangeCount();
  } catch (...) {
  }
}

void PersistentX509RevocationStore::StoreIfChanged() {
  if (store.ChangeCount() != writtenChanges) Store();
}
