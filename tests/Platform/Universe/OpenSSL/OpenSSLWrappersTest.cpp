// The wrappers over certificates, revocation lists and a signature that the openssl
// command made; the expected bytes come from the DER files it wrote.
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"

#include <gtest/gtest.h>

#include <openssl/pkcs7.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CertificateFixtures.h"
#include "Platform/Universe/OpenSSL/OpenSSLErrors.h"

namespace {

using certificate_fixtures::DER;
using certificate_fixtures::Load;
using certificate_fixtures::LoadCRL;
using certificate_fixtures::OpensslX509;
using certificate_fixtures::Path;
using certificate_fixtures::ReadBytes;
using certificate_fixtures::Text;

// A DER length field.
std::string Length(size_t n) {
  // A length below 0x80 is its own single byte.
  if (n < 0x80) return std::string(1, static_cast<char>(n));
  std::string bytes;
  // Each round puts the low byte in front of those already taken, so the result is big-endian: 300
  // (0x12C) gives 2C, then 01 2C.
  for (; n; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xFF));
  // The long form leads with 0x80 plus the number of length bytes, so 300 becomes 82 01 2C.
  return std::string(1, static_cast<char>(0x80 | bytes.size())) + bytes;
}

TEST(OpenSSLWrappersTest, BIOWritesAndFlushes) {
  AutoBIO memory = NewBIO(BIO_s_mem());
  ASSERT_FALSE(memory.IsEmpty());
  // Each write hands the BIO on to the next one, and the empty data in the middle adds no bytes: 3
  // + 0 + 2 are the 5 read back below.
  memory.Get() << ConstData("abc") << ConstData() << ConstData("de");
  FlushBIO(memory);
  char out[16];
  ASSERT_EQ(BIO_read(memory, out, sizeof out), 5);
  EXPECT_EQ(std::string(out, 5), "abcde");
  // A null BIO takes nothing and says nothing.
  EXPECT_EQ(static_cast<BIO*>(nullptr) << ConstData("x"), nullptr);
  EXPECT_NO_THROW(FlushBIO(nullptr));
  EXPECT_THROW(NewBIO(nullptr), NewBIOFailed);
}

TEST(OpenSSLWrappersTest, AFailedWriteThrows) {
  // A read-only memory BIO refuses writes.
  static const char text[] = "read only";
  AutoBIO readOnly(BIO_new_mem_buf(text, sizeof text));
  ASSERT_FALSE(readOnly.IsEmpty());
  EXPECT_THROW(readOnly.Get() << ConstData("x"), BIOWriteFailed);
}

TEST(OpenSSLWrappersTest, CreateX509ReadsDERAndRefusesAnythingElse) {
  std::string der = ReadBytes(Path("owner.der"));
  ASSERT_FALSE(der.empty());
  AutoX509 owner = CreateX509(ConstData(der.data(), der.size()));
  ASSERT_FALSE(owner.IsEmpty());
  // Encoding the parsed certificate again has to give the file's bytes exactly, so nothing was
  // lost or reordered on the way in.
  EXPECT_EQ(DER(owner), der);
  // Half the file still starts like a certificate, but its outer length promises more bytes than
  // are there.
  EXPECT_THROW(CreateX509(ConstData(der.data(), der.size() / 2)), CreateX509Failed);
  EXPECT_THROW(CreateX509(ConstData("not a certificate")), CreateX509Failed);
  EXPECT_THROW(CreateX509(ConstData()), CreateX509Failed);
}

TEST(OpenSSLWrappersTest, AStoreTrustsWhatIsAdded) {
  AutoX509 root = Load("root"), registrar = Load("registrar");
  ASSERT_FALSE(root.IsEmpty() || registrar.IsEmpty());
  AutoX509_STORE store = NewX509_STORE();
  AddToX509_STORE(store, root);
  // Only the root was added to the store, so a result of 1 needs a chain from the registrar's
  // certificate up to that root.
  AutoX509_STORE_CTX context(store, registrar, nullptr);
  EXPECT_EQ(X509_verify_cert(context), 1) << X509_verify_cert_error_string(X509_STORE_CTX_get_error(context));
  EXPECT_THROW(AddToX509_STORE(store, nullptr), AddToX509_STORE_Failed);
}

