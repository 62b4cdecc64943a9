// Digests compared with the openssl command (MD5) and sha1sum (SHA-1) over the same bytes.
#include "Platform/Universe/OpenSSL/OpenSSLHash.h"

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <random>
#include <string>
#include <vector>

#include "CertificateFixtures.h"
#include "Platform/Universe/OpenSSL/OpenSSLErrors.h"
#include "Platform/Universe/Receivers/DataTee.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

// Writes two lower-case digits for each byte, high half first, so 0xa9 gives "a9". The peers print
// the same form, which lets the texts be compared directly.
std::string Hex(ConstData bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < bytes.Length(); ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

// The first word a peer prints about the bytes (its digest in hexadecimal).
std::string PeerDigest(const std::string& command, const std::string& data) {
  // openssl prints a label, "= " and the digest, while sha1sum prints the digest first and then a
  // file name. Cutting after the last "= " handles the one, and stopping at the first blank or
  // line break handles the other.
  std::string out = peer_process::RunPeerOnBytes(command, data);
  size_t at = out.rfind("= ");
  if (at != std::string::npos) out = out.substr(at + 2);
  return out.substr(0, out.find_first_of(" \n"));
}

// Sends one whole stream in pieces of the given size, the last one shorter if need be: "abc" by 2
// arrives as "ab" and "c". Empty data gives Start and ReceiveEnd with nothing between. The piece
// must not be 0, or the loop would not advance.
void Stream(DataReceiver& receiver, const std::string& data, size_t piece) {
  receiver.Start();
  for (size_t at = 0; at < data.size(); at += piece)
    receiver.Receive(ConstData(data.data() + at, std::min(piece, data.size() - at)));
  receiver.ReceiveEnd();
}

std::string RandomBytes(size_t length, unsigned seed) {
  // The generator's sequence is fixed by the standard, so one seed gives the same bytes on each
  // run and a failure can be repeated.
  std::mt19937 random(seed);
  std::string data(length, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

TEST(OpenSSLHashTest, BothDigestsOfOneStreamMatchThePeers) {
  for (const std::string& data : {std::string(), std::string("abc"), RandomBytes(100000, 7)}) {
    std::string md5Peer = PeerDigest("openssl dgst -md5", data);
    std::string sha1Peer = PeerDigest("sha1sum", data);
    // An MD5 digest is 16 bytes and a SHA-1 digest 20, so 32 and 40 digits show that the peers
    // answered before their texts are used as the expected values.
    ASSERT_EQ(md5Peer.size(), 32u) << "openssl did not run";
    ASSERT_EQ(sha1Peer.size(), 40u) << "sha1sum did not run";
    // Both digests work on blocks of 64 bytes, so pieces of 63, 64 and 65 end just before, on and
    // just after a block's edge.
    for (size_t piece : {1, 63, 64, 65, 4096}) {
      // Feeding 100000 bytes one at a time is skipped; the two short inputs still cover that piece
      // size.
      if (data.size() > 1000 && piece < 63) continue;
      HashSet hashes;
      Stream(hashes(cHashMD5 | cHashSHA1), data, piece);
      ASSERT_NE(hashes.MD5(), nullptr);
      ASSERT_NE(hashes.SHA1(), nullptr);
      EXPECT_EQ(Hex(hashes.MD5()->Value().Bytes()), md5Peer) << data.size() << " " << piece;
      EXPECT_EQ(Hex(hashes.SHA1()->Value().Bytes()), sha1Peer) << data.size() << " " << piece;
    }
  }
}

// A digest outside the set is a null pointer, not an empty value, so callers must check before
// asking for its Value, as the guards below do.
TEST(OpenSSLHashTest, TheSetChoosesTheDigests) {
  std::string data = "The quick brown fox";
  std::string md5Peer = PeerDigest("openssl dgst -md5", data);
  std::string sha1Peer = PeerDigest("sha1sum", data);
  struct Case {
    HashAlgorithmSet set;
    bool md5;
    bool sha1;
  } cases[] = {{0, false, false}, {cHashMD5, true, false}, {cHashSHA1, false, true}, {3, true, true}};
  for (const Case& c : cases) {
    HashSet hashes;
    Stream(hashes(c.set), data, 5);
    EXPECT_EQ(hashes.MD5() != nullptr, c.md5) << c.set;
    EXPECT_EQ(hashes.SHA1() != nullptr, c.sha1) << c.set;
    if (c.md5) {
      EXPECT_EQ(Hex(hashes.MD5()->Value().Bytes()), md5Peer);
    }
    if (c.sha1) {
      EXPECT_EQ(Hex(hashes.SHA1()->Value().Bytes()), sha1Peer);
    }
  }
}

// The receiver is used twice without a new setup. The expected text is the SHA-1 of "abc" alone,
// so anything left over from the first stream would change it. The BIO is still there after
// ReceiveEnd.
TEST(OpenSSLHashTest, StartBeginsAFreshDigest) {
  OpenSSLHash hash;
  DataReceiver& receiver = hash(EVPInitializer::The().SHA1());
  Stream(receiver, "first stream", 3);
  Stream(receiver, "abc", 1);
  EXPECT_EQ(Hex(hash.Value().Bytes()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  ASSERT_NE(hash.Bio(), nullptr);
  EXPECT_EQ(BIO_method_type(hash.Bio()), BIO_TYPE_MD);
}

// Before a digest is chosen, data and the end of a stream are accepted without effect and the
// value stays empty. Start is the one call that reports the missing digest.
TEST(OpenSSLHashTest, NothingIsComputedBeforeStart) {
  OpenSSLHash hash;
  EXPECT_EQ(hash.Bio(), nullptr);
  EXPECT_EQ(hash.Value().Length(), 0u);
  EXPECT_NO_THROW(hash.Receive(ConstData("x")));
  EXPECT_NO_THROW(hash.ReceiveEnd());
  // Without a digest, Start cannot set one up.
  EXPECT_THROW(hash.Start(), NewDigestBIOFailed);
}

TEST(OpenSSLHashTest, EVPInitializerGivesTheTwoDigests) {
  // The() gives one shared object, and repeated calls to MD5() return the same pointer, so a
  // digest may be compared by address.
  const EVPInitializer& evp = EVPInitializer::The();
  EXPECT_EQ(&evp, &EVPInitializer::The());
  EXPECT_EQ(EVP_MD_get_type(evp.MD5()), NID_md5);
  EXPECT_EQ(EVP_MD_get_type(evp.SHA1()), NID_sha1);
  EXPECT_EQ(evp.MD5(), evp.MD5());
}

// Two values are equal only if their length is the same, not 0, and all bytes agree. Bytes beyond
// cCapacity are not cut off: the value becomes empty, and an empty value equals nothing, not even
// itself. A digest that was never computed therefore cannot pass as a match.
TEST(OpenSSLHashValueTest, EqualityNeedsALengthAndTheSameBytes) {
  unsigned char bytes[OpenSSLHashValue::cCapacity + 1];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  OpenSSLHashValue full(ConstData(bytes, OpenSSLHashValue::cCapacity));
  OpenSSLHashValue tooLong(ConstData(bytes, sizeof bytes));
  OpenSSLHashValue shorter(ConstData(bytes, 20));
  OpenSSLHashValue empty;
  OpenSSLHashValue emptyToo(ConstData(bytes, size_t(0)));
  EXPECT_EQ(full.Length(), OpenSSLHashValue::cCapacity);
  EXPECT_TRUE(full == OpenSSLHashValue(ConstData(bytes, OpenSSLHashValue::cCapacity)));
  EXPECT_TRUE(full == full);
  EXPECT_FALSE(full == shorter);
  EXPECT_FALSE(shorter == full);
  EXPECT_EQ(tooLong.Length(), 0u);
  EXPECT_FALSE(tooLong == tooLong);
  EXPECT_FALSE(empty == empty);
  EXPECT_FALSE(empty == emptyToo);
  EXPECT_TRUE(empty != emptyToo);
  unsigned char other[20];
  std::copy(bytes, bytes + 20, other);
  // Flips one bit in the last of the 20 bytes, so a comparison that stopped early would wrongly
  // find the values equal.
  other[19] ^= 1;
  EXPECT_FALSE(shorter == OpenSSLHashValue(ConstData(other, sizeof other)));
}

TEST(OpenSSLHashValueTest, AValueFromTheDigestEqualsThePeersBytes) {
  HashSet hashes;
  Stream(hashes(cHashSHA1), "abc", 2);
  unsigned char expected[] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                              0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
  EXPECT_TRUE(hashes.SHA1()->Value() == OpenSSLHashValue(ConstData(expected, sizeof expected)));
}

// Records the events it receives, in a log shared with others.
class Recorder : public DataReceiver {
public:
  // The log is held by reference and must outlive the recorder. Two recorders writing to one
  // string make the order of events between them visible.
  Recorder(char name, std::string& log) : name(name), log(log) {}
  void Start() override { log += std::string(1, name) + "S "; }
  void Receive(ConstData data) override {
    log += std::string(1, name) + "[" + std::string(reinterpret_cast<const char*>(data.Start()), data.Length()) + "] ";
  }
  void ReceiveEnd() override { log += std::string(1, name) + "E "; }

private:
  char name;
  std::string& log;
};

// The tee passes on each event to both slots before the next event arrives, so the log alternates
// between a and b instead of showing one whole stream after the other.
TEST(DataTeeTest, EveryEventGoesToTheFirstThenTheSecond) {
  std::string log;
  Recorder first('a', log), second('b', log);
  DataTee2 tee;
  tee.Set(0, first);
  tee.Set(1, second);
  tee.Start();
  tee.Receive(ConstData("xy"));
  tee.Receive(ConstData("z"));
  tee.ReceiveEnd();
  EXPECT_EQ(log, "aS bS a[xy] b[xy] a[z] b[z] aE bE ");
}

TEST(DataTeeTest, UnsetSlotsIgnoreTheStream) {
  std::string log;
  Recorder second('b', log);
  DataTee2 tee;
  // A slot starts out as the shared ignoring receiver, so the tee can stream without testing for
  // null.
  EXPECT_EQ(&tee.Get(0), &DataReceiver::ignore);
  tee.Set(1, second);
  tee.Start();
  tee.Receive(ConstData("q"));
  tee.ReceiveEnd();
  EXPECT_EQ(log, "bS b[q] bE ");
}

}  // namespace

namespace {

std::string FixtureBytes(const std::string& name) {
  return certificate_fixtures::ReadBytes(certificate_fixtures::Path(name));
}

// The digest BIO is what OpenSSL's signature check reads the content's digest from: the
// openssl command's signature over the content verifies against it, and not against the
// digest of other bytes.
TEST(OpenSSLHashTest, TheDigestBIOServesTheSignatureCheck) {
  std::string der = FixtureBytes("content.p7s");
  std::string owner = FixtureBytes("owner.der");
  ASSERT_FALSE(der.empty() || owner.empty());
  const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
  AutoPKCS7 signature(d2i_PKCS7(nullptr, &at, static_cast<long>(der.size())));
  ASSERT_FALSE(signature.IsEmpty());
  // d2i_PKCS7 moved the pointer past the bytes it read, so it has to be set anew for the
  // certificate.
  at = reinterpret_cast<const unsigned char*>(owner.data());
  AutoX509 signer(d2i_X509(nullptr, &at, static_cast<long>(owner.size())));
  ASSERT_FALSE(signer.IsEmpty());
  // The list belongs to the signature and is not freed here.
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(signature);
  ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(infos), 1);
  for (const std::string& content : {FixtureBytes("content.txt"), std::string("Other content\r\n")}) {
    HashSet hashes;
    Stream(hashes(cHashSHA1), content, 7);
    // OpenSSL looks along the BIO chain for a digest of the signer's algorithm, so the stream must
    // have gone through SHA-1 first. Only 1 means verified; a refusal may be 0 or negative, hence
    // the comparison with 1 below.
    int verified = PKCS7_signatureVerify(hashes.SHA1()->Bio(), signature, sk_PKCS7_SIGNER_INFO_value(infos, 0), signer);
    EXPECT_EQ(verified == 1, content == FixtureBytes("content.txt")) << content;
    // A refused signature leaves its reasons in the thread's error queue.
    ERR_clear_error();
  }
}

}  // namespace
