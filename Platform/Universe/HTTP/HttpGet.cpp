/*
 * Runs one GET as a series of passes on the calling thread. Each pass makes a socket, resolves and
 * connects, sends the request and feeds the received blocks to an HttpAnswerReader, which makes
 * the handler's answer calls. GetRequest holds what outlives a pass: the authorization text gained
 * from a 401 or 407 in one pass is sent in the next. GetStop is called between steps and before a
 * failed network step is thrown, so a handler that stops the transfer gets its own exception out
 * instead of the network error.
 */
#include "Platform/Universe/HTTP/HttpGet.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Platform/Universe/HTTP/GetPostHttp.h"
#include "Platform/Universe/HTTP/HttpRequest.h"

namespace {

// The text buffers start empty, so the first pass sends neither authorization line.
struct GetRequest {
  GetRequest(HttpHandlerBase& handler, const AuthenticationHandler& auth, unsigned timeoutMs)
      : handler(handler), auth(auth), timeoutMs(timeoutMs) {}

  HttpHandlerBase& handler;
  const AuthenticationHandler& auth;
  HttpURLParts url;
  unsigned timeoutMs;
  char authorization[cAuthorizationTextSize] = {};
  char proxyAuthorization[cAuthorizationTextSize] = {};
  char serverChallenge[cAuthorizationTextSize] = {};
  char proxyChallenge[cAuthorizationTextSize] = {};
  char serverRealm[cAuthorizationTextSize] = {};
  char proxyRealm[cAuthorizationTextSize] = {};
  UniqueFd connection;  // held until HttpGet returns
};

// Cuts the text to cAuthorizationTextSize - 1 bytes and always ends it, so out must hold
// cAuthorizationTextSize bytes.
void CopyChallenge(char* out, const char* challenge) {
  size_t length = strnlen(challenge, cAuthorizationTextSize - 1);
  std::memcpy(out, challenge, length);
  out[length] = 0;
}

// Connects, sends the request and dispatches the answer; returns its status (0 when the
// peer closed before a whole header).
int SendGetRequest(GetRequest& request) {
  HttpHandlerBase& handler = request.handler;
  bool throughProxy = request.auth.HasProxy();
  // With a proxy the socket goes to the proxy, while the request line and the Host field still
  // name the URL's host.
  const char* target = throughProxy ? request.auth.proxyHost : request.url.host.c_str();
  if (target == nullptr || *target == 0) throw Http_err_BAD_SERVERNAME();
  in_addr address{};
  if (!ResolveIPv4(target, address)) {
    handler.GetStop();
    throw Http_err_BAD_SERVERNAME();
  }
  unsigned short port = throughProxy ? request.auth.ProxyPort() : request.url.port;

  handler.ProgressSetMessage("Connecting to server");
  handler.GetStop();
  if (!ConnectIPv4(request.connection.Get(), address, port, request.timeoutMs)) {
    handler.GetStop();
    throw Http_err_SOCKET_CONNECT();
  }
  if (!FitsHttpRequest(request.url)) throw Http_err_BAD_URL();

  Stringy text =
      MakeRequestHead("GET", request.url, throughProxy, request.authorization, request.proxyAuthorization, nullptr);
  // Marks where the handler's text begins, so that the check covers only what it appended.
  unsigned long before = text.GetLength();
  handler.ProcessRequestHeader(text);
  // Whatever the handler added must be whole header lines, or it could shape a second
  // request or hide a field.
  if (!AreWholeHeaderLines(text.GetText() + before, text.GetLength() - before)) throw Http_err_BAD_URL();
  // The blank line that ends the header is added after the check, which refuses blank lines.
  text += "\r\n";

  handler.ProgressSetMessage("Sending request");
  handler.GetStop();
  if (!SendWhole(request.connection.Get(), text.GetText(), text.GetLength())) {
    handler.GetStop();
    throw Http_err_SOCKET_SEND();
  }

  // A new reader in each pass keeps the parser state and byte count of a 401 or 407 out of the
  // answer that follows.
  HttpAnswerReader reader(handler);
  // Large receives: a download's handler writes, hashes and syncs each block it is given.
  std::unique_ptr<char[]> block(new char[cHttpReceiveBlockSize]);
  char* chunk = block.get();
  // The loop ends normally when the announced length has arrived or when the peer closes. The
  // first is needed because the request asks for Keep-Alive, so a peer may leave the connection
  // open after the body; the second is the only normal end of an answer without a Content-Length.
  for (;;) {
    long got = ReceiveSome(request.connection.Get(), chunk, cHttpReceiveBlockSize);
    if (got < 0) {
      handler.GetStop();
      throw Http_err_SOCKET_RECEIVE();
    }
    if (got == 0) {
      reader.PeerClosed();
      break;
    }
    if (reader.Feed(chunk, static_cast<size_t>(got))) {
      reader.End();
      break;
    }
  }
  // The challenges belong to the local reader, but GetAuthorization needs them after this function
  // has returned.
  CopyChallenge(request.serverChallenge, reader.ServerChallenge());
  CopyChallenge(request.proxyChallenge, reader.ProxyChallenge());
  return reader.Status();
}

int OpenAndRequest(GetRequest& request) {
  request.handler.ProgressSetMessage("Looking up server");
  UniqueFd connection = MakeHttpSocket(request.timeoutMs);
  if (!connection) {
    request.handler.GetStop();
    throw Http_err_SOCKET_CREATE();
  }
  request.connection = std::move(connection);
  int status = SendGetRequest(request);
  // Only 401 and 407 lead to another pass, and each pass connects anew.
  if (status != 200) request.connection.Reset();
  return status;
}

void RequestWithAuthentication(GetRequest& request) {
  // One flag for each kind, so a proxy and a server can both ask within one call. Answers of 407,
  // 401 and 200 take three passes: the second sends the proxy's text and the third sends both, as
  // the buffers are not cleared in between.
  bool serverFirst = true, proxyFirst = true;
  for (;;) {
    int status = OpenAndRequest(request);
    bool again;
    if (status == 401) {
      again = request.auth.GetAuthorization(request.serverChallenge, request.url.host.c_str(), request.url.path.c_str(),
                                            request.authorization, cAuthorizationTextSize, request.serverRealm,
                                            cAuthorizationTextSize, serverFirst, 401);
      serverFirst = false;
    } else if (status == 407) {
      again = request.auth.GetAuthorization(request.proxyChallenge, request.auth.proxyHost, request.url.path.c_str(),
                                            request.proxyAuthorization, cAuthorizationTextSize, request.proxyRealm,
                                            cAuthorizationTextSize, proxyFirst, 407);
      proxyFirst = false;
    } else {
      return;
    }
    if (!again) throw Http_err_AuthenticationFailed();
  }
}

unsigned TimeoutMilliseconds(const TimeInterval& timeout) {
  // Rounds toward zero, so 1500 microseconds become 1 ms. A result outside 0 to INT_MAX becomes 0,
  // which the socket steps take as no limit; the upper bound also lets ConnectIPv4 hand the value
  // to poll as an int.
  int64_t ms = timeout.Microseconds() / 1000;
  return ms < 0 || ms > INT_MAX ? 0 : static_cast<unsigned>(ms);
}

}  // namespace

