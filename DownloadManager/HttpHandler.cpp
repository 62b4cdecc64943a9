/*
 * Adds the user agent line after whatever the request already holds.
 */
#include "DownloadManager/HttpHandler.h"

void HttpHandler::ProcessRequestHeader(Stringy& request) {
  if (userAgent.GetLength() == 0) return;
  request += "User-Agent:";
  request += userAgent;
  request += "\r\n";
}
