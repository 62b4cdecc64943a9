// The site-certificate readers over certificates the openssl command made with "name"
// entries, serial numbers and start dates of known values.
#include "Platform/Universe/OpenSSL/CertificateFields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CertificateFixtures.h"

namespace {

using certificate_fixtures::Load;
using certificate_fixtures::OpensslX509;
using certificate_fixtures::Text;

// Each reader gives what follows its head in the entry, so an empty text stands both for a missing
// entry and for one with nothing after the head: "owner" and "empty-type" both read as "" for the
// type.
TEST(CertificateFieldsTest, NameEntriesAreFoundByTheirExactHead) {
  struct Case {
    const char* certificate;
    const char* siteName;
    const char* server;
    const char* gatherURL;
    const char* type;
  } cases[] = {
      {"owner", "b", "a", "", ""},
      {"fifteenth", "", "", "http://gather.test/site", ""},
      {"administrator", "", "", "", "Administrator"},
      // The rest of an entry keeps its blanks.
      {"blank-type", "", "", "", " Administrator"},
      {"empty-type", "", "", "", ""},
      {"operator", "", "", "", "Operator"},
      // Heads differing in case are not found.
      {"lower-head", "", "", "", ""},
      // The first entry with the head wins.
      {"two-sites", "first", " spaced ", "", ""},
  };
  for (const Case& c : cases) {
    AutoX509 certificate = Load(c.certificate);
    ASSERT_FALSE(certificate.IsEmpty()) << c.certificate;
    EXPECT_EQ(Text(SiteName(certificate)), c.siteName) << c.certificate;
    EXPECT_EQ(Text(Server(certificate)), c.server) << c.certificate;
    EXPECT_EQ(Text(GatherURL(certificate)), c.gatherURL) << c.certificate;
    EXPECT_EQ(Text(AdministratorType(certificate)), c.type) << c.certificate;
  }
}

// The head is compared byte for byte and the result is the rest of the entry. "Sitename:" leaves
// "b", while "Sitename: " asks for a blank that the entry does not have and so finds nothing.
TEST(CertificateFieldsTest, FirstNameWithHeadIsByteExact) {
  AutoX509 owner = Load("owner");
  ASSERT_FALSE(owner.IsEmpty());
  EXPECT_EQ(Text(FirstNameWithHead(owner, "Sitename:")), "b");
  EXPECT_TRUE(FirstNameWithHead(owner, "sitename:").IsEmpty());
  EXPECT_TRUE(FirstNameWithHead(owner, "Sitename: ").IsEmpty());
  // An empty head matches the first entry whole.
  EXPECT_EQ(Text(FirstNameWithHead(owner, "")), "Server:a");
  // The common name is no "name" entry.
  EXPECT_TRUE(FirstNameWithHead(owner, "Owner").IsEmpty());
  EXPECT_TRUE(FirstNameWithHead(nullptr, "Sitename:").IsEmpty());
}

// A missing type, an empty one and exactly "Administrator" all count as administrator. One extra
// blank is enough to lose that, because the reader keeps the blanks after the head.
TEST(CertificateFieldsTest, IsAdministratorUnlessTheTypeSaysOtherwise) {
  struct Case {
    const char* certificate;
    bool administrator;
  } cases[] = {
      {"owner", true},          // no "Type:" entry
      {"administrator", true},  // "Type:Administrator"
      {"empty-type", true},     // "Type:"
      {"blank-type", false},    // "Type: Administrator"
      {"operator", false},      // "Type:Operator"
      {"lower-head", true},     // only "type:Operator"
  };
  for (const Case& c : cases) {
    AutoX509 certificate = Load(c.certificate);
    ASSERT_FALSE(certificate.IsEmpty()) << c.certificate;
    EXPECT_EQ(IsAdministrator(certificate), c.administrator) << c.certificate;
  }
  // Without a certificate there is no type to say otherwise, so null follows the rule for a
  // missing entry.
  EXPECT_TRUE(IsAdministrator(nullptr));
}

// HashName gives the list as written and Hash the set read from it. The name in "operator" has 33
// bytes against the 20 that the receiver collects, so its text is still returned while its set is
// 0.
TEST(CertificateFieldsTest, HashReadsTheDigestListAndNeverThrows) {
  struct Case {
    const char* certificate;
    const char* name;
    HashAlgorithmSet set;
  } cases[] = {
      {"owner", "", 0},
      {"administrator", "sha1", cHashSHA1},
      {"blank-type", "md5,sha1", cHashMD5 | cHashSHA1},
      {"empty-type", "rsa-md5", cHashMD5},
      // Longer than any digest name: the reader's overflow gives no set.
      {"operator", "thisnameislongerthananydigestname", 0},
      {"lower-head", "", 0},
  };
  for (const Case& c : cases) {
    AutoX509 certificate = Load(c.certificate);
    ASSERT_FALSE(certificate.IsEmpty()) << c.certificate;
    EXPECT_EQ(Text(HashName(certificate)), c.name) << c.certificate;
    // 99 is in no row, so it stays only if Hash throws, and then the comparison below fails as
    // well.
    HashAlgorithmSet set = 99;
    EXPECT_NO_THROW(set = Hash(certificate)) << c.certificate;
    EXPECT_EQ(set, c.set) << c.certificate;
  }
  EXPECT_EQ(Hash(nullptr), 0u);
}

// The DER content bytes of the certificate's serial number, as openssl asn1parse shows
// them: the second INTEGER of the certificate (the first is its version).
size_t SerialContentBytes(const std::string& name) {
  // An asn1parse line has the form "hl=2 l=   4 prim: INTEGER", with the content length before the
  // words searched for. The first match is the version, which DER writes out only when it is not
  // the default, so the fixtures must carry one for the second match to be the serial number.
  const std::string parsed =
      peer_process::RunCapture("openssl asn1parse -in '" + certificate_fixtures::Path(name + ".pem") + "'");
  size_t at = parsed.find("prim: INTEGER");
  if (at == std::string::npos) return 0;
  at = parsed.find("prim: INTEGER", at + 1);
  if (at == std::string::npos) return 0;
  // Searching backwards from the match finds the nearest "l=", which is the content length and not
  // the end of "hl=" earlier in the line.
  const size_t length = parsed.rfind("l=", at);
  // The 2 steps over "l=", and strtoul skips the padding blanks before the number. Failure gives
  // 0, a length no row expects, so a command that did not run fails the test.
  return length == std::string::npos ? 0 : std::strtoul(parsed.c_str() + length + 2, nullptr, 10);
}

// DER integers are signed, so 0x7FFFFFFF is the largest positive value in four content bytes. A
// result of 0 stands for a real zero, a negative number and a number too long alike; 0x1000 needs
// only the two bytes 10 00 and is read in full.
TEST(CertificateFieldsTest, SerialNumberIsZeroUnlessFourContentBytesAndPositive) {
  struct Case {
    const char* certificate;
    size_t contentBytes;  // in the DER encoding
    uint32_t serial;
  } cases[] = {
      {"serial-five-bytes", 5, 0},  // 0x0102030405
      {"serial-zero", 1, 0},
      {"serial-minus-one", 1, 0},
      {"serial-one", 1, 1},
      {"serial-four-bytes", 4, 0x01020304},
      {"serial-largest", 4, 0x7FFFFFFF},
      // Four value bytes, but DER puts a zero byte in front to keep them positive.
      {"serial-top-bit", 5, 0},   // 0x80000000
      {"serial-all-ones", 5, 0},  // 0xFFFFFFFF
      {"owner", 2, 0x1000},
  };
  for (const Case& c : cases) {
    AutoX509 certificate = Load(c.certificate);
    ASSERT_FALSE(certificate.IsEmpty()) << c.certificate;
    EXPECT_EQ(SerialContentBytes(c.certificate), c.contentBytes) << c.certificate;
    EXPECT_EQ(SerialNumber(certificate), c.serial) << c.certificate;
    // Where the value counts, it is the one openssl prints in hexadecimal.
    if (c.serial != 0) {
      // For "owner" the command prints "serial=1000", and the 7 below is the length of "serial=".
      // Rows expecting 0 are left out because there the printed number may differ from the
      // reader's answer.
      std::string printed = OpensslX509(c.certificate, "-serial");
      ASSERT_EQ(printed.rfind("serial=", 0), 0u) << printed;
      EXPECT_EQ(std::strtoul(printed.c_str() + 7, nullptr, 16), c.serial) << c.certificate;
    }
  }
  EXPECT_EQ(SerialNumber(nullptr), 0u);
}

// openssl prints "Mar  5 13:07:09 2004 GMT"; the readers give "5 Mar 2004 13:07:09 GMT".
std::string Rearranged(const std::string& printed) {
  // Fixed columns: month at 0, day at 4, time at 7, year at 16. In "Mar  5 13:07:09 2004 GMT" the
  // day is cut out as " 5", and its padding blank must go because the readers write "5".
  std::string day = printed.substr(4, 2);
  if (day[0] == ' ') day.erase(0, 1);
  return day + " " + printed.substr(0, 3) + " " + printed.substr(16, 4) + " " + printed.substr(7, 8) + " GMT";
}

TEST(CertificateFieldsTest, DatesReadDayMonthYearTime) {
  struct Case {
    const char* certificate;
    const char* start;
    const char* expiration;
  } cases[] = {
      {"owner", "5 Mar 2004 13:07:09 GMT", "5 Mar 2034 13:07:09 GMT"},
      {"fifteenth", "15 Mar 2004 13:07:09 GMT", "15 Nov 2034 00:00:00 GMT"},
  };
  for (const Case& c : cases) {
    AutoX509 certificate = Load(c.certificate);
    ASSERT_FALSE(certificate.IsEmpty()) << c.certificate;
    unsigned char bytes[cDateTextLength + 1];
    Data buffer(bytes, sizeof bytes);
    // Text copies the start date before the same buffer is handed to the next reader.
    EXPECT_EQ(Text(CertificateStartDate(certificate, buffer)), c.start) << c.certificate;
    EXPECT_EQ(Text(CertificateExpirationDate(certificate, buffer)), c.expiration) << c.certificate;
    std::string notBefore = OpensslX509(c.certificate, "-startdate");
    std::string notAfter = OpensslX509(c.certificate, "-enddate");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. It must hold before the fixed cuts of 10 and 9 characters below make sense.
    ASSERT_EQ(notBefore.rfind("notBefore=", 0), 0u) << notBefore;
    ASSERT_EQ(notAfter.rfind("notAfter=", 0), 0u) << notAfter;
    EXPECT_EQ(Rearranged(notBefore.substr(10)), c.start);
    EXPECT_EQ(Rearranged(notAfter.substr(9)), c.expiration);
  }
}

// "15 Mar 2004 13:07:09 GMT" fills cDateTextLength exactly, which a one-digit day would not. A
// buffer of just that length is refused with an empty result, and one byte more is accepted.
TEST(CertificateFieldsTest, DatesNeedABufferLongerThanTheText) {
  AutoX509 owner = Load("fifteenth");
  ASSERT_FALSE(owner.IsEmpty());
  unsigned char bytes[cDateTextLength + 1];
  EXPECT_TRUE(CertificateStartDate(owner, Data(bytes, cDateTextLength)).IsEmpty());
  EXPECT_TRUE(CertificateStartDate(owner, Data()).IsEmpty());
  EXPECT_EQ(CertificateStartDate(owner, Data(bytes, sizeof bytes)).Length(), cDateTextLength);
  EXPECT_TRUE(CertificateStartDate(nullptr, Data(bytes, sizeof bytes)).IsEmpty());
  EXPECT_TRUE(CertificateExpirationDate(nullptr, Data(bytes, sizeof bytes)).IsEmpty());
}

TEST(CertificateFieldsTest, ChainPositionsCountFromTheEnd) {
  AutoX509 owner = Load("owner"), registrar = Load("registrar"), root = Load("root");
  ASSERT_FALSE(owner.IsEmpty() || registrar.IsEmpty() || root.IsEmpty());
  // The reference stack does not own its certificates; the three owners above free them, so
  // pushing needs no extra reference.
  AutoX509ReferenceStack chain(sk_X509_new_null());
  ASSERT_FALSE(chain.IsEmpty());
  EXPECT_EQ(RootCertificate(chain), nullptr);
  ASSERT_GT(sk_X509_push(chain, root), 0);
  EXPECT_EQ(RootCertificate(chain), root.Get());
  // With one certificate in the chain only the last position exists, and the second and third from
  // the end give null.
  EXPECT_EQ(RegistrarCertificate(chain), nullptr);
  EXPECT_EQ(OwnerCertificate(chain), nullptr);
  // Unshift puts a certificate in front, so the chain becomes registrar, root and then owner,
  // registrar, root.
  ASSERT_GT(sk_X509_unshift(chain, registrar), 0);
  ASSERT_GT(sk_X509_unshift(chain, owner), 0);
  EXPECT_EQ(RootCertificate(chain), root.Get());
  EXPECT_EQ(RegistrarCertificate(chain), registrar.Get());
  EXPECT_EQ(OwnerCertificate(chain), owner.Get());
  // A signer below the owner leaves the positions where they were.
  ASSERT_GT(sk_X509_unshift(chain, owner), 0);
  EXPECT_EQ(OwnerCertificate(chain), owner.Get());
  EXPECT_EQ(RegistrarCertificate(chain), registrar.Get());
  EXPECT_EQ(RootCertificate(nullptr), nullptr);
  EXPECT_EQ(RegistrarCertificate(nullptr), nullptr);
  EXPECT_EQ(OwnerCertificate(nullptr), nullptr);
}

}  // namespace
