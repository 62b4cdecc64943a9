/*
 * Reads site settings, serial numbers, dates and chain positions out of X.509 certificates. The
 * settings readers go through FirstNameWithHead, which searches the subject's name entries for a
 * prefix; Hash and IsAdministrator then interpret the text found. Those texts point into the
 * certificate and are valid only while it lives. The date readers instead write into the caller's
 * buffer and return a slice of it, so that buffer must outlive the result.
 */
#include "Platform/Universe/OpenSSL/CertificateFields.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>

#include <algorithm>
#include <cstring>

#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/MIME/HashAlgorithmReceiver.h"
#include "Platform/Universe/OpenSSL/OpenSSLOwners.h"

namespace {

// The most DER content bytes a serial number that SerialNumber gives as a value has.
constexpr int cSerialNumberBytes = 4;

// ASN1_TIME_print's layout: "Mar  5 13:07:09 2004 GMT".
constexpr size_t cMonthAt = 0, cDayAt = 4, cTimeAt = 7, cYearAt = 16;
constexpr size_t cMonthLength = 3, cDayLength = 2, cTimeLength = 8, cYearLength = 4;

// Prints the time with OpenSSL into a memory BIO, then rearranges the fixed columns. The parts add
// up to 2+1+3+1+4+1+8+4 = 24 bytes, which the length check on the buffer covers.
ConstData DateText(const ASN1_TIME* time, const Data& buffer) {
  if (!time || buffer.Length() <= cDateTextLength) return ConstData();
  AutoBIO memory(BIO_new(BIO_s_mem()));
  if (memory.IsEmpty() || ASN1_TIME_print(memory, time) != 1) return ConstData();
  // One byte more than the text, to see a longer one.
  char printed[cDateTextLength + 1];
  int length = BIO_read(memory, printed, sizeof printed);
  // The column offsets hold only for text of exactly this length; a longer text fills all 25 bytes
  // and is refused here.
  if (length != static_cast<int>(cDateTextLength)) return ConstData();
  // Day, month, year, time, "GMT".
  unsigned char* out = buffer.Start();
  auto put = [&out](const char* from, size_t n) {
    std::memcpy(out, from, n);
    out += n;
  };
  put(printed + cDayAt, cDayLength);
  put(" ", 1);
  put(printed + cMonthAt, cMonthLength);
  put(" ", 1);
  put(printed + cYearAt, cYearLength);
  put(" ", 1);
  put(printed + cTimeAt, cTimeLength);
  put(" GMT", 4);
  const unsigned char* start = buffer.Start();
  // A one-digit day is printed with a leading blank; skipping it gives 23 characters that start at
  // the buffer's second byte.
  if (*start == ' ') ++start;
  return ConstData(start, static_cast<const unsigned char*>(out));
}

// Place counts from 1 at the end: in a chain of three, place 1 is index 2 and place 3 is index 0.
X509* FromTheEnd(STACK_OF(X509) * chain, int place) {
  if (!chain) return nullptr;
  int count = sk_X509_num(chain);
  return count < place ? nullptr : sk_X509_value(chain, count - place);
}

}  // namespace

ConstData FirstNameWithHead(X509* certificate, ConstData head) {
  if (!certificate) return ConstData();
  const X509_NAME* subject = X509_get_subject_name(certificate);
  if (!subject) return ConstData();
  // The search resumes after the index passed in, so -1 starts at the first entry and each round
  // moves on to the next match.
  for (int index = -1; (index = X509_NAME_get_index_by_NID(subject, NID_name, index)) >= 0;) {
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
    if (!data || ASN1_STRING_length(data) < 0) continue;
    ConstData text(ASN1_STRING_get0_data(data), static_cast<size_t>(ASN1_STRING_length(data)));
    // An entry that holds nothing but the head ends the search with an empty text; later entries
    // are not tried.
    if (text.StartsWith(head)) return ConstData(text.Start() + head.Length(), text.End());
  }
  return ConstData();
}

ConstData GatherURL(X509* certificate) { return FirstNameWithHead(certificate, "GatherURL:"); }
ConstData Server(X509* certificate) { return FirstNameWithHead(certificate, "Server:"); }
ConstData SiteName(X509* certificate) { return FirstNameWithHead(certificate, "Sitename:"); }
ConstData HashName(X509* certificate) { return FirstNameWithHead(certificate, "Hash:"); }
ConstData AdministratorType(X509* certificate) { return FirstNameWithHead(certificate, "Type:"); }

HashAlgorithmSet Hash(X509* certificate) {
  ConstData names = HashName(certificate);
  HashAlgorithmSet set = 0;
  if (names.IsEmpty()) return set;
  HashAlgorithmReceiver reader;
  try {
    DataReceiver& receiver = reader(set);
    receiver.Start();
    receiver.Receive(names);
    receiver.ReceiveEnd();
  } catch (const DataOverflow&) {
    // A name longer than any digest name: the entry is unreadable.
    return 0;
  }
  return set;
}

bool IsAdministrator(X509* certificate) {
  ConstData type = AdministratorType(certificate);
  return type.IsEmpty() || type == ConstData("Administrator");
}

uint32_t SerialNumber(X509* certificate) {
  if (!certificate) return 0;
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  if (!serial || ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER) return 0;
  const int length = ASN1_STRING_length(serial);
  const unsigned char* bytes = ASN1_STRING_get0_data(serial);
  if (length < 0 || (length > 0 && bytes == nullptr)) return 0;
  // OpenSSL keeps the magnitude; DER content is two's complement, so a positive value
  // whose top bit is set takes a zero byte in front (0x80000000 has five).
  const int contentBytes = length + (length > 0 && (bytes[0] & 0x80) != 0 ? 1 : 0);
  // This keeps values at or below 0x7FFFFFFF, so the shifts below lose no bits. The bytes 01 02
  // give 258; a serial number of zero gives the same 0 as a refused one.
  if (contentBytes > cSerialNumberBytes) return 0;
  uint32_t value = 0;
  for (int i = 0; i < length; ++i) value = (value << 8) | bytes[i];
  return value;
}

ConstData CertificateStartDate(X509* certificate, const Data& buffer) {
  return certificate ? DateText(X509_get0_notBefore(certificate), buffer) : ConstData();
}

ConstData CertificateExpirationDate(X509* certificate, const Data& buffer) {
  return certificate ? DateText(X509_get0_notAfter(certificate), buffer) : ConstData();
}

X509* RootCertificate(STACK_OF(X509) * chain) { return FromTheEnd(chain, 1); }
X509* RegistrarCertificate(STACK_OF(X509) * chain) { return FromTheEnd(chain, 2); }
X509* OwnerCertificate(STACK_OF(X509) * chain) { return FromTheEnd(chain, 3); }
