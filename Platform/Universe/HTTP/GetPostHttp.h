// The threaded HTTP/1.0 client: each GET or POST runs its blocking network work on a
// worker thread of its own while the calling thread polls the cancel callback every
// 10 ms and, on a cancel, wakes the worker by shutting the connection down. A GET stores
// the answer's body in a file; a POST sends a file's bytes and may store the answer. The
// file is replaced only once the whole answer has come (staged beside it, then renamed),
// so a cut, failed, cancelled or overlong transfer leaves the old file as it was.
// Every exchange is bounded: in body bytes by the hook's maximumBodyBytes (else
// cHttpDefaultBodyCap), and in time by a progress floor once it is connecting (below).
// Every request goes through a HeaderHandler. Results are 0 or a negative code (below);
// the HTTP status comes back apart. An exception thrown by a callback or the hook, on
// either thread, reaches the caller once the worker is done with the caller's objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Universe/HTTP/AuthenticationHandler.h"
#include "Platform/Universe/HTTP/HeaderHandler.h"

constexpr int cHttpCompleted = 0;               // whatever the HTTP status
constexpr int cHttpSocketStartFailed = -1;      // never on this platform
constexpr int cHttpNotHttpURL = -2;             // the URL does not begin with "http://"
constexpr int cHttpCopyFailed = -3;             // the host or path copy could not be made
constexpr int cHttpOutputFileFailed = -5;       // the output file could not be opened or written
constexpr int cHttpLookupFailed = -6;           // the host name did not resolve
constexpr int cHttpSocketFailed = -7;           // no socket could be made
constexpr int cHttpConnectFailed = -8;          // the connection failed
constexpr int cHttpSendFailed = -9;             // the request or a piece of the POST body was not sent
constexpr int cHttpReceiveFailed = -10;         // a receive failed or timed out, the answer was cut short, unreadable,
                                                // longer than its bound, or too slow
constexpr int cHttpBadURL = -20;                // no URL, an unsafe one, one too long, or unsafe hook lines
constexpr int cHttpThreadFailed = -22;          // the worker could not start, or ended before its start
constexpr int cHttpAuthenticationFailed = -30;  // a 401 or 407 that cannot be answered
constexpr int cHttpCancelled = -100;            // a callback asked to stop

constexpr unsigned cHttpWorkerTimeout = 60000;  // ms, the socket's send and receive time-outs
constexpr unsigned cHttpAnswerChunk = 4095;     // bytes per receive of a POST answer
// The most bytes one receive of a GET answer takes, and so the most one write stores:
// large enough that a fast peer's body goes to the file in few, whole-block writes.
constexpr size_t cHttpReceiveBlockSize = 262144;  // bytes (256 KiB)

// The most body bytes an answer may have when the hook names no bound of its own
// (HeaderHandler::cNoBodyBound). A longer one, announced or sent, is a receive failure.
constexpr uint64_t cHttpDefaultBodyCap = 4294967296;  // bytes (4 GiB)

// The overall time limit of an exchange, counted on the monotonic clock from the go to
// connect: it may last cHttpGraceSeconds plus one second for every
// cHttpFloorBytesPerSecond bytes moved so far (a POST's body sent, the answer's header
// and body received), never more than cHttpCeilingSeconds. A peer slower than the floor
// is cut off as a receive failure.
constexpr uint64_t cHttpFloorBytesPerSecond = 512;  // bytes/s
constexpr unsigned cHttpGraceSeconds = 60;          // s
constexpr unsigned cHttpCeilingSeconds = 21600;     // s (6 hours)
// An environment variable holding a decimal number of seconds from 1 to
// cHttpGraceSeconds replaces the grace for exchanges started after it is set; any other
// value is ignored. Tests shorten the grace with it.
constexpr char cTransferGraceVariable[] = "VYRClientTransferGraceSeconds";

using HttpProgress = bool (*)(unsigned long);
using HttpMessage = bool (*)(const char*);
using HttpCancel = bool (*)();

int GetHttpWithProgress(const char* url, AuthenticationHandler& auth, const char* outFile, HeaderHandler& hook,
                        int* httpStatus, HttpProgress progress, HttpMessage message, HttpCancel cancel);
int PostHttpWithProgress(const char* url, AuthenticationHandler& auth, const char* postFile, const char* answerFile,
                         HeaderHandler& hook, int* httpStatus, HttpProgress progress, HttpMessage message,
                         HttpCancel cancel);

// With no proxy and no credentials, no progress or message callback, and a
// ReplaceRequestHeaderHandler; the captured value of the named field is copied into
// valueOut (at most valueSize-1 bytes, always ended; empty when the field was absent).
int GetHttpWithHeaders(const char* url, const char* outFile, const char* headerName, char* valueOut, int valueSize,
                       int* httpStatus, const char* requestHeaders, HttpCancel cancel);
int PostHttpWithHeaders(const char* url, const char* postFile, const char* answerFile, const char* headerName,
                        char* valueOut, int valueSize, int* httpStatus, const char* requestHeaders, HttpCancel cancel);
int GetHttp(const char* url, const char* outFile, const char* headerName, char* valueOut, int valueSize,
            int* httpStatus, HttpCancel cancel);
int PostHttp(const char* url, const char* postFile, const char* answerFile, const char* headerName, char* valueOut,
             int valueSize, int* httpStatus, HttpCancel cancel);

// Nothing to start or end on this platform.
int StartSockets();
void EndSockets();

// The hook of the ...WithHeaders forms: its request lines replace the User-Agent line,
// and it captures the value of one named answer field.
class ReplaceRequestHeaderHandler : public HeaderHandler {
public:
  // headerName: a lower-case field name with its colon ("x-vyr-upload-result:").
  ReplaceRequestHeaderHandler(const char* headerName, const char* requestHeaders);

  // The base's reading, then the named field found at a line start: its value with
  // leading blanks skipped, to the end of its line.
  void ProcessResponseHeader(const char* header) override;
  // "User-Agent: Vantir GetPostHTTP" when there is no request header text, else that
  // text unchanged (whole CR LF lines, as the transfer checks).
  void ProcessRequestHeader(Stringy& request) override;

  Stringy capturedValue;
  Stringy responseHeaderName;
  Stringy requestHeaderText;
};
