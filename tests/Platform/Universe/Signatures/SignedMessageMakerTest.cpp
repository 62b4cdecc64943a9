// Signed messages made by the openssl command: the content part reaches the content
// receiver unchanged, the collected signature is the DER openssl extracts, and the
// signer verifies exactly when openssl says the content matches its signature.
#include <gtest/gtest.h>

#include <openssl/pkcs7.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Platform/Universe/Signatures/PKCS7SignatureMaker.h"
#include "Platform/Universe/Signatures/PKCS7SignatureSet.h"
#include "Platform/Universe/Signatures/SignedMessageMaker.h"

namespace {

// Line ends must arrive untouched, as the tests compare content byte for byte, hence binary mode.
// A missing file reads as an empty string.
std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(VYR_SIGNED_MESSAGES_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Changes the first occurrence only. If the text is not there, the test is marked as failed and
// the text comes back unchanged.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The first body part's bytes, found in the file by its boundary: from after the first
// delimiter line to before the break that precedes the next one.
std::string FirstPart(const std::string& message) {
  // 10 is the length of boundary=" with its opening quote, so name points at the first character
  // of the boundary itself.
  const size_t name = message.find("boundary=\"") + 10;
  const std::string delimiter = "--" + message.substr(name, message.find('"', name) - name);
  // The header quotes the boundary without the two dashes that start a delimiter line, so a search
  // from 0 does not stop there. The next line then steps over the rest of the delimiter line.
  size_t start = message.find(delimiter, message.find("\n\n") == std::string::npos ? 0 : message.find('\n', name));
  start = message.find('\n', start) + 1;
  size_t end = message.find("\n" + delimiter, start);
  // The break before a delimiter belongs to the delimiter, and with CR LF that includes the CR. In
  // "abc\r\n--B" the search stops at index 4, and stepping back to 3 leaves "abc".
  if (end > start && message[end - 1] == '\r') --end;
  return message.substr(start, end - start);
}

// Given a null pointer, i2d_PKCS7 allocates the output itself, and the caller has to release it
// with OPENSSL_free. A negative length, its sign of failure, gives an empty string.
std::string Der(PKCS7* signature) {
  unsigned char* bytes = nullptr;
  const int length = i2d_PKCS7(signature, &bytes);
  std::string der(reinterpret_cast<char*>(bytes), length > 0 ? static_cast<size_t>(length) : 0);
  OPENSSL_free(bytes);
  return der;
}

// Rebuilds the content from its lines and, for each break, the message's bytes there.
class ContentCollector : public LineReceiver {
public:
  explicit ContentCollector(const std::string& message) : message(message) {}
  void Start(unsigned long) override { ++starts; }
  void Receive(ConstData data) override { text.append(reinterpret_cast<const char*>(data.Start()), data.Length()); }
  // The range holds offsets into the whole message, even when it arrives in pieces. Copying from
  // there restores LF or CR LF exactly as it was written.
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override {
    text.append(message, lineBreak.start, lineBreak.Length());
  }
  void ReceiveEnd(unsigned long) override { ++ends; }

  // Held by reference, so the message must outlive the collector.
  const std::string& message;
  std::string text;
  int starts = 0;
  int ends = 0;
};

// Everything here is a copy, so it stays valid after the set and the makers in Read are gone.
struct Outcome {
  std::string content;
  std::vector<std::string> signatures;
  size_t verified = 0;
};

// Reads the message in pieces of the given size (0: whole) into a fresh maker and set.
Outcome Read(const std::string& message, size_t piece = 0) {
  ContentCollector content(message);
  PKCS7SignatureSet set;
  SignedMessageMaker maker;
  MessageMaker messages;
  LineMaker lines(messages(maker(content, set)));
  lines.Start();
  // For an empty message the step is 0, but the loop then never runs, so it cannot hang.
  const size_t step = piece == 0 ? message.size() : piece;
  for (size_t at = 0; at < message.size(); at += step)
    lines.Receive(ConstData(message.data() + at, std::min(step, message.size() - at)));
  lines.ReceiveEnd();
  // However the bytes are cut, the content receiver must see exactly one start and one end.
  EXPECT_EQ(content.starts, 1);
  EXPECT_EQ(content.ends, 1);
  Outcome outcome{content.text, {}, set.Verified().size()};
  for (size_t i = 0; i < set.SignatureCount(); ++i) outcome.signatures.push_back(Der(set.Signature(i)));
  return outcome;
}

// Both fields name files: the signed message, and the signature openssl extracted from it.
struct VerifiedCase {
  const char* message;
  const char* der;
};

class SignedMessageVerifies : public ::testing::TestWithParam<VerifiedCase> {};

TEST_P(SignedMessageVerifies, PassesContentCollectsOpensslsDerAndVerifiesInPiecesOfAnySize) {
  const std::string message = ReadFixture(GetParam().message);
  ASSERT_FALSE(message.empty());
  const std::string der = ReadFixture(GetParam().der);
  ASSERT_FALSE(der.empty());
  // Tiny pieces cut through line breaks, delimiters and base64 groups. With size 1 every CR is
  // handed over apart from its LF, so any state lost between calls would show up.
  for (size_t piece : {0, 1, 2, 3, 7, 64, 4096}) {
    SCOPED_TRACE(piece);
    const Outcome outcome = Read(message, piece);
    EXPECT_EQ(outcome.content, FirstPart(message));
    ASSERT_EQ(outcome.signatures.size(), 1u);
    // The parsed signature is encoded again, and must give openssl's bytes exactly.
    EXPECT_EQ(outcome.signatures[0], der);
    EXPECT_EQ(outcome.verified, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(OpensslSmimeSign, SignedMessageVerifies,
                         ::testing::Values(VerifiedCase{"sha1-lf.eml", "sha1-lf.p7.der"},
                                           VerifiedCase{"sha1-native.eml", "sha1-native.p7.der"},
                                           VerifiedCase{"sha1-crlf.eml", "sha1-crlf.p7.der"},
                                           VerifiedCase{"md5.eml", "md5.p7.der"}),
                         [](const ::testing::TestParamInfo<VerifiedCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "sha1-native.eml" becomes "sha1_native".
                           std::string name = info.param.message;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Collecting and verifying are separate results: the signature still parses and is kept, but no
// signer is counted as verified.
TEST(SignedMessageMaker, CollectsButDoesNotVerifyWhatOpensslRejects) {
  // A changed content byte; micalg sha1 over an MD5 signature (no MD5 digest computed).
  for (const char* name : {"changed.eml", "md5-as-sha1.eml"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = Read(ReadFixture(name));
    EXPECT_EQ(outcome.signatures.size(), 1u);
    EXPECT_EQ(outcome.verified, 0u);
  }
}

// The type stands in the message header, so the exception comes out of Receive before the content
// receiver is started. Calling Start again makes the same chain usable after the throw.
TEST(SignedMessageMaker, MultipartMixedIsNotASignedMessageAndDeliversNoContent) {
  const std::string message = Replaced(ReadFixture("sha1-lf.eml"), "multipart/signed", "multipart/mixed");
  ContentCollector content(message);
  PKCS7SignatureSet set;
  SignedMessageMaker maker;
  MessageMaker messages;
  LineMaker lines(messages(maker(content, set)));
  lines.Start();
  EXPECT_THROW(lines.Receive(ConstData(message.data(), message.size())), NotASignedMessage);
  EXPECT_EQ(content.starts, 0);
  EXPECT_TRUE(content.text.empty());
  // The widest verdict catches it too.
  lines.Start();
  EXPECT_THROW(lines.Receive(ConstData(message.data(), message.size())), NoAuthorizedSignature);
}

TEST(SignedMessageMaker, PartsThatAreNoUsableSignatureAddNothing) {
  const std::string message = ReadFixture("sha1-lf.eml");
  // The "; name" ending picks out the signature part's own header. In a protocol parameter the
  // same type would be followed by a closing quote.
  const std::string type = "application/x-pkcs7-signature; name";
  // A signature part that cannot be used is no error: the content is still delivered whole and the
  // set just stays empty. In the last variant the added blank line ends the part's header early,
  // so the body begins with text that is no signature.
  for (const std::string& changed :
       {Replaced(message, type, "application/octet-stream; name"),
        Replaced(message, "Content-Transfer-Encoding: base64", "Content-Transfer-Encoding: BASE64"),
        Replaced(message, "Content-Transfer-Encoding: base64\n",
                 "Content-Transfer-Encoding: base64\n\nnot base64 DER\n")}) {
    const Outcome outcome = Read(changed);
    EXPECT_EQ(outcome.content, FirstPart(message));
    EXPECT_TRUE(outcome.signatures.empty());
    EXPECT_EQ(outcome.verified, 0u);
  }
}

TEST(SignedMessageMaker, TwoSignaturePartsGiveTwoVerifiedSigners) {
  const std::string message = ReadFixture("sha1-lf.eml");
  const size_t name = message.find("boundary=\"") + 10;
  const std::string delimiter = "\n--" + message.substr(name, message.find('"', name) - name);
  // The first delimiter after the header opens the content part, and the one after it opens the
  // signature part.
  const size_t second = message.find(delimiter, message.find(delimiter, name) + 1);
  const size_t close = message.find(delimiter + "--");
  ASSERT_LT(second, close);
  std::string twice = message;
  // Copies the signature part together with its leading delimiter and puts it before the closing
  // one, so the message stays well formed with three parts.
  twice.insert(close, message.substr(second, close - second));
  const Outcome outcome = Read(twice);
  EXPECT_EQ(outcome.signatures.size(), 2u);
  EXPECT_EQ(outcome.verified, 2u);
}

// The same set and chain are used twice. If Start did not empty the set, the second round would
// count two signatures.
TEST(SignedMessageMaker, EachMessageStartsWithAnEmptySet) {
  const std::string message = ReadFixture("sha1-lf.eml");
  ContentCollector content(message);
  PKCS7SignatureSet set;
  SignedMessageMaker maker;
  MessageMaker messages;
  LineMaker lines(messages(maker(content, set)));
  for (int round = 0; round < 2; ++round) {
    lines.Start();
    lines.Receive(ConstData(message.data(), message.size()));
    lines.ReceiveEnd();
    EXPECT_EQ(set.SignatureCount(), 1u);
    EXPECT_EQ(set.Verified().size(), 1u);
  }
}

// Calling the maker ties it to the set and returns its receiver. The bytes are the decoded
// signature, with no MIME layer around them.
void Feed(PKCS7SignatureMaker& maker, PKCS7SignatureSet& set, const std::string& bytes) {
  DataReceiver& receiver = maker(set);
  receiver.Start();
  receiver.Receive(ConstData(bytes.data(), bytes.size()));
  receiver.ReceiveEnd();
}

TEST(PKCS7SignatureMaker, KeepsAtMostItsSizeLimitOfBytes) {
  const std::string der = ReadFixture("sha1-lf.p7.der");
  PKCS7SignatureMaker maker;
  PKCS7SignatureSet set;
  // Bytes after the structure are not parsed, so only the limit drops the longer one.
  Feed(maker, set, der + std::string(16, 'x'));
  EXPECT_EQ(set.SignatureCount(), 1u);
  // Without clearing, the signature from the first feed would hide whether the next one was
  // dropped.
  set.Clear();
  // The padding alone is as long as the limit, so the total exceeds it whatever the length of the
  // DER.
  Feed(maker, set, der + std::string(PKCS7SignatureMaker::cSignatureSizeLimit, 'x'));
  EXPECT_EQ(set.SignatureCount(), 0u);
  Feed(maker, set, "no DER at all");
  EXPECT_EQ(set.SignatureCount(), 0u);
}

TEST(PKCS7SignatureSet, KeepsAtMostItsCountLimitOfSignatures) {
  const std::string der = ReadFixture("sha1-lf.p7.der");
  PKCS7SignatureMaker maker;
  PKCS7SignatureSet set;
  // The loop runs once more than the limit allows, and the extra signature is dropped without an
  // error. The same DER is fed each time, so the count also shows that equal signatures are not
  // merged.
  for (size_t i = 0; i <= PKCS7SignatureSet::cSignatureCountLimit; ++i) Feed(maker, set, der);
  EXPECT_EQ(set.SignatureCount(), PKCS7SignatureSet::cSignatureCountLimit);
}

}  // namespace
