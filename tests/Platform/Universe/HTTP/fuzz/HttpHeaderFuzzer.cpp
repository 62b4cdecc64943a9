// Fuzzes the response header parsers with answers from outside. It checks that:
// - the incremental parser gives the same state (completion, failure, status, length,
//   text, challenges, bytes consumed) whether the answer arrives whole or in two pieces;
// - the header text stays within its limit and, once complete, holds no capital letter;
// - the answer reader calls the handler in order (status, length, header, complete,
//   then body) and ends the same way whatever the split; without a Content-Length it
//   delivers the same body, with one the bodies agree as far as both go and an ended
//   transfer holds at least the announced length (the chunk that reaches it comes whole);
// - the transfer hooks read any text without running past its end.
//
// Input: one byte choosing the split point (as a fraction of the rest), then the answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Universe/HTTP/GetPostHttp.h"
#include "Platform/Universe/HTTP/HttpGet.h"
#include "Platform/Universe/HTTP/ResponseHeaderParser.h"

namespace {

// Names the broken property's line before stopping.
#define Check(condition)                                         \
  do {                                                           \
    if (!(condition)) {                                          \
      std::fprintf(stderr, "check failed: line %d\n", __LINE__); \
      std::abort();                                              \
    }                                                            \
  } while (false)

struct State {
  size_t used;
  bool complete, failed, endedWithCR;
  int status;
  bool lengthSeen;
  int64_t length;
  std::string text, server, proxy;
  bool operator==(const State& o) const {
    return used == o.used && complete == o.complete && failed == o.failed && endedWithCR == o.endedWithCR &&
           status == o.status && lengthSeen == o.lengthSeen && length == o.length && text == o.text &&
           server == o.server && proxy == o.proxy;
  }
};

State Parse(const std::string& answer, size_t split, ResponseHeaderParser::Numbers numbers) {
  ResponseHeaderParser parser(numbers);
  size_t used = parser.Feed(answer.data(), split);
  if (parser.Complete() == false && parser.Failed() == false)
    used += parser.Feed(answer.data() + split, answer.size() - split);
  Check(parser.Text().size() <= cResponseHeaderLimit + 1);
  if (parser.Complete())
    for (char c : parser.Text()) Check(!(c >= 'A' && c <= 'Z'));
  return {used,
          parser.Complete(),
          parser.Failed(),
          parser.EndedWithCR(),
          parser.Status(),
          parser.LengthSeen(),
          parser.ContentLength(),
          parser.Text(),
          parser.ServerChallenge(),
          parser.ProxyChallenge()};
}

// Records the calls as letters: S status, L length, H header, C complete, < start,
// > end; body bytes arrive only between < and >.
class OrderHandler : public HttpHandlerBase {
public:
  const char* GetRequestURL() const override { return ""; }
  void ProcessRequestHeader(Stringy&) override {}
  void SetStatusCode(int) override { calls += 'S'; }
  void SetContentLength(unsigned long) override { calls += 'L'; }
  void ProcessResponseHeader(const char* header) override {
    Check(header != nullptr);
    calls += 'H';
  }
  void SetHeadersComplete() override { calls += 'C'; }
  void ReceiveStart() override { calls += '<'; }
  void Receive(const char* bytes, unsigned long count) override {
    Check(!calls.empty() && calls.back() == '<');
    body.append(bytes, count);
  }
  void ReceiveEnd() override { calls += '>'; }
  void ProgressSetMessage(const char*) override {}
  void GetStop() override {}

  // One of "", "SHC", "SLHC", each optionally followed by "<" or "<>".
  bool InOrder() const {
    for (const char* head : {"SHC", "SLHC"})
      for (const char* tail : {"", "<", "<>"})
        if (calls == std::string(head) + tail) return true;
    return calls.empty();
  }

  std::string calls;
  std::string body;
};

struct Reading {
  std::string outcome;  // "receive", "short" or "end"
  std::string calls;
  std::string body;
};

Reading Read(const std::string& answer, size_t split) {
  OrderHandler handler;
  HttpAnswerReader reader(handler);
  try {
    bool ended = reader.Feed(answer.data(), split);
    if (!ended) ended = reader.Feed(answer.data() + split, answer.size() - split);
    if (ended)
      reader.End();
    else
      reader.PeerClosed();
  } catch (const Http_err_SOCKET_RECEIVE&) {
    return {"receive", "", ""};
  } catch (const Http_err_SHORT_RESPONSE&) {
    Check(handler.InOrder());
    return {"short", handler.calls, handler.body};
  }
  Check(handler.InOrder());
  return {"end", handler.calls, handler.body};
}

bool IsPrefix(const std::string& a, const std::string& b) { return b.compare(0, a.size(), a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t split = answer.size() * data[0] / 255;

  for (auto numbers : {ResponseHeaderParser::Numbers::digitsOnly, ResponseHeaderParser::Numbers::signedDecimal})
    Check(Parse(answer, split, numbers) == Parse(answer, answer.size(), numbers));
  // The chunk that reaches the announced length is delivered whole, so with a length the
  // bodies agree up to the shorter one; without one they are the same.
  Reading pieces = Read(answer, split), whole = Read(answer, answer.size());
  State header = Parse(answer, answer.size(), ResponseHeaderParser::Numbers::digitsOnly);
  Check(pieces.outcome == whole.outcome);
  if (header.lengthSeen) {
    Check(IsPrefix(pieces.body, whole.body) || IsPrefix(whole.body, pieces.body));
    Check(pieces.calls.substr(0, pieces.calls.find('<')) == whole.calls.substr(0, whole.calls.find('<')));
    if (pieces.outcome == "end" && whole.calls.find('C') != std::string::npos)
      Check(static_cast<int64_t>(std::min(pieces.body.size(), whole.body.size())) >= header.length);
  } else {
    Check(pieces.calls == whole.calls && pieces.body == whole.body);
  }

  std::string text(answer.c_str());  // the hooks get NUL-terminated text
  HeaderHandler hook;
  hook.ProcessResponseHeader(text.c_str());
  Check(hook.contentLength >= 0);
  ReplaceRequestHeaderHandler named("x-vyr-upload-result:", nullptr);
  named.ProcessResponseHeader(text.c_str());
  Check(named.capturedValue.GetLength() <= text.size());
  return 0;
}
