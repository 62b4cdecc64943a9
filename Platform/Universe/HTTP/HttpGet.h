// HttpGet: the synchronous HTTP/1.0 GET client. It fetches one "http://" URL, direct or
// through the proxy of the AuthenticationHandler, answers a Basic challenge at most once
// per kind (server 401, proxy 407), and streams the answer into the handler. It runs
// wholly on the calling thread and keeps nothing between calls; failures are the
// Http_err_* exceptions, and an exception from a handler slot passes through after the
// connection is closed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Universe/HTTP/AuthenticationHandler.h"
#include "Platform/Universe/HTTP/HttpErrors.h"
#include "Platform/Universe/HTTP/HttpHandlerBase.h"
#include "Platform/Universe/HTTP/ResponseHeaderParser.h"
#include "Platform/Universe/Time/TimeInterval.h"

// timeout bounds each send and receive; outside 0 to 2^31-1 ms it means none.
void HttpGet(HttpHandlerBase& handler, AuthenticationHandler& auth, const TimeInterval& timeout);

// The receiving side of one GET exchange: turns the answer's bytes, in chunks of any
// size, into the handler's calls. For a 401 or 407 it only parses the header (for its
// challenge) and drops the body. Borrows the handler.
class HttpAnswerReader {
public:
  explicit HttpAnswerReader(HttpHandlerBase& handler) : handler(handler) {}

  // One received chunk; true once the announced length has arrived, which ends the
  // exchange. Throws Http_err_SOCKET_RECEIVE for a header that cannot be parsed.
  bool Feed(const char* bytes, size_t count);
  // The peer closed the connection: ends quietly when no header came, throws
  // Http_err_SHORT_RESPONSE (after GetStop) when the announced length did not arrive,
  // and otherwise ends normally.
  void PeerClosed();
  // The normal end: ReceiveEnd when the body started, then GetStop.
  void End();

  int Status() const { return parser.Status(); }
  bool HeaderComplete() const { return parser.Complete(); }
  const char* ServerChallenge() const { return parser.ServerChallenge(); }
  const char* ProxyChallenge() const { return parser.ProxyChallenge(); }

private:
  bool Challenged() const { return parser.Status() == 401 || parser.Status() == 407; }

  HttpHandlerBase& handler;
  ResponseHeaderParser parser;
  bool dropLeadingLF = false;
  bool receiving = false;
  int64_t remaining = 0;
};
