// Fuzzes MultipartSplitter (with a SignatureRemover and the transfer decoders behind it)
// on arbitrary bodies and boundaries. It checks that parts never overlap, that every
// offset stays inside the body and moves forward, and that cutting the body into three
// pieces changes nothing. Input: one byte of boundary length, the boundary, the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Universe/MIME/MultipartSplitter.h"
#include "Platform/Universe/MIME/SignatureRemover.h"
#include "Platform/Universe/MIME/TransferDecodingDataMaker.h"
#include "Platform/Universe/Receivers/LineMaker.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class Decoded : public DataReceiver {
public:
  void Receive(ConstData data) override { count += data.Length(); }
  size_t count = 0;
};

// Records the part stream and checks its shape as it goes.
class PartChecker : public LineReceiver {
public:
  PartChecker(size_t length, std::string& log) : length(length), log(log) {}

  void Start(unsigned long position) override {
    Check(!inPart && position >= last && position <= length);
    inPart = true;
    last = position;
    log += "S" + std::to_string(position);
    quoted = &decoding("quoted-printable", decoded);
    base64.Start(position);
    quoted->Start(position);
  }
  void Receive(ConstData data) override {
    Check(inPart && data.Length() > 0);
    log.append(reinterpret_cast<const char*>(data.Start()), data.Length());
    base64.Receive(data);
    quoted->Receive(data);
  }
  void ReceiveLineBreak(Range<unsigned long> r) override {
    Check(inPart && r.start >= last && r.end > r.start && r.end <= r.start + 2 && r.end <= length);
    last = r.end;
    log += "B" + std::to_string(r.start) + "-" + std::to_string(r.end);
    base64.ReceiveLineBreak(r);
    quoted->ReceiveLineBreak(r);
  }
  void ReceiveEnd(unsigned long position) override {
    Check(inPart && position >= last && position <= length);
    inPart = false;
    last = position;
    log += "E" + std::to_string(position);
    base64.ReceiveEnd(position);
    quoted->ReceiveEnd(position);
  }

private:
  size_t length;
  std::string& log;
  bool inPart = false;
  unsigned long last = 0;
  Decoded decoded;
  Base64DecodingDataMaker base64{decoded};
  TransferDecodingDataMaker decoding;
  LineReceiver* quoted = &LineReceiver::ignore;
};

std::string Split(ConstData boundary, ConstData body, size_t cut1, size_t cut2) {
  std::string log;
  PartChecker checker(body.Length(), log);
  SignatureRemover remover(checker);
  std::string first;
  PartChecker firstChecker(body.Length(), first);
  SignatureRemover onlyFirst(firstChecker);
  // Both receivers see every part: the checker directly, the remover's target the first.
  struct Both : LineReceiver {
    LineReceiver* a;
    LineReceiver* b;
    void Start(unsigned long p) override { a->Start(p), b->Start(p); }
    void Receive(ConstData d) override { a->Receive(d), b->Receive(d); }
    void ReceiveLineBreak(Range<unsigned long> r) override { a->ReceiveLineBreak(r), b->ReceiveLineBreak(r); }
    void ReceiveEnd(unsigned long p) override { a->ReceiveEnd(p), b->ReceiveEnd(p); }
  } both;
  both.a = &checker;
  both.b = &onlyFirst;
  MultipartSplitter splitter(both, boundary);
  LineMaker lines(splitter);
  lines.Start();
  size_t from = 0;
  for (size_t cut : {cut1, cut2, body.Length()}) {
    if (cut < from) continue;
    lines.Receive(ConstData(body.Start() + from, cut - from));
    from = cut;
  }
  lines.ReceiveEnd();
  // What the remover let through is the start of what the checker saw.
  Check(log.compare(0, first.size(), first) == 0);
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t boundaryLength = data[0] % 100;
  if (size < 3 + boundaryLength) return 0;
  const ConstData boundary(data + 3, boundaryLength);
  const ConstData body(data + 3 + boundaryLength, size - 3 - boundaryLength);
  const size_t cut1 = body.Length() == 0 ? 0 : data[1] % (body.Length() + 1);
  const size_t cut2 = body.Length() == 0 ? 0 : data[2] % (body.Length() + 1);
  const std::string whole = Split(boundary, body, body.Length(), body.Length());
  if (Split(boundary, body, cut1 < cut2 ? cut1 : cut2, cut1 < cut2 ? cut2 : cut1) != whole) __builtin_trap();
  return 0;
}
