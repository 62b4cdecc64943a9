// Fuzzes the signed-message maker (content splitting, signature parts, transfer
// decoding, PKCS #7 parsing and signer verification) and the signature policy after it,
// with a fixed trust store: the test root of the seeds, which also anchors a fresh
// revocation store for each run. Checks that cutting the input in two changes nothing:
// the first byte chooses the cut.
#include <openssl/pkcs7.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "Platform/Universe/Basics/Exceptions.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Platform/Universe/Signatures/PKCS7SignaturePolicy.h"
#include "Platform/Universe/Signatures/SignatureSet.h"
#include "Platform/Universe/Signatures/SignedMessageMaker.h"

namespace {

// The root that signed the seeds' policy messages, read once.
X509* TestRoot() {
  static AutoX509 root = [] {
    std::ifstream in(VYR_FUZZ_TRUST_ROOT, std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (der.empty()) __builtin_trap();
    return CreateX509(ConstData(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
  }();
  return root;
}

class ContentCollector : public LineReceiver {
public:
  void Start(unsigned long) override { text += "<start>"; }
  void Receive(ConstData data) override { text.append(reinterpret_cast<const char*>(data.Start()), data.Length()); }
  void ReceiveLineBreak(Range<unsigned long> lineBreak) override {
    text += "<" + std::to_string(lineBreak.Length()) + ">";
  }
  void ReceiveEnd(unsigned long) override { text += "<end>"; }
  std::string text;
};

// What the maker and the policy found in the message pushed in two pieces.
std::string Outcome(ConstData message, size_t cut) {
  ContentCollector content;
  X509RevocationStore revocations(TestRoot());
  SignatureSet set(revocations);
  PKCS7SignaturePolicy policy(revocations);
  policy.AddTrustedCertificate(TestRoot());
  policy.IgnoreTimeErrors();
  SignedMessageMaker maker;
  MessageMaker messages;
  LineMaker lines(messages(maker(content, set)));
  std::string verdict;
  try {
    lines.Start();
    if (cut > 0) lines.Receive(ConstData(message.Start(), cut));
    if (cut < message.Length()) lines.Receive(ConstData(message.Start() + cut, message.Length() - cut));
    lines.ReceiveEnd();
    set.AuthorizeSigners(policy);
    set.ThrowAuthorizationError();
    verdict = "accepted";
  } catch (const NotASignedMessage&) {
    verdict = "not signed";
  } catch (const NoVerifiedSignature&) {
    verdict = "not verified";
  } catch (const NoAuthorizedSignature&) {
    verdict = "not authorized";
  } catch (const DataOverflow&) {
    verdict = "overflow";
  }
  std::string outcome = verdict + "|" + content.text + "|" + std::to_string(set.Verified().size()) + "|" +
                        std::to_string(set.AuthorizedCount()) + "|" + std::to_string(revocations.CRLCount());
  for (size_t i = 0; i < set.SignatureCount(); ++i) {
    unsigned char* der = nullptr;
    const int length = i2d_PKCS7(set.Signature(i), &der);
    if (length > 0) outcome += "|" + std::string(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ConstData message(data + 1, size - 1);
  const size_t cut = message.Length() == 0 ? 0 : data[0] % (message.Length() + 1);
  if (Outcome(message, cut) != Outcome(message, 0)) __builtin_trap();
  return 0;
}
