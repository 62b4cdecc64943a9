/*
 * Runs one blocking HTTP transfer into a local file and translates its outcome into a
 * TransportStatus. The Transport functions go through GetOf, which builds a Download; that
 * forwards to its DownloadSock, which picks GET or POST by the presence of a post file. The result
 * code and the HTTP status then meet in TransportStatusOfResult, the one place that chooses the
 * status code and its helper text. URL and post file names are passed down as borrowed pointers,
 * so the strings must outlive the transfer object.
 */
#include "Platform/Universe/HTTP/Transport.h"

#include <cstdio>
#include <string>

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/HTTP/GetPostHttp.h"
#include "Platform/Universe/HTTP/HttpRequest.h"
#include "Platform/Universe/URLs/URL.h"

namespace {

std::string Format(const char* pattern, int value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

TransportStatus GetOf(const URL& url, const FileLocation& out, HeaderHandler& hook, TransportProgress progress,
                      TransportMessage message, TransportCancel cancel) {
  ConstData text = url.TextWithFragment();
  // The copy gives the text a terminating null, and it is declared before download because the
  // transfer keeps only the pointer.
  std::string copy(reinterpret_cast<const char*>(text.Start()), text.Length());
  Download download(copy.c_str());
  return download.DoDownload(out, hook, progress, message, cancel);
}

}  // namespace

TransportStatus TransportStatusOfResult(int result, int httpStatus, const char* url) {
  // Helper texts use this form, so a user name or password in the URL does not reach a message.
  std::string shown = URLWithoutUserPart(url);
  switch (result) {
    case cHttpCompleted:
      // Only 200 counts as success: a completed transfer with 404 becomes a general failure
      // reading "'<url>' http failure code 404".
      if (httpStatus == 200) return TransportStatus(cTransportSuccess, shown.c_str());
      return TransportStatus(cTransportGeneralFailure,
                             ("'" + shown + "'" + Format(" http failure code %d", httpStatus)).c_str());
    case cHttpCancelled:
      return TransportStatus(cTransportUserCanceled);
    case cHttpAuthenticationFailed:
      return TransportStatus(cTransportAuthenticationFailed, shown.c_str());
    case cHttpBadURL:
      // An empty URL is missing; a refused one is named.
      return TransportStatus(cTransportInvalidURL, shown.empty() ? "missing url" : shown.c_str());
    case cHttpNotHttpURL:
      return TransportStatus(cTransportInvalidURL, shown.c_str());
    default:
      break;
  }
  // Codes not handled above split into general and unknown failures: -3 to -13 are general, for
  // example, while -14 is unknown. Both keep the number in the helper text.
  bool general = result == -1 || (result <= -3 && result >= -13) || result == -21 || result == -101;
  return TransportStatus(general ? cTransportGeneralFailure : cTransportUnknownFailure,
                         Format("winsock error %d", result).c_str());
}

TransportStatus DownloadSock::DoDownload(const char* out, HeaderHandler& hook, TransportProgress progress,
                                         TransportMessage message, TransportCancel cancel) {
  AuthenticationHandler auth;
  // Stays 0 if the transfer ends before a status is stored.
  int httpStatus = 0;
  int result;
  try {
    if (postFile != nullptr)
      result = PostHttpWithProgress(url, auth, postFile, out, hook, &httpStatus, progress, message, cancel);
    else
      result = GetHttpWithProgress(url, auth, out, hook, &httpStatus, progress, message, cancel);
  } catch (...) {
    // Whatever was thrown, by the client or a callback, becomes an ordinary result code here, so
    // it is reported like other failures.
    result = cTransferException;
  }
  return TransportStatusOfResult(result, httpStatus, url);
}

Download::Download(const char* url) : transfer(std::make_unique<DownloadSock>(url, nullptr)) {}

Download::Download(const char* url, const char* postFile) : transfer(std::make_unique<DownloadSock>(url, postFile)) {}

TransportStatus Download::DoDownload(const FileLocation& out, HeaderHandler& hook, TransportProgress progress,
                                     TransportMessage message, TransportCancel cancel) {
  // The pointer is empty only after this Download has been moved from.
  if (transfer == nullptr) return TransportStatus(cTransportUndefined);
  return transfer->DoDownload(out.FullPathName(), hook, progress, message, cancel);
}

TransportStatus Transport::GetURL(const URL& url, const FileLocation& out, HeaderHandler& hook,
                                  TransportProgress progress, TransportMessage message, TransportCancel cancel) {
  return GetOf(url, out, hook, progress, message, cancel);
}

TransportStatus Transport::GetURL(const URL& url, const FileLocation& out, int& /*error*/, HeaderHandler& hook,
                                  TransportProgress progress, TransportMessage message, TransportCancel cancel) {
  return GetOf(url, out, hook, progress, message, cancel);
}

TransportStatus Transport::GetURLDirectory(const URL& url, const FileLocation& out, HeaderHandler& hook,
                                           TransportCancel cancel) {
  return GetOf(url, out, hook, nullptr, nullptr, cancel);
}
