/*
 * Runs dotted texts through TextToIPAddress and compares the 32-bit value, or the refusal, as
 * text. Read brings both results into one form, so the tables of good and bad texts need no
 * separate handling of exceptions.
 */
#include "Platform/Universe/IP/TextToIPAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Read(const char* text) {
  try {
    return std::to_string(TextToIPAddress(ConstData(text)).Value());
  } catch (const NotAnIPAddress&) {
    return "NotAnIPAddress";
  }
}

TEST(TextToIPAddress, ReadsFourDecimalOctetsFirstOctetMostSignificant) {
  struct Case {
    const char* text;
    const char* value;
  } cases[] = {
      {"0.0.0.0", "0"},
      {"255.255.255.255", "4294967295"},
      {"198.18.3.1", "3323069185"},  // 0xC6120301
      {"127.0.0.1", "2130706433"},
      {"1.2.3.4", "16909060"},
      {"010.001.002.003", "167838211"},  // leading zeros are only digits
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.value) << c.text;
}

TEST(TextToIPAddress, RefusesEveryOtherTextWithOneException) {
  const char* texts[] = {
      "256.1.1.1",      "1.2.3.256", "1.2.3",    "1.2.3.4.5", "1.2..4",  ".1.2.3", "1.2.3.", "255.255.255.2555",
      "0000000001.2.3", "1.2.3.-4",  "1.2.3. 4", "1.2.3.4 ",  "a.b.c.d", "",       "...",    "1.2.3.+4",
  };
  for (const char* text : texts) EXPECT_EQ(Read(text), "NotAnIPAddress") << text;
}

}  // namespace
