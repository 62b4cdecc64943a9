// A message signed by the openssl command splits into its content part, whose bytes
// verify against the signature, and a signature part whose base64 body decodes to the
// very DER bytes openssl extracts from the message.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "EventLog.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/MultipartSplitter.h"
#include "Platform/Universe/MIME/SignatureRemover.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"
#include "Platform/Universe/MIME/TransferDecodingDataMaker.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

class Collector : public DataReceiver {
public:
  void Start() override { bytes.clear(); }
  void Receive(ConstData data) override { bytes.append(reinterpret_cast<const char*>(data.Start()), data.Length()); }
  std::string bytes;
};

// The parts of a multipart/signed message: the first as its byte range, the second
// decoded by its transfer encoding.
class SignedReader : public MessageReceiver {
public:
  SignedReader() : remover(LineReceiver::ignore), partMaker(part), splitter(tee, ConstData()) {}

  DataReceiver& StartField(unsigned long, ConstData name) override {
    return name == ConstData("content-type") ? lexer(contentType) : DataReceiver::ignore;
  }
  LineReceiver& StartBody(unsigned long) override {
    return splitter(tee, contentType.boundary.Written());
  }

  ContentTypeReceiver contentType;
  SignatureRemover remover;
  Collector signature;
  int partCount = 0;

private:
  // Sends every part both to the remover (which keeps the first) and to the part maker.
  class Tee : public LineReceiver {
  public:
    explicit Tee(SignedReader& reader) : reader(reader) {}
    void Start(unsigned long p) override {
      ++reader.partCount;
      reader.remover.Start(p);
      reader.partMaker.Start(p);
    }
    void Receive(ConstData d) override {
      reader.remover.Receive(d);
      reader.partMaker.Receive(d);
    }
    void ReceiveLineBreak(Range<unsigned long> r) override {
      reader.remover.ReceiveLineBreak(r);
      reader.partMaker.ReceiveLineBreak(r);
    }
    void ReceiveEnd(unsigned long p) override {
      reader.remover.ReceiveEnd(p);
      reader.partMaker.ReceiveEnd(p);
    }

  private:
    SignedReader& reader;
  };

  // Decodes the second part's body by its Content-Transfer-Encoding.
  class Part : public MessageReceiver {
  public:
    explicit Part(SignedReader& reader) : reader(reader) {}
    void Start(unsigned long) override { encoding.clear(); }
    DataReceiver& StartField(unsigned long, ConstData name) override {
      return name == ConstData("content-transfer-encoding") ? encodingCollector : DataReceiver::ignore;
    }
    void EndField(unsigned long) override { encoding = encodingCollector.bytes; }
    LineReceiver& StartBody(unsigned long) override {
      if (reader.partCount != 2) return LineReceiver::ignore;
      return decoding(ConstData(encoding.data(), encoding.size()), reader.signature);
    }

  private:
    SignedReader& reader;
    Collector encodingCollector;
    std::string encoding;
    TransferDecodingDataMaker decoding;
  };

  StructuredFieldMaker lexer;
  Part part{*this};
  MessageMaker partMaker;
  Tee tee{*this};
  MultipartSplitter splitter;
};

class SignedMessageTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = std::string(VYR_TEST_BINARY_DIR) + "/signed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=MIME-test -days 1 -keyout " + dir +
                  "/key.pem -out " + dir + "/cert.pem"),
              0);
  }
  void TearDown() override { Shell("rm -rf " + dir); }

  std::string dir;
};

TEST_F(SignedMessageTest, SplitsIntoVerifiableContentAndTheDerSignature) {
  const std::string content = "Content-Type: text/plain\r\n\r\nsigned text\r\n\r\n--not a delimiter\r\nend\r\n";
  WriteFile(dir + "/content.txt", content);
  for (const char* eol : {"", " -crlfeol"}) {
    SCOPED_TRACE(std::string("line ends:") + eol);
    ASSERT_EQ(Shell("openssl smime -sign -md sha1" + std::string(eol) + " -in " + dir + "/content.txt -signer " +
                  dir + "/cert.pem -inkey " + dir + "/key.pem -out " + dir + "/signed.txt"),
              0);
    ASSERT_EQ(Shell("openssl smime -pk7out -in " + dir + "/signed.txt | openssl pkcs7 -outform DER -out " + dir +
                  "/expected.der"),
              0);
    const std::string message = ReadFile(dir + "/signed.txt");

    SignedReader reader;
    MessageMaker maker(reader);
    PushLines(maker, message);

    EXPECT_EQ(reader.contentType.type, MIMEType::cMultipartSigned);
    EXPECT_EQ(reader.contentType.micalg, cHashSHA1);
    EXPECT_EQ(MakeString(reader.contentType.protocol.Written()), "application/x-pkcs7-signature");
    EXPECT_EQ(reader.partCount, 2);

    const std::string first = message.substr(reader.remover.firstStart, reader.remover.firstEnd - reader.remover.firstStart);
    EXPECT_EQ(first, content);
    WriteFile(dir + "/first.bin", first);
    WriteFile(dir + "/signature.der", reader.signature.bytes);
    EXPECT_EQ(Shell("cmp " + dir + "/signature.der " + dir + "/expected.der"), 0);
    EXPECT_EQ(Shell("openssl cms -verify -noverify -binary -inform DER -in " + dir + "/signature.der -content " +
                  dir + "/first.bin -out /dev/null"),
              0);
  }
}

}  // namespace
