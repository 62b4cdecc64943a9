// The pieces both HTTP clients share: splitting and checking an "http://" URL, the
// default port, the request head, the check of what a header hook appended, and the
// IPv4 socket steps (resolve, connect, send whole). Nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Basics/UniqueHandles.h"

struct AuthenticationHandler;

constexpr unsigned short cHttpFallbackPort = 80;
constexpr size_t cHttpRequestLimit = 4096;  // path + host + cHttpRequestSlack must stay below it
constexpr size_t cHttpRequestSlack = 100;   // bytes of request line and fixed fields
constexpr size_t cHttpChunkSize = 4096;     // bytes per receive and per POST body piece

// The port of the "http"/"tcp" service entry, else 80; looked up once a process.
unsigned short DefaultHttpPort();

struct HttpURLParts {
  std::string host;  // without the port
  std::string path;  // from the first '/' on; "/" when there is none
  unsigned short port = cHttpFallbackPort;
};

enum class HttpURLCheck {
  ok,
  missing,  // null or empty
  notHttp,  // the first seven bytes are not exactly "http://"
  unsafe,   // blanks, control bytes, CR or LF anywhere, or a user part ("@") in the host
};

// Splits the URL after "http://" at its first '/'; a ':' in the host part cuts it there,
// and the number after it is the port when it lies in 1 to 65535, else defaultPort stays.
HttpURLCheck SplitHttpURL(const char* url, unsigned short defaultPort, HttpURLParts& parts);

// True when the path and host leave room for the request line and fixed fields.
bool FitsHttpRequest(const HttpURLParts& url);

// The request line and fixed fields up to the Proxy-Authorization line: "GET"/"POST",
// the absolute form with "Proxy-Connection: Keep-Alive" through a proxy (":" and the port
// after the host unless it is 80), else the path with "Connection: Keep-Alive"; the
// Content-Length line when contentLength is not null; Host, Accept, and the two
// authorization lines when their values are not empty.
Stringy MakeRequestHead(const char* method, const HttpURLParts& url, bool throughProxy, const char* authorization,
                        const char* proxyAuthorization, const char* contentLength);

// True when the bytes are whole, non-empty header lines: each ends CR LF, and no other
// CR, LF or NUL is among them (a blank line would end the header). Empty text passes.
bool AreWholeHeaderLines(const char* text, size_t length);

// The URL text without the user part of its authority ("http://u:p@h/a" gives
// "http://h/a"), so credentials never reach a message or a log.
std::string URLWithoutUserPart(const char* url);

// Resolves a dotted quad directly and any other name with GetHostByName; false when
// there is no address. The address is in network order.
bool ResolveIPv4(const char* target, in_addr& address);

// A TCP stream socket (IPv4, close-on-exec) whose send and receive time-outs are set to
// timeoutMs (0: none); failures to set them are ignored. Empty when none can be made.
UniqueFd MakeHttpSocket(unsigned timeoutMs);

// Connects and waits for the connection; false when it is refused, fails or takes longer
// than timeoutMs (0: the system's own limit).
bool ConnectIPv4(int fd, const in_addr& address, unsigned short port, unsigned timeoutMs);

// Sends every byte, without SIGPIPE; false on an error or a time-out.
bool SendWhole(int fd, const char* bytes, size_t length);

// One receive, repeated when a signal interrupts it: the byte count, 0 at the peer's
// close, -1 on an error or a time-out.
long ReceiveSome(int fd, char* bytes, size_t capacity);
