// A message signed by the openssl command splits into its content part, whose bytes
// verify against the signature, and a signature part whose base64 body decodes to the
// very DER bytes openssl extracts from the message.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <string>

#include "EventLog.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/MultipartSplitter.h"
#include "Platform/Universe/MIME/SignatureRemover.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"
#include "Platform/Universe/MIME/TransferDecodingDataMaker.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/WholeFiles.h"

namespace {

using test_support::ReadWholeFile;
using test_support::WriteWholeFile;

// Returns what std::system gives, with 0 for success. In a pipeline the status is that of the last
// command, and the redirection applies to that command alone.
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
  // Members are built in the order of declaration, so part and tee are declared ahead of partMaker
  // and splitter, which take them. The remover's output is ignored because only the range it
  // records is wanted.
  SignedReader() : remover(LineReceiver::ignore), partMaker(part), splitter(tee, ConstData()) {}

  DataReceiver& StartField(unsigned long, ConstData name) override {
    return name == ConstData("content-type") ? lexer(contentType) : DataReceiver::ignore;
  }
  // The boundary is known only now, after the header fields have gone through the lexer, so the
  // splitter gets it here and not in the constructor.
  LineReceiver& StartBody(unsigned long) override { return splitter(tee, contentType.boundary.Written()); }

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
      // Counted before the part maker is started, so that Part::StartBody sees 1 for the content
      // and 2 for the signature. The count is not put back, so a reader serves one message.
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
    // Runs after ignored fields too. The collector receives no other field's value, so copying it
    // again leaves the encoding as it was.
    void EndField(unsigned long) override { encoding = encodingCollector.bytes; }
    LineReceiver& StartBody(unsigned long) override {
      // Without this check the content part would be decoded into the same collector as the
      // signature.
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

class SignedMessageTest : public test_support::ScratchFolderTest {
protected:
  void SetUp() override {
    // Makes a key and a self-signed certificate in the scratch folder; -nodes leaves the key
    // unencrypted, so signing asks for no passphrase. A failure here keeps the test body from
    // running.
    ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=MIME-test -days 1 -keyout " + root +
                    "/key.pem -out " + root + "/cert.pem"),
              0);
  }
};

TEST_F(SignedMessageTest, SplitsIntoVerifiableContentAndTheDerSignature) {
  // The content has an empty line, a line that starts with two dashes and a final line break. All
  // of it must survive: the splitter may drop just the one break that belongs to the delimiter.
  const std::string content = "Content-Type: text/plain\r\n\r\nsigned text\r\n\r\n--not a delimiter\r\nend\r\n";
  WriteWholeFile(root + "/content.txt", content);
  // openssl writes its own lines with LF by default and with CR LF under -crlfeol, so the
  // delimiter's break is one byte in one run and two in the other.
  for (const char* eol : {"", " -crlfeol"}) {
    SCOPED_TRACE(std::string("line ends:") + eol);
    ASSERT_EQ(Shell("openssl smime -sign -md sha1" + std::string(eol) + " -in " + root + "/content.txt -signer " +
                    root + "/cert.pem -inkey " + root + "/key.pem -out " + root + "/signed.txt"),
              0);
    // Extracts the signature with openssl alone and converts it to DER, giving a reference that
    // owes nothing to the makers under test.
    ASSERT_EQ(Shell("openssl smime -pk7out -in " + root + "/signed.txt | openssl pkcs7 -outform DER -out " + root +
                    "/expected.der"),
              0);
    const std::string message = ReadWholeFile(root + "/signed.txt");

    SignedReader reader;
    MessageMaker maker(reader);
    PushLines(maker, message);

    EXPECT_EQ(reader.contentType.type, MIMEType::cMultipartSigned);
    EXPECT_EQ(reader.contentType.micalg, cHashSHA1);
    EXPECT_EQ(MakeString(reader.contentType.protocol.Written()), "application/x-pkcs7-signature");
    EXPECT_EQ(reader.partCount, 2);

    // The range can index the message directly because the message was pushed from its first byte,
    // so stream offsets and string offsets agree.
    const std::string first =
        message.substr(reader.remover.firstStart, reader.remover.firstEnd - reader.remover.firstStart);
    EXPECT_EQ(first, content);
    WriteWholeFile(root + "/first.bin", first);
    WriteWholeFile(root + "/signature.der", reader.signature.bytes);
    EXPECT_EQ(Shell("cmp " + root + "/signature.der " + root + "/expected.der"), 0);
    // -noverify skips the check of the certificate chain, which a self-signed certificate would
    // fail, but the signature itself is still checked. -binary keeps openssl from converting the
    // line ends of the content, which would change the digest.
    EXPECT_EQ(Shell("openssl cms -verify -noverify -binary -inform DER -in " + root + "/signature.der -content " +
                    root + "/first.bin -out /dev/null"),
              0);
  }
}

}  // namespace
