// HttpHandlerBase: the callback interface of HttpGet. It supplies the URL, may add
// request header lines, and receives the status, the announced length, the whole
// lower-cased response header and the body. GetStop is the stop mechanism: a handler
// that wants the transfer to end throws an exception of its own from it, and HttpGet
// passes that exception on after closing its connection.
#pragma once

#include <cstdint>

#include "Platform/Universe/Basics/Stringy.h"

class HttpHandlerBase {
public:
  virtual ~HttpHandlerBase() = default;
  // Asked once, first.
  virtual const char* GetRequestURL() const = 0;
  // Once per request sent: appends whole header lines, each ending CR LF.
  virtual void ProcessRequestHeader(Stringy& request) = 0;
  // The four header calls come only for an answer whose status is neither 401 nor 407,
  // in this order: SetStatusCode, SetContentLength (only with a Content-Length),
  // ProcessResponseHeader, SetHeadersComplete.
  virtual void ProcessResponseHeader(const char* header) = 0;
  virtual void SetStatusCode(int status) = 0;
  virtual void SetContentLength(unsigned long length) = 0;
  virtual void SetHeadersComplete() = 0;
  virtual void ReceiveStart() = 0;
  virtual void Receive(const char* bytes, unsigned long count) = 0;
  // Only when ReceiveStart was called.
  virtual void ReceiveEnd() = 0;
  virtual void ProgressSetMessage(const char* text) = 0;
  virtual void GetStop() = 0;
};
