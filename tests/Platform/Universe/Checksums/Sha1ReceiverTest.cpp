/*
 * Checks Sha1Receiver against known digests and the sha1sum program, then the order of calls it
 * enforces. A digest takes Start, any number of Receive calls, ReceiveEnd and then GetSha1Value; a
 * step out of turn throws Sha1Error. Start opens a new round on the same object.
 */
#include "Platform/Universe/Checksums/Sha1Receiver.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Platform/Universe/Basics/Exceptions.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

using peer_process::RunPeerOnBytes;
// Feeds the data in pieces of the given size, which must not be 0 or the loop would not advance.
// For empty data Receive is not called at all.
std::string Digest(const std::string& data, size_t piece) {
  Sha1Receiver sha1;
  sha1.Start();
  for (size_t at = 0; at < data.size(); at += piece) sha1.Receive(data.data() + at, std::min(piece, data.size() - at));
  sha1.ReceiveEnd();
  Sha1Value value;
  sha1.GetSha1Value(value);
  return value.Text();
}
}  // namespace

TEST(Sha1ReceiverTest, Rfc3174TestVectors) {
  std::string eightDigits;
  // 640 bytes, exactly ten 64-byte blocks, so the padding falls into a block of its own.
  for (int i = 0; i < 80; ++i) eightDigits += "01234567";
  struct Case {
    std::string data;
    const char* digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {eightDigits, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Case& c : cases) EXPECT_EQ(Digest(c.data, 4096), c.digest) << c.data.substr(0, 10);
}

TEST(Sha1ReceiverTest, PiecesSplitAroundTheBlockSizeMatchSha1sum) {
  std::mt19937 random(3);
  std::string data(1000, '\0');
  for (char& c : data) c = static_cast<char>(random());
  // sha1sum prints the digest followed by a file name; only the digest is kept.
  std::string peer = RunPeerOnBytes("sha1sum", data).substr(0, cSha1ValueLength);
  ASSERT_EQ(peer.size(), cSha1ValueLength) << "sha1sum did not run";
  // Sizes just under, at and over 64 make the pieces end before, on and after block boundaries;
  // the total of 1000 bytes leaves 40 in the last block.
  for (size_t piece : {1, 55, 56, 63, 64, 65, 1000}) EXPECT_EQ(Digest(data, piece), peer) << piece;
}

TEST(Sha1ReceiverTest, MisuseThrowsSha1Error) {
  Sha1Receiver sha1;
  Sha1Value value;
  EXPECT_THROW(sha1.Receive("x", 1), Sha1Error);
  EXPECT_THROW(sha1.ReceiveEnd(), Sha1Error);
  EXPECT_THROW(sha1.GetSha1Value(value), Sha1Error);
  sha1.Start();
  // Started but not ended: the digest exists only after ReceiveEnd.
  EXPECT_THROW(sha1.GetSha1Value(value), Sha1Error);
  // A null pointer is refused only when a length comes with it, and the refusal does not spoil the
  // round, since the digest of "abc" still comes out right below.
  EXPECT_THROW(sha1.Receive(nullptr, 3), Sha1Error);
  sha1.Receive(nullptr, 0);  // an empty input is accepted
  sha1.Receive("abc", 3);
  sha1.ReceiveEnd();
  EXPECT_THROW(sha1.Receive("x", 1), Sha1Error);
  EXPECT_THROW(sha1.ReceiveEnd(), Sha1Error);
  sha1.GetSha1Value(value);
  EXPECT_EQ(ConstData(value), ConstData("a9993e364706816aba3e25717850c26c9cd0d89d"));

  // Started again, and a copy taken halfway goes on by itself.
  sha1.Start();
  sha1.Receive("ab", 2);
  // The copy carries the state after "ab", so the original goes on to "abc" and the copy to "abx"
  // without disturbing each other.
  Sha1Receiver copy(sha1);
  sha1.Receive("c", 1);
  sha1.ReceiveEnd();
  copy.Receive("x", 1);
  copy.ReceiveEnd();
  Sha1Value copied;
  copy.GetSha1Value(copied);
  sha1.GetSha1Value(value);
  EXPECT_STREQ(value.Text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_STREQ(copied.Text(), Digest("abx", 3).c_str());
}
