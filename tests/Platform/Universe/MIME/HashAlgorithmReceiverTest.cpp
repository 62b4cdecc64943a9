/*
 * Reads lists of digest names into a HashAlgorithmSet, checking aliases, unknown names, cuts and
 * the length limit. The receiver writes into a set that the caller owns, bound by receiver(set)
 * before the bytes are pushed.
 */
#include "Platform/Universe/MIME/HashAlgorithmReceiver.h"

#include <gtest/gtest.h>

#include "EventLog.h"
#include "Platform/Universe/Basics/Exceptions.h"

namespace {

HashAlgorithmSet Read(const std::string& list, const std::vector<size_t>& cuts = {}) {
  // Starting with bits set shows that the receiver clears the set itself, even for an empty list.
  HashAlgorithmSet set = 0xFF;
  HashAlgorithmReceiver receiver;
  Push(receiver(set), list, cuts);
  return set;
}

TEST(HashAlgorithmReceiverTest, ReadsACommaSeparatedListOfDigestNames) {
  const struct {
    std::string list;
    HashAlgorithmSet set;
  } cases[] = {
      {"sha1", cHashSHA1},
      {"SHA1, md5", cHashSHA1 | cHashMD5},
      {"rsa-md5", cHashMD5},
      {"pgp-sha1,pgp-md5", cHashSHA1 | cHashMD5},
      {"RSA-SHA1", cHashSHA1},
      {"sha-256", 0},
      {"", 0},
      {",,", 0},
      {"s h a 1", cHashSHA1},
      {"sha256, sha1", cHashSHA1},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.list), c.set) << c.list;
  // The pieces are "m", "d5,", "s" and "ha1".
  EXPECT_EQ(Read("md5,sha1", {1, 4, 5}), cHashSHA1 | cHashMD5);
}

TEST(HashAlgorithmReceiverTest, ThrowsDataOverflowForANameLongerThanItsBuffer) {
  const std::string longest(HashAlgorithmReceiver::cNameCapacity, 'a');
  // The length is counted for each name, so md5 is still read after a name that fills the buffer.
  EXPECT_EQ(Read(longest + ",md5"), cHashMD5);
  EXPECT_THROW(Read(longest + "a"), DataOverflow);
  EXPECT_THROW(Read("sha1, " + longest + "a,md5"), DataOverflow);
}

}  // namespace
