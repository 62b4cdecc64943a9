/*
 * Supplies the wording of a TransportStatus. The code indexes a fixed table, and GetText joins
 * that sentence with the helper text, so code 2 with the helper "missing url" reads "Invalid
 * URL.", CR LF, "missing url". The functions that need a path take it from a FileLocation and keep
 * only its text.
 */
#include "Platform/Universe/HTTP/TransportStatus.h"

#include "Platform/Universe/Files/FileLocation.h"

namespace {

// The position is the code, so the order must follow the constants in the header. Codes 11 to 13
// share one sentence, and some entries, such as 5 and 8, have no named constant.
constexpr const char* cStatusTexts[] = {
    "Success.",
    "Unexpected remote directory listing error.",
    "Invalid URL.",
    "Undefined error condition.",
    "User interupted process.",
    "Expected a directory listing. The 'location' in the masthead may be a web site.",
    "Unable to copy file from directory site.",
    "Unable to create the site.",
    "Server is not available, try again later.",
    "Server reports that authentication failed.",
    "Server reports that the location does not exist.",
    "Transport reports unknown failure",
    "Transport reports unknown failure",
    "Transport reports unknown failure",
    "Local directory creation error.",
    "Unable to delete or move file during site synchronization.",
    "Server returning old data, try again later.",
    "Content checksum error.",
    "Vantir could not verify the authenticity of the site content.",
    "The signer's credentials have been revoked.",
    "Active action prevents gather.",
    "Action parsing error.",
    "Unable to open/write/read local file.",
    "General transport failure.",
};
constexpr int cStatusTextCount = sizeof cStatusTexts / sizeof cStatusTexts[0];
// This guards the number of texts, not their order.
static_assert(cStatusTextCount == 24, "one text for each code from 0 to 23");

}  // namespace

TransportStatus::TransportStatus(TransportStatusCode code, const FileLocation& location)
    : code(code), helper(location.FullPathName()) {}

TransportStatus TransportStatus::CopyFailed(const FileLocation& from, const FileLocation to) {
  Stringy text("Copying from ");
  text += from.FullPathName();
  text += " to ";
  text += to.FullPathName();
  return TransportStatus(cTransportCopyFailed, text.GetText());
}

Stringy TransportStatus::TransportStatusCodeAsText() const {
  // The code is a plain int that callers may set freely, so both ends are checked before indexing.
  if (code < 0 || code >= cStatusTextCount) return Stringy("Unknown Error Condition");
  return Stringy(cStatusTexts[code]);
}

Stringy TransportStatus::GetText() const {
  Stringy text = TransportStatusCodeAsText();
  if (helper.GetLength() > 0) {
    text += "\r\n";
    text += helper;
  }
  return text;
}