bool HttpAnswerReader::Feed(const char* bytes, size_t count) {
  if (!parser.Complete()) {
    // One chunk may hold the end of the header and the start of the body; what the parser leaves
    // is treated as body below. With Content-Length 10, a chunk that ends in 4 body bytes leaves
    // remaining at 6, and the next 6 bytes make Feed return true.
    size_t used = parser.Feed(bytes, count);
    if (parser.Failed()) throw Http_err_SOCKET_RECEIVE();
    bytes += used;
    count -= used;
    if (parser.Complete()) {
      if (!Challenged()) {
        handler.SetStatusCode(parser.Status());
        if (parser.LengthSeen()) handler.SetContentLength(static_cast<unsigned long>(parser.ContentLength()));
        handler.ProcessResponseHeader(parser.Text().c_str());
        handler.SetHeadersComplete();
      }
      // A header that ended on a CR may still be followed by the LF of that blank line. The flag
      // is a member because that LF can open the next chunk, where it must not count as body.
      dropLeadingLF = parser.EndedWithCR();
      remaining = parser.ContentLength();
      // The text may go only now, after ProcessResponseHeader has read it.
      parser.DropText();
      handler.GetStop();
    }
  }
  if (!parser.Complete()) return false;
  SkipBlankLineLF(dropLeadingLF, bytes, count);
  if (count > 0) {
    if (!Challenged()) {
      if (!receiving) {
        receiving = true;
        handler.ReceiveStart();
      }
      handler.Receive(bytes, count);
    }
    handler.GetStop();
    // The dropped body of a 401 or 407 is counted too, so it also ends by its length, and one that
    // is cut off is a short response.
    remaining -= static_cast<int64_t>(count);
  }
  // Content-Length 0 gives true as soon as the header is complete, without a ReceiveStart. With no
  // announced length this stays false, whatever remaining holds.
  return parser.LengthSeen() && remaining <= 0;
}

void HttpAnswerReader::PeerClosed() {
  if (!parser.Complete()) return;
  if (parser.LengthSeen() && remaining > 0) {
    handler.GetStop();
    throw Http_err_SHORT_RESPONSE();
  }
  End();
}

void HttpAnswerReader::End() {
  if (receiving) handler.ReceiveEnd();
  handler.GetStop();
}

void HttpGet(HttpHandlerBase& handler, AuthenticationHandler& auth, const TimeInterval& timeout) {
  const char* url = handler.GetRequestURL();
  GetRequest request(handler, auth, TimeoutMilliseconds(timeout));
  HttpURLCheck check;
  try {
    check = SplitHttpURL(url, DefaultHttpPort(), request.url);
  } catch (const std::bad_alloc&) {
    throw Http_err_MEMORY();
  }
  switch (check) {
    case HttpURLCheck::ok:
      break;
    case HttpURLCheck::notHttp:
      throw Http_err_PROTOCOL();
    case HttpURLCheck::missing:
    case HttpURLCheck::unsafe:
      throw Http_err_BAD_URL();
  }
  // The connection and the URL parts are owned by the request, so every way out,
  // a handler's exception included, closes and frees them.
  RequestWithAuthentication(request);
}
