/*
 * Checks the name tables behind MIMEType and the numbers that lookups give. A major name is looked
 * up first, and its result selects the subtypes among which the second name is sought.
 */
#include "Platform/Universe/MIME/MIMEType.h"

#include <gtest/gtest.h>

namespace {

// A halving search can miss names that are present if a table is out of order, so new entries must
// keep the order.
TEST(MIMETypeTest, TablesAreSortedForTheHalvingSearch) { EXPECT_TRUE(MIMEType::TablesAreSorted()); }

TEST(MIMETypeTest, LooksUpMajorTypesAndSubtypesByLowerCaseName) {
  const struct {
    const char* major;
    const char* minor;
    uint32_t value;
  } cases[] = {
      {"text", "plain", 0},
      {"text", "rtf", 6},
      {"text", "Plain", 7},  // exact: callers lower the name
      {"text", "", 7},
      {"image", "x-bmp", 4096 + 6},
      {"audio", "x-midi", 2 * 4096 + 4},
      {"audio", "mpeg", 2 * 4096 + 5},
      {"video", "mpeg", 3 * 4096},
      {"video", "x-mpeg", 3 * 4096},
      {"video", "quicktime", 3 * 4096 + 1},
      {"application", "octet-stream", 4 * 4096},
      {"application", "x-hqx", 4 * 4096 + 12},
      {"application", "x-pkcs7-signature", 4 * 4096 + 24},
      {"application", "pkcs7-signature", 4 * 4096 + 24},
      {"application", "x-compressed", 4 * 4096 + 30},
      {"application", "x-vantir-teskclient-action", 4 * 4096 + 37},
      {"application", "x-vantir-plumeinstructions", 4 * 4096 + 42},
      {"application", "x-unheard-of", 4 * 4096 + 43},
      {"multipart", "signed", 20491},
      {"multipart", "x-directory2", 5 * 4096 + 13},
      {"multipart", "digest", 5 * 4096 + 2},
      {"multipart", "other", 5 * 4096 + 14},
      {"message", "rfc822", 6 * 4096},
      {"message", "delivery-status", 6 * 4096 + 5},
      {"message", "nope", 6 * 4096 + 6},
      {"model", "vrml", 28672},
      {"Text", "plain", 28672},
  };
  for (const auto& c : cases) {
    // An unknown subtype gets the number behind the last known one, such as 5 * 4096 + 14 for
    // multipart. An unknown major type gives 7 * 4096 = 28672 whatever the subtype, and "Text"
    // counts as unknown because case matters. Aliases such as x-mpeg and mpeg share a number.
    const MIMEType type = MIMEType::Lookup(MIMEMajorType::Lookup(c.major), c.minor);
    EXPECT_EQ(type.Value(), c.value) << c.major << "/" << c.minor;
  }
  EXPECT_EQ(MIMEType::cMultipartSigned.Major(), MIMEMajorType::cMultipart);
  EXPECT_EQ(MIMEType::cMultipartSigned.Minor(), 11u);
}

}  // namespace
