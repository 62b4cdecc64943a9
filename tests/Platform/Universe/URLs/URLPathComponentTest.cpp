/*
 * Checks that a path segment splits into a name and a parameter, which keeps its semicolon, and
 * that dot segments are recognised after decoding.
 */
#include "Platform/Universe/URLs/URLPathComponent.h"

#include <gtest/gtest.h>

TEST(URLPathComponentTest, SplitsNameAndParameterAtTheFirstSemicolon) {
  URLPathComponent c(ConstData("d;p;q"));
  EXPECT_EQ(c.Name().EncodedText(), ConstData("d"));
  EXPECT_EQ(c.Parameter(), ConstData(";p;q"));
  EXPECT_EQ(c.FullText(), ConstData("d;p;q"));
  URLPathComponent plain(ConstData("abc"));
  EXPECT_EQ(plain.Name().EncodedText(), ConstData("abc"));
  EXPECT_TRUE(plain.Parameter().IsEmpty());
}

TEST(URLPathComponentTest, EncodedDotsAreDots) {
  EXPECT_EQ(URLPathComponent(ConstData("%2E")), URLPathComponent::dot);
  EXPECT_EQ(URLPathComponent(ConstData(".%2e")), URLPathComponent::dotDot);
  // The name alone is a dot, but the parameter makes it an ordinary segment.
  EXPECT_NE(URLPathComponent(ConstData(".;x")), URLPathComponent::dot);
  EXPECT_NE(URLPathComponent(ConstData("..")), URLPathComponent::dot);
}