TEST(OpenSSLWrappersTest, CRLStacksPushAndDelete) {
  AutoX509_CRLStack crls = CreateX509_CRLStack();
  // These are raw pointers because ownership moves: a pushed list belongs to the stack, and a
  // deleted one comes back to the test.
  X509_CRL* root = LoadCRL("root");
  X509_CRL* registrar = LoadCRL("registrar-empty");
  ASSERT_TRUE(root && registrar);
  PushX509_CRL(crls, root);
  PushX509_CRL(crls, registrar);
  EXPECT_EQ(sk_X509_CRL_num(crls), 2);
  DeleteX509_CRL(crls, root);
  EXPECT_EQ(sk_X509_CRL_num(crls), 1);
  // The comparison is by pointer, so the stack must hold the very object that was pushed and not a
  // copy.
  EXPECT_EQ(sk_X509_CRL_value(crls, 0), registrar);
  // Deleting leaves the list to its caller.
  EXPECT_THROW(DeleteX509_CRL(crls, root), DeleteX509_CRLFailed);
  // The root list left the stack above, so the test frees it. The registrar list is still held by
  // the stack and must not be freed here.
  X509_CRL_free(root);
  EXPECT_THROW(PushX509_CRL(nullptr, registrar), PushX509_CRLFailed);
}

TEST(OpenSSLWrappersTest, CRLSetIsTaggedOneAndSorted) {
  // These are the same two lists that are pushed below, read as raw bytes, so the expected
  // encoding does not depend on the wrappers.
  std::vector<std::string> members = {ReadBytes(Path("registrar-revoked.crl.der")), ReadBytes(Path("root.crl.der"))};
  ASSERT_FALSE(members[0].empty() || members[1].empty());
  AutoX509_CRLStack crls = CreateX509_CRLStack();
  PushX509_CRL(crls, LoadCRL("registrar-revoked"));
  PushX509_CRL(crls, LoadCRL("root"));
  // DER orders a SET OF by its members' encodings.
  std::sort(members.begin(), members.end());
  // 0xA1 is the context-specific constructed tag 1, which stands in place of the universal SET tag
  // 0x31. One length covers both members together.
  std::string expected = "\xA1" + Length(members[0].size() + members[1].size()) + members[0] + members[1];
  ASSERT_EQ(WrittenSizeBound(crls), expected.size());
  // Three spare bytes let the written length differ from the buffer's size, and the first of them
  // serves as the trailing byte of the read below.
  std::vector<unsigned char> bytes(expected.size() + 3, 0xEE);
  Buffer out(bytes.data(), bytes.size());
  out << crls.Get();
  ASSERT_EQ(out.WrittenLength(), expected.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data()), expected.size()), expected);

  // Read back behind a list already held, with a trailing byte left unread.
  AutoX509_CRLStack read = CreateX509_CRLStack();
  PushX509_CRL(read, LoadCRL("registrar-empty"));
  // The input is one byte longer than the set, so exactly one byte has to remain after the read.
  ConstBuffer in(bytes.data(), expected.size() + 1);
  in >> read.Get();
  EXPECT_EQ(in.Remaining(), 1u);
  // Reading appends to the stack: the one list already held plus the two from the set make three,
  // with the old one still first.
  ASSERT_EQ(sk_X509_CRL_num(read), 3);
  EXPECT_EQ(DER(sk_X509_CRL_value(read, 0)), ReadBytes(Path("registrar-empty.crl.der")));
  EXPECT_EQ(DER(sk_X509_CRL_value(read, 1)), members[0]);
  EXPECT_EQ(DER(sk_X509_CRL_value(read, 2)), members[1]);
}

TEST(OpenSSLWrappersTest, CRLSetEdgeCases) {
  AutoX509_CRLStack empty = CreateX509_CRLStack();
  // An empty set still takes its tag and a zero length, 2 bytes, while a null stack takes none at
  // all.
  EXPECT_EQ(WrittenSizeBound(empty), 2u);
  EXPECT_EQ(WrittenSizeBound(nullptr), 0u);
  unsigned char bytes[4] = {};
  Buffer out(bytes, sizeof bytes);
  out << empty.Get();
  ASSERT_EQ(out.WrittenLength(), 2u);
  EXPECT_EQ(bytes[0], 0xA1);
  EXPECT_EQ(bytes[1], 0x00);
  ConstBuffer in(bytes, 2);
  in >> empty.Get();
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(sk_X509_CRL_num(empty), 0);

  // A buffer too small takes nothing.
  AutoX509_CRLStack one = CreateX509_CRLStack();
  PushX509_CRL(one, LoadCRL("root"));
  // Four bytes cannot hold a whole revocation list, and the write must then leave the buffer empty
  // instead of partly filled.
  Buffer small(bytes, sizeof bytes);
  small << one.Get();
  EXPECT_EQ(small.WrittenLength(), 0u);

  // A universal SET, a truncated set and no bytes at all are refused, the cursor kept.
  std::string member = ReadBytes(Path("root.crl.der"));
  // 0x31 is the tag of an ordinary SET, so the first text differs from a good one in its tag
  // alone. The second keeps the right tag but is cut at 40 bytes, before its member is complete.
  for (std::string wrong : {"\x31" + Length(member.size()) + member,
                            ("\xA1" + Length(member.size()) + member).substr(0, 40), std::string()}) {
    ConstBuffer at(wrong.data(), wrong.size());
    EXPECT_THROW(at >> one.Get(), ReadX509_CRLStackFailed) << wrong.size();
    EXPECT_EQ(at.Remaining(), wrong.size());
  }
  // The list pushed earlier is still the only one, so the refused reads added nothing to the
  // stack.
  EXPECT_EQ(sk_X509_CRL_num(one), 1);
}

