/*
 * Wraps OpenSSL calls for BIOs, certificates, keys and revocation lists, so that callers deal in
 * owners, byte ranges and exceptions rather than return codes. Functions that create or change
 * something throw on failure, while the readers of certificate and CRL fields answer with null,
 * empty or false. Revocation lists go through one ASN.1 template in both directions, and one
 * helper both measures and writes the encoding. A caller therefore asks for the size, provides a
 * buffer of that size and then writes.
 */
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"

#include <openssl/asn1t.h>

#include <climits>
#include <cstring>
#include <vector>

#include "Platform/Universe/OpenSSL/OpenSSLErrors.h"

// The revocation-list set of the store file and of PKCS #7 objects: SET OF
// CertificateRevocationList, implicitly tagged [1]. DER sorts the members' encodings.
// (The template macros end without a semicolon, which the formatter cannot follow.)
// clang-format off
ASN1_ITEM_TEMPLATE(VYR_X509_CRL_SET) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF | ASN1_TFLG_IMPTAG | ASN1_TFLG_CONTEXT, 1, VYR_X509_CRL_SET, X509_CRL)
ASN1_ITEM_TEMPLATE_END(VYR_X509_CRL_SET)

namespace {

// Encodes into out, or only counts when out is null; below 1 on failure.
int EncodeCRLSet(STACK_OF(X509_CRL) * crls, unsigned char** out) {
  // Zero counts as failure for the callers, which test for a length below 1, so a null stack
  // yields no bytes and a size of 0.
  if (!crls) return 0;
  return ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(crls), out, ASN1_ITEM_rptr(VYR_X509_CRL_SET));
}

}  // namespace
// clang-format on

AutoBIO NewBIO(const BIO_METHOD* method) {
  // BIO_new reads the method without looking at it first.
  if (!method) throw NewBIOFailed();
  AutoBIO bio(BIO_new(method));
  if (bio.IsEmpty()) throw NewBIOFailed();
  return bio;
}

BIO* operator<<(BIO* bio, ConstData data) {
  if (!bio || data.IsEmpty()) return bio;
  // BIO_write takes an int length: longer ranges go in pieces.
  const unsigned char* at = data.Start();
  // BIO_write may take fewer bytes than offered, so the position moves by what was written, not by
  // the piece. The loop ends only when the whole range is out or a write fails.
  while (at != data.End()) {
    size_t piece = static_cast<size_t>(data.End() - at);
    if (piece > INT_MAX) piece = INT_MAX;
    int wrote = BIO_write(bio, at, static_cast<int>(piece));
    if (wrote <= 0) throw BIOWriteFailed();
    at += wrote;
  }
  return bio;
}

void FlushBIO(BIO* bio) {
  if (!bio) return;
  if (BIO_flush(bio) < 1) throw FlushBIOFailed();
}

AutoX509 CreateX509(ConstData der) {
  // d2i_X509 takes a signed long, so a longer range is refused before the cast could change its
  // value.
  if (der.Length() > LONG_MAX) throw CreateX509Failed();
  const unsigned char* at = der.Start();
  AutoX509 certificate(d2i_X509(nullptr, &at, static_cast<long>(der.Length())));
  if (certificate.IsEmpty()) throw CreateX509Failed();
  return certificate;
}

AutoX509_STORE NewX509_STORE() {
  AutoX509_STORE store(X509_STORE_new());
  if (store.IsEmpty()) throw NewX509_STORE_Failed();
  return store;
}

// The store takes its own reference, so the caller still owns the one it passed in.
void AddToX509_STORE(X509_STORE* store, X509* certificate) {
  if (X509_STORE_add_cert(store, certificate) == 0) throw AddToX509_STORE_Failed();
}

AutoX509_CRLStack CreateX509_CRLStack() {
  AutoX509_CRLStack crls(sk_X509_CRL_new_null());
  if (crls.IsEmpty()) throw CreateX509_CRLStackFailed();
  return crls;
}

void PushX509_CRL(STACK_OF(X509_CRL) * crls, X509_CRL* crl) {
  // The new count on success; 0, or -1 for a null stack, on failure.
  if (sk_X509_CRL_push(crls, crl) < 1) throw PushX509_CRLFailed();
}

void DeleteX509_CRL(STACK_OF(X509_CRL) * crls, X509_CRL* crl) {
  if (sk_X509_CRL_delete_ptr(crls, crl) == nullptr) throw DeleteX509_CRLFailed();
}

ConstBuffer& operator>>(ConstBuffer& in, STACK_OF(X509_CRL) * crls) {
  if (!crls || in.Remaining() > LONG_MAX) throw ReadX509_CRLStackFailed();
  // Decoding moves this copy of the cursor. The buffer itself advances only at the end, so after a
  // failure it still stands at the start of the set.
  const unsigned char* at = in.Current();
  AutoX509_CRLStack read(reinterpret_cast<STACK_OF(X509_CRL)*>(
      ASN1_item_d2i(nullptr, &at, static_cast<long>(in.Remaining()), ASN1_ITEM_rptr(VYR_X509_CRL_SET))));
  if (read.IsEmpty()) throw ReadX509_CRLStackFailed();
  // Move the lists over one by one; a failed push leaves the rest with `read`.
  while (sk_X509_CRL_num(read) > 0) {
    // Push comes before shift: if the push fails, the list is still in `read` and is freed with
    // it. After a successful push the shift takes it out of `read`, so one owner remains. Lists
    // moved before a failure stay in the caller's stack.
    X509_CRL* crl = sk_X509_CRL_value(read, 0);
    if (sk_X509_CRL_push(crls, crl) < 1) throw ReadX509_CRLStackFailed();
    sk_X509_CRL_shift(read);
  }
  in.Advance(static_cast<size_t>(at - in.Current()));
  return in;
}

