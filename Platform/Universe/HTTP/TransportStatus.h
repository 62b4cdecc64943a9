// TransportStatus: the outcome of a transfer, gather or synchronisation step: a code
// from 0 (success) to 23 with its fixed text, and a helper text (a URL, a path or a
// detail; empty when there is none). A value type: copies copy everything.
#pragma once

#include "Platform/Universe/Basics/Stringy.h"

class FileLocation;

using TransportStatusCode = int;

constexpr TransportStatusCode cTransportSuccess = 0;
constexpr TransportStatusCode cTransportObjectNotComplete = 1;
constexpr TransportStatusCode cTransportInvalidURL = 2;
constexpr TransportStatusCode cTransportUndefined = 3;
constexpr TransportStatusCode cTransportUserCanceled = 4;
constexpr TransportStatusCode cTransportCopyFailed = 6;
constexpr TransportStatusCode cTransportCreateSiteFailed = 7;
constexpr TransportStatusCode cTransportAuthenticationFailed = 9;
constexpr TransportStatusCode cTransportObjectNotFound = 10;
constexpr TransportStatusCode cTransportUnknownFailure = 13;
constexpr TransportStatusCode cTransportSyncFileError = 15;
constexpr TransportStatusCode cTransportOldFileList = 16;
constexpr TransportStatusCode cTransportChecksumError = 17;
constexpr TransportStatusCode cTransportNotAuthentic = 18;
constexpr TransportStatusCode cTransportSignerRevoked = 19;
constexpr TransportStatusCode cTransportActiveAction = 20;
constexpr TransportStatusCode cTransportGeneralFailure = 23;

class TransportStatus {
public:
  TransportStatus() : code(cTransportUndefined) {}
  explicit TransportStatus(TransportStatusCode code) : code(code) {}
  TransportStatus(TransportStatusCode code, const FileLocation& location);
  TransportStatus(TransportStatusCode code, const char* helper) : code(code), helper(helper) {}

  static TransportStatus Success() { return TransportStatus(cTransportSuccess); }
  static TransportStatus UserCanceled() { return TransportStatus(cTransportUserCanceled); }
  // "Copying from " from " to " to, with the full paths.
  static TransportStatus CopyFailed(const FileLocation& from, const FileLocation to);
  static TransportStatus ObjectNotFound(const char* helper) {
    return TransportStatus(cTransportObjectNotFound, helper);
  }
  static TransportStatus ObjectNotComplete(const char* helper) {
    return TransportStatus(cTransportObjectNotComplete, helper);
  }
  static TransportStatus CreateSiteFailed(const char* helper) {
    return TransportStatus(cTransportCreateSiteFailed, helper);
  }
  static TransportStatus OldFileList(const char* helper) { return TransportStatus(cTransportOldFileList, helper); }

  TransportStatusCode Code() const { return code; }
  // The code's fixed text; "Unknown Error Condition" outside 0 to 23.
  Stringy TransportStatusCodeAsText() const;
  Stringy TransportStatusHelperText() const { return helper; }
  // The code's text, and CR LF and the helper text when there is one.
  Stringy GetText() const;
  // Success, a missing location and a checksum error may be tried again.
  bool Recoverable() const {
    return code == cTransportSuccess || code == cTransportObjectNotFound || code == cTransportChecksumError;
  }
  bool GetSuccess() const { return code == cTransportSuccess; }
  bool GetUserCanceled() const { return code == cTransportUserCanceled; }

private:
  TransportStatusCode code;
  Stringy helper;
};