TEST(OpenSSLWrappersTest, KeyIDExtensionNamesTheIssuersKey) {
  // No stack takes these two lists, so the test frees both at its end.
  X509_CRL* registrarList = LoadCRL("registrar-empty");
  X509_CRL* rootList = LoadCRL("root");
  ASSERT_TRUE(registrarList && rootList);
  AutoAuthorityKeyID id = KeyIDExtension(registrarList);
  ASSERT_FALSE(id.IsEmpty());
  ASSERT_NE(id.Get()->keyid, nullptr);
  // openssl prints the registrar's subject key identifier as hex pairs with colons.
  std::string printed = OpensslX509("registrar", "-ext subjectKeyIdentifier");
  std::string hex;
  for (int i = 0; i < ASN1_STRING_length(id.Get()->keyid); ++i) {
    char pair[4];
    snprintf(pair, sizeof pair, "%02X", ASN1_STRING_get0_data(id.Get()->keyid)[i]);
    // A colon goes before each pair but the first, as in 0A:1B:2C, to match the form that openssl
    // prints.
    hex += std::string(i ? ":" : "") + pair;
  }
  // The command prints a heading around the identifier, so the hex text is searched for within the
  // output.
  EXPECT_NE(printed.find(hex), std::string::npos) << printed << " / " << hex;
  // A list that yields no key identifier gives an empty holder, not an exception, and so does a
  // null list.
  EXPECT_TRUE(KeyIDExtension(rootList).IsEmpty());
  EXPECT_TRUE(KeyIDExtension(nullptr).IsEmpty());
  X509_CRL_free(registrarList);
  X509_CRL_free(rootList);
}

TEST(OpenSSLWrappersTest, GetSignersGivesTheSignersCertificate) {
  std::string der = ReadBytes(Path("content.p7s"));
  // d2i_PKCS7 moves the pointer it is given past what it parsed, so it gets a separate variable.
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  AutoPKCS7 signature(d2i_PKCS7(nullptr, &at, static_cast<long>(der.size())));
  ASSERT_FALSE(signature.IsEmpty());
  AutoX509ReferenceStack signers = GetSigners(signature);
  ASSERT_FALSE(signers.IsEmpty());
  ASSERT_EQ(sk_X509_num(signers), 1);
  EXPECT_EQ(DER(sk_X509_value(signers, 0)), ReadBytes(Path("owner.der")));
  EXPECT_TRUE(GetSigners(nullptr).IsEmpty());
}

TEST(OpenSSLWrappersTest, SubjectEntriesAndKeys) {
  AutoX509 owner = Load("owner"), sameKey = Load("same-key"), registrar = Load("registrar"),
           fifteenth = Load("fifteenth");
  ASSERT_FALSE(owner.IsEmpty() || sameKey.IsEmpty() || registrar.IsEmpty() || fifteenth.IsEmpty());
  EXPECT_EQ(Text(FirstCommonName(owner)), "Owner");
  EXPECT_EQ(Text(FirstCommonName(registrar)), "Test Registrar");
  EXPECT_EQ(Text(FirstOrganization(registrar)), "Test Organization");
  EXPECT_EQ(Text(FirstOrganization(fifteenth)), "Test Sites");
  // The owner's subject yields no organization, which comes back as empty data, the same answer as
  // for a null certificate.
  EXPECT_TRUE(FirstOrganization(owner).IsEmpty());
  EXPECT_TRUE(FirstCommonName(nullptr).IsEmpty());

  // These two certificates share a key but not a serial number, which shows that the two
  // comparisons look at different fields.
  EXPECT_TRUE(PublicKeysAreEqual(owner, sameKey));
  EXPECT_FALSE(SerialNumbersAreEqual(owner, sameKey));
  EXPECT_TRUE(SerialNumbersAreEqual(owner, owner));
  EXPECT_FALSE(PublicKeysAreEqual(owner, registrar));
  // A null certificate on either side makes the comparison false.
  EXPECT_FALSE(PublicKeysAreEqual(owner, nullptr));
  EXPECT_FALSE(SerialNumbersAreEqual(nullptr, owner));

  AutoEVP_PKEY key = GetPublicKey(owner);
  ASSERT_FALSE(key.IsEmpty());
  EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
  EXPECT_TRUE(GetPublicKey(nullptr).IsEmpty());
  EXPECT_NO_THROW(CacheExtensions(nullptr));
  CacheExtensions(registrar);
  // EXFLAG_CA comes from the decoded basic constraints, which mark the registrar as a certificate
  // authority.
  EXPECT_TRUE(X509_get_extension_flags(registrar) & EXFLAG_CA);
}

}  // namespace
