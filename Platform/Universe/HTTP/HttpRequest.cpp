/*
 * Turns a URL into checked parts, builds the request head from them and carries out the blocking
 * socket steps. A caller splits the URL first, resolves and connects, then makes the head, appends
 * its hook's lines, checks those with AreWholeHeaderLines and adds the closing blank line itself.
 * The socket steps report failure by their result and throw nothing of their own. The time-outs
 * set by MakeHttpSocket stay with the socket, which is why SendWhole and ReceiveSome take no
 * limit.
 */
#include "Platform/Universe/HTTP/HttpRequest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "Platform/Universe/Foundation/SystemUtilities.h"

namespace {

constexpr char cHttpScheme[] = "http://";
constexpr size_t cHttpSchemeLength = sizeof cHttpScheme - 1;
constexpr size_t cServiceBuffer = 1024;  // bytes of work room for the service lookup

// A blank would split the request line and a CR or LF could start another header line. The
// unsigned parameter keeps bytes from 0x80 up out of the first comparison, so they pass.
bool IsUnsafeURLByte(unsigned char c) { return c <= 0x20 || c == 0x7F; }

}  // namespace

namespace {

unsigned short LookUpHttpPort() {
  servent entry{};
  servent* found = nullptr;
  char buffer[cServiceBuffer];
  // The entry holds the port in network order. A failed lookup, one that does not fit the buffer
  // included, falls through to 80.
  if (getservbyname_r("http", "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return ntohs(static_cast<uint16_t>(found->s_port));
  return cHttpFallbackPort;
}

}  // namespace

unsigned short DefaultHttpPort() {
  // The services file is read once a process: each lookup reads the whole file, which
  // cost a gather of many small files more than its requests' own set-up.
  static const unsigned short port = LookUpHttpPort();
  return port;
}

HttpURLCheck SplitHttpURL(const char* url, unsigned short defaultPort, HttpURLParts& parts) {
  if (url == nullptr || *url == 0) return HttpURLCheck::missing;
  if (std::strncmp(url, cHttpScheme, cHttpSchemeLength) != 0) return HttpURLCheck::notHttp;
  for (const char* at = url; *at != 0; ++at)
    if (IsUnsafeURLByte(static_cast<unsigned char>(*at))) return HttpURLCheck::unsafe;

  const char* rest = url + cHttpSchemeLength;
  const char* slash = std::strchr(rest, '/');
  std::string hostPart = slash != nullptr ? std::string(rest, slash) : std::string(rest);
  // A user part would make the request go to whatever stands before the '@'.
  if (hostPart.find('@') != std::string::npos) return HttpURLCheck::unsafe;
  parts.path = slash != nullptr ? std::string(slash) : std::string("/");
  if (parts.path.empty()) parts.path = "/";
  parts.port = defaultPort;

  size_t colon = hostPart.find(':');
  if (colon != std::string::npos) {
    unsigned long port = 0;
    for (size_t i = colon + 1; i < hostPart.size() && hostPart[i] >= '0' && hostPart[i] <= '9'; ++i) {
      port = port * 10 + static_cast<unsigned long>(hostPart[i] - '0');
      // Stopping here keeps a long digit string from overflowing: "70000" leaves the loop at 70000
      // and the default port stays. An empty or zero number keeps the default as well, while "80x"
      // gives 80.
      if (port > 65535) break;
    }
    if (port >= 1 && port <= 65535) parts.port = static_cast<unsigned short>(port);
    hostPart.resize(colon);
  }
  parts.host = hostPart;
  return HttpURLCheck::ok;
}

bool FitsHttpRequest(const HttpURLParts& url) {
  // A path and host of 3995 bytes together still fit (4095 < 4096); 3996 do not.
  return url.path.size() + url.host.size() + cHttpRequestSlack < cHttpRequestLimit;
}

Stringy MakeRequestHead(const char* method, const HttpURLParts& url, bool throughProxy, const char* authorization,
                        const char* proxyAuthorization, const char* contentLength) {
  Stringy request(method);
  if (throughProxy) {
    request += " http://";
    request += url.host.c_str();
    if (url.port != 80) {
      request += ":";
      request += Stringy(static_cast<unsigned>(url.port));
    }
    request += url.path.c_str();
    request += " HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\n";
  } else {
    request += " ";
    request += url.path.c_str();
    request += " HTTP/1.0\r\nConnection: Keep-Alive\r\n";
  }
  if (contentLength != nullptr) {
    request += "Content-Length: ";
    request += contentLength;
    request += "\r\n";
  }
  request += "Host: ";
  request += url.host.c_str();
  request += "\r\nAccept: */*\r\n";
  // Null and empty both mean no credentials, so a first pass can hand over its empty buffer.
  if (authorization != nullptr && *authorization != 0) {
    request += "Authorization: ";
    request += authorization;
    request += "\r\n";
  }
  if (proxyAuthorization != nullptr && *proxyAuthorization != 0) {
    request += "Proxy-Authorization: ";
    request += proxyAuthorization;
    request += "\r\n";
  }
  return request;
}

bool AreWholeHeaderLines(const char* text, size_t length) {
  size_t lineStart = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == 0 || c == '\n') return false;
    if (c == '\r') {
      // A CR must be followed by its LF and must not stand at the start of a line. For "A: 1\r\n"
      // the CR is at 4, the step over the LF puts lineStart at 6, and the text passes; "\r\n"
      // alone fails because its CR is at lineStart.
      if (i + 1 >= length || text[i + 1] != '\n' || i == lineStart) return false;
      ++i;
      lineStart = i + 1;
    }
  }
  // The loop does not notice a last line without an ending, such as "A: 1", so the final two bytes
  // are checked here.
  return length == 0 || (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n');
}

std::string URLWithoutUserPart(const char* url) {
  if (url == nullptr) return std::string();
  std::string text(url);
  size_t scheme = text.find("://");
  if (scheme == std::string::npos) return text;
  size_t authority = scheme + 3;
  size_t end = text.find_first_of("/?#", authority);
  if (end == std::string::npos) end = text.size();
  size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
  if (at == std::string::npos || at < authority) return text;
  return text.erase(authority, at + 1 - authority);
}

bool ResolveIPv4(const char* target, in_addr& address) {
  if (target == nullptr || *target == 0) return false;
  // A dotted quad needs no name lookup. For a name, only the first address found is used.
  if (inet_pton(AF_INET, target, &address) == 1) return true;
  hostent entry;
  char buffer[cHostLookupBuffer];
  hostent* found = GetHostByName(target, entry, buffer, sizeof buffer);
  if (found == nullptr || found->h_addr_list == nullptr || found->h_addr_list[0] == nullptr) return false;
  std::memcpy(&address, found->h_addr_list[0], sizeof address);
  return true;
}

UniqueFd MakeHttpSocket(unsigned timeoutMs) {
  UniqueFd socketFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socketFd) return socketFd;
  timeval limit{};
  // 1500 ms become 1 s and 500000 microseconds. A zero timeval means no time-out to the system. On
  // Linux the send time-out also limits a blocking connect.
  limit.tv_sec = static_cast<time_t>(timeoutMs / 1000);
  limit.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
  setsockopt(socketFd.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  setsockopt(socketFd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return socketFd;
}

bool ConnectIPv4(int fd, const in_addr& address, unsigned short port, unsigned timeoutMs) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  peer.sin_addr = address;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return true;
  // Calling connect again would not restart it but report that an attempt is already under way, so
  // only the wait below can tell the result.
  if (errno != EINTR) return false;
  // An interrupted connect goes on in the background; wait for its outcome.
  pollfd waiting{fd, POLLOUT, 0};
  int ready;
  // Each repeat after a signal waits the full time again; -1 makes poll wait without a limit.
  do {
    ready = poll(&waiting, 1, timeoutMs == 0 ? -1 : static_cast<int>(timeoutMs));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  // A writable socket only shows that the attempt is over; SO_ERROR tells whether it succeeded.
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool SendWhole(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    // send may take only part of the bytes, so the loop moves on by what was taken. After a false
    // result some bytes may already have gone out, so the connection cannot be used for a new
    // request.
    ssize_t sent = send(fd, bytes, length, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes += sent;
    length -= static_cast<size_t>(sent);
  }
  return true;
}

long ReceiveSome(int fd, char* bytes, size_t capacity) {
  ssize_t got;
  do {
    // An interrupted recv has taken no bytes, so repeating it loses nothing. A time-out shows as
    // another error and ends the loop.
    got = recv(fd, bytes, capacity, 0);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<long>(got);
}
