// HttpHandler: the plain HttpGet handler that keeps what the engine reports (status,
// announced length, whether the header is complete) and sends the user agent. It owns
// its URL and user agent texts. Handlers that take the body derive from it.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/HTTP/HttpHandlerBase.h"

class HttpHandler : public HttpHandlerBase {
public:
  HttpHandler() = default;
  ~HttpHandler() override = default;

  // The URL text; "" when none is set.
  const char* GetRequestURL() const override { return requestUrl.GetText(); }
  // Appends "User-Agent:" and the agent text, with no blank between, and CR LF; nothing
  // when the agent text is empty.
  void ProcessRequestHeader(Stringy& request) override;
  void ProcessResponseHeader(const char*) override {}
  void SetStatusCode(int status) override { statusCode = static_cast<uint32_t>(status); }
  void SetContentLength(unsigned long length) override {
    contentLength = length;
    hasContentLength = true;
  }
  void SetHeadersComplete() override { headersComplete = true; }
  void ReceiveStart() override {}
  void Receive(const char*, unsigned long) override {}
  void ReceiveEnd() override {}
  void ProgressSetMessage(const char*) override {}
  void GetStop() override {}

  uint32_t StatusCode() const { return statusCode; }
  bool HasContentLength() const { return hasContentLength; }
  uint64_t ContentLength() const { return contentLength; }
  bool HeadersComplete() const { return headersComplete; }

protected:
  Stringy requestUrl;
  Stringy userAgent;
  uint32_t statusCode = 0;
  uint64_t contentLength = 0;  // 64-bit: files of 4 GiB and more are announced too
  bool hasContentLength = false;
  bool headersComplete = false;
};