Buffer& operator<<(Buffer& out, STACK_OF(X509_CRL) * crls) {
  // Measured first, so an encoding larger than the remaining room is not begun and the cursor
  // stays put.
  int length = EncodeCRLSet(crls, nullptr);
  if (length < 1 || static_cast<size_t>(length) > out.Room()) return out;
  unsigned char* at = out.Current();
  // The encoder moves `at` past what it wrote, not the buffer's cursor, which is advanced
  // separately and only when both lengths agree.
  int wrote = EncodeCRLSet(crls, &at);
  if (wrote == length) out.Advance(static_cast<size_t>(wrote));
  return out;
}

unsigned long WrittenSizeBound(STACK_OF(X509_CRL) * crls) {
  int length = EncodeCRLSet(crls, nullptr);
  return length < 1 ? 0 : static_cast<unsigned long>(length);
}

AutoX509ReferenceStack GetSigners(PKCS7* p7) {
  if (!p7) return AutoX509ReferenceStack();
  // OpenSSL builds a new stack around certificates that still belong to the PKCS #7 object. The
  // reference stack therefore frees the stack alone, and the object must outlive its use.
  return AutoX509ReferenceStack(PKCS7_get0_signers(p7, nullptr, 0));
}

AutoEVP_PKEY GetPublicKey(X509* certificate) {
  if (!certificate) return AutoEVP_PKEY();
  // X509_get_pubkey hands out a reference of its own, which the owner releases.
  return AutoEVP_PKEY(X509_get_pubkey(certificate));
}

AutoAuthorityKeyID KeyIDExtension(X509_CRL* crl) {
  if (!crl) return AutoAuthorityKeyID();
  // The extension is decoded into a new object on each call, so it belongs to the caller and not
  // to the CRL.
  return AutoAuthorityKeyID(
      static_cast<AUTHORITY_KEYID*>(X509_CRL_get_ext_d2i(crl, NID_authority_key_identifier, nullptr, nullptr)));
}

void CacheExtensions(X509* certificate) {
  // Purpose -1 asks for no particular purpose: the call only fills the cached extension fields, so
  // its result is not needed.
  if (certificate) X509_check_purpose(certificate, -1, 0);
}

ConstData FirstNameEntry(X509* certificate, int nid) {
  if (!certificate) return ConstData();
  const X509_NAME* subject = X509_get_subject_name(certificate);
  if (!subject) return ConstData();
  // The search begins after the given index, so -1 includes the first entry.
  int index = X509_NAME_get_index_by_NID(subject, nid, -1);
  if (index < 0) return ConstData();
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  if (!data || ASN1_STRING_length(data) <= 0) return ConstData();
  // The range points into the certificate's own subject name and is valid only while the
  // certificate lives.
  return ConstData(ASN1_STRING_get0_data(data), static_cast<size_t>(ASN1_STRING_length(data)));
}

ConstData FirstCommonName(X509* certificate) { return FirstNameEntry(certificate, NID_commonName); }

ConstData FirstOrganization(X509* certificate) { return FirstNameEntry(certificate, NID_organizationName); }

// Serial numbers are unique only within one issuer, so equality alone does not make two
// certificates the same.
bool SerialNumbersAreEqual(X509* a, X509* b) {
  if (!a || !b) return false;
  const ASN1_INTEGER* serialA = X509_get0_serialNumber(a);
  const ASN1_INTEGER* serialB = X509_get0_serialNumber(b);
  return serialA && serialB && ASN1_INTEGER_cmp(serialA, serialB) == 0;
}

bool PublicKeysAreEqual(X509* a, X509* b) {
  if (!a || !b) return false;
  X509_PUBKEY* keyA = X509_get_X509_PUBKEY(a);
  X509_PUBKEY* keyB = X509_get_X509_PUBKEY(b);
  if (!keyA || !keyB) return false;
  // A null output only measures. Different lengths settle the answer before anything is allocated.
  int lengthA = i2d_X509_PUBKEY(keyA, nullptr);
  int lengthB = i2d_X509_PUBKEY(keyB, nullptr);
  if (lengthA < 1 || lengthA != lengthB) return false;
  std::vector<unsigned char> bytesA(static_cast<size_t>(lengthA)), bytesB(static_cast<size_t>(lengthB));
  unsigned char* atA = bytesA.data();
  unsigned char* atB = bytesB.data();
  // Each call moves its pointer past the bytes written, so the comparison below uses the vectors
  // and not these pointers.
  if (i2d_X509_PUBKEY(keyA, &atA) != lengthA || i2d_X509_PUBKEY(keyB, &atB) != lengthB) return false;
  return bytesA == bytesB;
}
