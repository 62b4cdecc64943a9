// The site-directory hook on its own: the lines it adds to a request for each state of
// the site, and the two values it takes from a reply header block.
#include <gtest/gtest.h>

#include <string>

#include "Platform/Gather/Gather.h"

namespace {

// The hook runs on a copy, which leaves the caller's const handler as it was.
std::string Request(const DirectoryHeaderHandler& handler) {
  DirectoryHeaderHandler copy = handler;
  Stringy request;
  copy.ProcessRequestHeader(request);
  return request.GetText();
}

TEST(DirectoryHeaderHandlerTest, RequestCarriesWhatTheAgentHoldsOfTheSite) {
  const std::string fixed =
      "User-Agent: (Vantir VYRClient 4.1.4.7)\r\n"
      "x_vantir_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n";
  // Each optional line has a value that leaves it out: required version 0, an empty date, valid
  // false. For the site version it is 4294967295, the largest uint32_t, while 0 and 4294967294 are
  // still sent. The whole text is compared, so the order of the lines counts too.
  struct Case {
    uint32_t version, required;
    const char* lastDate;
    bool valid;
    std::string expected;
  } cases[] = {
      {0, 0, "", false, fixed + "x_vantir_client_site_version: 0\r\n"},
      {4294967295u, 0, "", false, fixed},
      {4294967294u, 0, "<transition>", false,
       fixed + "x_vantir_client_site_version: 4294967294\r\nx_vantir_last_server_date: <transition>\r\n"},
      {10, 12, "Tue, 05 Mar 2024 13:07:09", true,
       fixed + "x_vantir_client_site_version: 10\r\nx_vantir_client_site_required_version: 12\r\n"
               "x_vantir_last_server_date: Tue, 05 Mar 2024 13:07:09\r\nx_vantir_client_valid: true\r\n"},
  };
  for (const Case& c : cases) {
    DirectoryHeaderHandler handler;
    handler.agentName = "Vantir VYRClient";
    handler.siteVersion = c.version;
    handler.requiredSiteVersion = c.required;
    handler.lastServerDate = c.lastDate;
    handler.valid = c.valid;
    EXPECT_EQ(Request(handler), c.expected) << c.version;
  }
}

TEST(DirectoryHeaderHandlerTest, ReplyValuesComeFromFieldsAtLineStarts) {
  // Blanks and tabs after the colon are dropped, the first of two equal fields wins, a field name
  // inside another field's value is ignored, and a block ending right at the colon gives an empty
  // value.
  struct Case {
    const char* header;
    const char* date;
    const char* local;
  } cases[] = {
      {"http/1.0 200 ok\r\nx-vantir-directory-server-date: \t Tue, 05 Mar 2024 13:07:09 +0000\r\n",
       "Tue, 05 Mar 2024 13:07:09 +0000", ""},
      {"x-vantir-directory-server-date:first\nx-vantir-directory-server-date: second\n", "first", ""},
      {"http/1.0 200 ok\r\nx-other: x-vantir-directory-server-date: no\r\n", "", ""},
      {"http/1.0 200 ok\r\nx-vyr-http-local-addr: http://10.0.0.1/files/\r\n", "", "http://10.0.0.1/files/"},
      {"x-vyr-http-local-addr:", "", ""},
  };
  for (const Case& c : cases) {
    DirectoryHeaderHandler handler;
    handler.ProcessResponseHeader(c.header);
    EXPECT_EQ(std::string(handler.serverDate.GetText()), c.date) << c.header;
    EXPECT_EQ(std::string(handler.localAddress.GetText()), c.local) << c.header;
  }
}

TEST(DirectoryHeaderHandlerTest, LocalAddressKeepsTheCaseItCameIn) {
  const std::string raw =
      "HTTP/1.0 200 OK\r\nX-VYR-HTTP-Local-Addr: http://Relay/Site%2FFiles/\r\nContent-Length: 12\r\n";
  std::string lowered = raw;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  DirectoryHeaderHandler handler;
  // The raw block must be in place before ProcessResponseHeader runs, because that call reads the
  // address from it.
  handler.rawResponseHeader = raw.c_str();
  handler.ProcessResponseHeader(lowered.c_str());
  EXPECT_EQ(std::string(handler.localAddress.GetText()), "http://Relay/Site%2FFiles/");
  EXPECT_EQ(handler.contentLength, 12);
  EXPECT_EQ(handler.httpStatus, 200);
}

}  // namespace
