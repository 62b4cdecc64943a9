#include <cstring>

#include "Platform/Gather/Gather.h"

namespace {

constexpr char cServerDateName[] = "x-vantir-directory-server-date:";
constexpr char cLocalAddressName[] = "x-vyr-http-local-addr:";

// The value of the first field of that name standing at the start of the block or right
// after a CR or LF, taken from `source` (the block itself, or the same bytes in their
// first case); false when there is none.
bool FieldValue(const char* block, const char* source, const char* name, Stringy& value) {
  const size_t nameLength = std::strlen(name);
  for (const char* at = std::strstr(block, name); at != nullptr; at = std::strstr(at + 1, name)) {
    if (at != block && at[-1] != '\r' && at[-1] != '\n') continue;
    size_t start = static_cast<size_t>(at - block) + nameLength;
    while (block[start] == ' ' || block[start] == '\t') ++start;
    size_t length = std::strcspn(block + start, "\r\n");
    value = Stringy(source + start, static_cast<unsigned long>(length));
    return true;
  }
  return false;
}

}  // namespace

void DirectoryHeaderHandler::ProcessResponseHeader(const char* header) {
  HeaderHandler::ProcessResponseHeader(header);
  if (header == nullptr) return;
  // The transport hands the block over lower-cased; a path keeps the case it came in.
  const char* asSent = rawResponseHeader != nullptr && std::strlen(rawResponseHeader) == std::strlen(header)
                           ? rawResponseHeader
                           : header;
  FieldValue(header, header, cServerDateName, serverDate);
  FieldValue(header, asSent, cLocalAddressName, localAddress);
}

void DirectoryHeaderHandler::ProcessRequestHeader(Stringy& request) {
  HeaderHandler::ProcessRequestHeader(request);
  request += "x_vantir_directory: signed\r\n";
  request += "Pragma: no-cache\r\n";
  request += "Cache-Control: no-cache\r\n";
  if (siteVersion < 0xFFFFFFFFu) {
    request += "x_vantir_client_site_version: ";
    request += Stringy(static_cast<unsigned long>(siteVersion));
    request += "\r\n";
  }
  if (requiredSiteVersion != 0) {
    request += "x_vantir_client_site_required_version: ";
    request += Stringy(static_cast<unsigned long>(requiredSiteVersion));
    request += "\r\n";
  }
  if (lastServerDate.GetLength() != 0) {
    request += "x_vantir_last_server_date: ";
    request += lastServerDate;
    request += "\r\n";
  }
  if (valid) request += "x_vantir_client_valid: true\r\n";
}
