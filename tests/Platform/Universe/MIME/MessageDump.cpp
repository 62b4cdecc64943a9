/*
 * Parses a message pushed in as raw bytes and writes what it finds as lines of text. Bytes go from
 * the line maker to the top level's message maker, which calls back into the level for fields and
 * body. A multipart body runs through a splitter into the message maker of a child level, so
 * nesting repeats the same path one step deeper; another body ends in a leaf that keeps it raw and
 * decoded. The levels append to one shared text, so the order of the callbacks is the order of the
 * output.
 */
#include "MessageDump.h"

#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/MultipartSplitter.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"
#include "Platform/Universe/MIME/TransferDecodingDataMaker.h"
#include "tests/TestSupport/HexText.h"

namespace {

using test_support::Hex;

void Append(std::string& to, ConstData data) { to.append(reinterpret_cast<const char*>(data.Start()), data.Length()); }

// Collects a stream into a string.
class Collector : public DataReceiver {
public:
  void Start() override { bytes.clear(); }
  void Receive(ConstData data) override { Append(bytes, data); }
  std::string bytes;
};

// Collects a field's value and, for a Content-Type field, feeds the lexer too.
class FieldTee : public DataReceiver {
public:
  void Start() override {
    value.clear();
    if (lexer != nullptr) lexer->Start();
  }
  void Receive(ConstData data) override {
    Append(value, data);
    if (lexer != nullptr) lexer->Receive(data);
  }
  void ReceiveEnd() override {
    if (lexer != nullptr) lexer->ReceiveEnd();
  }
  std::string value;
  DataReceiver* lexer = nullptr;
};

}  // namespace

// One level of nesting: the message itself, or the parts of a multipart body.
class MessageDump::Level : public MessageReceiver {
public:
  Level(MessageDump& dump, int depth) : maker(*this), dump(dump), depth(depth), leaf(*this) {}

  void SetDefaultType(MIMEType type) { defaultType = type; }

  // A level is reused for sibling parts, so type and encoding are put back here; otherwise a part
  // without these fields would show those of the part before it.
  void Start(unsigned long) override {
    if (depth > 0) Line("part");
    contentType.Reset(defaultType);
    encoding.clear();
  }
  DataReceiver& StartField(unsigned long, ConstData name) override {
    fieldName = MakeString(name);
    // Chosen before the receiver is returned, because its Start already forwards to the lexer.
    // Null keeps the values of other fields away from contentType.
    field.lexer = fieldName == "content-type" ? &lexer(contentType) : nullptr;
    return field;
  }
  void EndField(unsigned long) override {
    Line("field " + fieldName + " " + Hex(field.value));
    if (fieldName == "content-transfer-encoding") encoding = field.value;
  }
  LineReceiver& StartBody(unsigned long) override {
    Line("type " + std::to_string(contentType.type.Value()));
    Param("boundary", contentType.boundary);
    Param("type", contentType.typeParameter);
    Param("charset", contentType.charset);
    Param("protocol", contentType.protocol);
    if (contentType.micalg != 0) Line("micalg " + std::to_string(contentType.micalg));
    // The message is depth 0, so levels 0 to 11 may split and a multipart found at depth 12 falls
    // through to the leaf. A multipart without a boundary does too, as there is nothing to split
    // it by.
    if (contentType.major == MIMEMajorType::cMultipart && contentType.boundary.WrittenLength() != 0 &&
        depth < cMaxDepth) {
      // Built at the first multipart body and kept for later ones. The default type is set each
      // time, before the splitter can start a part that reads it.
      if (!parts) parts = std::make_unique<Level>(dump, depth + 1);
      parts->SetDefaultType(contentType.type == MIMEType::cMultipartDigest ? MIMEType::cMessageRFC822
                                                                           : MIMEType::cTextPlain);
      return splitter(parts->maker, contentType.boundary.Written());
    }
    // The leaf's Start forwards to decodedTo, so the decoder has to be in place before the leaf is
    // handed out.
    leaf.decodedTo = &decoding(ConstData(encoding.data(), encoding.size()), leaf.decoded);
    return leaf;
  }
  void ReceiveEnd(unsigned long) override {
    if (depth > 0) Line("end");
  }

  MessageMaker maker;

private:
  // The body of a leaf: its bytes as they came, and decoded.
  class Leaf : public LineReceiver {
  public:
    explicit Leaf(Level& level) : level(level) {}
    void Start(unsigned long position) override {
      body.clear();
      decodedTo->Start(position);
    }
    void Receive(ConstData data) override {
      Append(body, data);
      decodedTo->Receive(data);
    }
    void ReceiveLineBreak(Range<unsigned long> lineBreak) override {
      // A break arrives as offsets, not bytes, so its bytes are copied from the source. The range
      // is checked first, since a bad one would make the length wrap or read past the end.
      const ConstData& source = level.dump.source;
      if (lineBreak.start <= lineBreak.end && lineBreak.end <= source.Length())
        Append(body, ConstData(source.Start() + lineBreak.start, lineBreak.end - lineBreak.start));
      else
        level.dump.breakOutsideSource = true;
      decodedTo->ReceiveLineBreak(lineBreak);
    }
    void ReceiveEnd(unsigned long position) override {
      // The decoder hears the end before decoded.bytes is printed, so output it gives only at the
      // end is included.
      decodedTo->ReceiveEnd(position);
      level.Line("body " + Hex(body));
      if (level.encoding == "base64") level.Line("decoded " + Hex(decoded.bytes));
    }

    LineReceiver* decodedTo = &LineReceiver::ignore;
    Collector decoded;

  private:
    Level& level;
    std::string body;
  };

  void Line(const std::string& line) { dump.text += line + "\n"; }
  void Param(const char* name, const Buffer& value) {
    if (value.WrittenLength() != 0) Line(std::string("param ") + name + " " + Hex(MakeString(value.Written())));
  }

  MessageDump& dump;
  int depth;
  MIMEType defaultType = MIMEType::cTextPlain;
  ContentTypeReceiver contentType;
  StructuredFieldMaker lexer;
  FieldTee field;
  std::string fieldName;
  std::string encoding;
  MultipartSplitter splitter;
  std::unique_ptr<Level> parts;
  TransferDecodingDataMaker decoding;
  Leaf leaf;
};

MessageDump::MessageDump(ConstData source)
    : source(source), top(std::make_unique<Level>(*this, 0)), lines(top->maker) {}

// Defined here, where Level is a complete type, because the unique_ptr in the header cannot delete
// an incomplete one.
MessageDump::~MessageDump() = default;

std::string MessageDump::Of(ConstData source, size_t chunkSize) {
  MessageDump dump(source);
  DataReceiver& input = dump.Input();
  input.Start();
  // An empty source with chunk size 0 gives step 0, which is harmless because the loop then never
  // runs. With 10 bytes and chunks of 4 the pieces are 4, 4 and 2 bytes.
  const size_t step = chunkSize == 0 ? source.Length() : chunkSize;
  for (size_t from = 0; from < source.Length(); from += step) {
    const size_t n = source.Length() - from < step ? source.Length() - from : step;
    input.Receive(ConstData(source.Start() + from, n));
  }
  input.ReceiveEnd();
  return dump.Text();
}
