#include "Platform/Universe/Receivers/LineMaker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Platform/Universe/Receivers/LineEvents.h"

namespace {
std::string MakeLines(const std::vector<std::string>& pieces) {
  LineEvents events;
  LineMaker maker(events);
  maker.Start();
  for (const std::string& piece : pieces) maker.Receive(ConstData(piece.data(), piece.size()));
  maker.ReceiveEnd();
  return events.log;
}
}  // namespace

TEST(LineMakerTest, EveryKindOfLineBreakInOneCallAndSplitAcrossCalls) {
  struct Case {
    std::vector<std::string> pieces;
    const char* events;
  } cases[] = {
      {{"a\r\nb"}, "S0 <a> B1-3 <b> E4"},
      {{"a\r", "\nb"}, "S0 <a> B1-3 <b> E4"},
      {{"a\n\rb"}, "S0 <a> B1-3 <b> E4"},
      {{"a\n", "\r", "b"}, "S0 <a> B1-3 <b> E4"},
      {{"a\nb"}, "S0 <a> B1-2 <b> E3"},
      {{"a\rb"}, "S0 <a> B1-2 <b> E3"},
      {{"a\r\rb"}, "S0 <a> B1-2 B2-3 <b> E4"},
      {{"a\n\nb"}, "S0 <a> B1-2 B2-3 <b> E4"},
      {{"a", "\r", "\r", "b"}, "S0 <a> B1-2 B2-3 <b> E4"},
      {{"a\r\n\r\nb"}, "S0 <a> B1-3 B3-5 <b> E6"},
      {{"a\r"}, "S0 <a> B1-2 E2"},
      {{"a\r", ""}, "S0 <a> B1-2 E2"},
      {{}, "S0 E0"},
      {{""}, "S0 E0"},
      {{"\n"}, "S0 B0-1 E1"},
      {{"ab", "cd", "\n"}, "S0 <ab> <cd> B4-5 E5"},
      {{"one\r\ntwo\nthree"}, "S0 <one> B3-5 <two> B8-9 <three> E14"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& p : c.pieces) shown += "[" + p + "]";
    EXPECT_EQ(MakeLines(c.pieces), c.events) << shown;
  }
}

TEST(LineMakerTest, StartsAtAGivenOffsetAndCanBeRebound) {
  LineEvents first, second;
  LineMaker maker;
  maker.SetReceiver(first);
  maker.Start(100);
  maker.Receive("x\n");
  maker.ReceiveEnd();
  EXPECT_EQ(first.log, "S100 <x> B101-102 E102");
  maker.SetReceiver(second);
  maker.Start();
  maker.Receive("\r");
  maker.ReceiveEnd();
  EXPECT_EQ(second.log, "S0 B0-1 E1");
}

// A maker without a receiver drops what it makes. Bound afterwards and started again,
// it reports only the new stream, counted from 0: neither the dropped bytes nor the
// break left pending at their end reach the new receiver.
TEST(LineMakerTest, AnUnboundMakerDropsItsStreamAndAStartForgetsIt) {
  LineEvents events;
  LineMaker maker;
  maker.Start(7);
  maker.Receive("dropped\nline\r");
  maker.SetReceiver(events);
  maker.Start();
  maker.Receive("\nx");
  maker.ReceiveEnd();
  EXPECT_EQ(events.log, "S0 B0-1 <x> E2");
}

// The search for breaks skips over long runs of line bytes: a break of each kind placed
// at every offset of one large push, and a CR and an LF at every pair of offsets of a
// smaller one, are each reported where they are, with the line bytes around them.
TEST(LineMakerTest, FindsABreakAtEveryOffsetOfALargePush) {
  constexpr size_t cPushSize = 2048;  // bytes
  struct Kind {
    const char* bytes;
    const char* events;  // the breaks' events, with offsets relative to the first byte
  } kinds[] = {
      {"\r", "B0-1"}, {"\n", "B0-1"}, {"\r\n", "B0-2"}, {"\n\r", "B0-2"}, {"\r\r", "B0-1 B1-2"}, {"\n\n", "B0-1 B1-2"},
  };
  auto shifted = [](const std::string& events, size_t by) {
    std::string out;
    for (size_t at = 0; at < events.size(); ++at) {
      if (events[at] == 'B') {
        size_t dash = events.find('-', at);
        size_t stop = events.find(' ', dash);
        if (stop == std::string::npos) stop = events.size();
        out += "B" + std::to_string(std::stoul(events.substr(at + 1, dash - at - 1)) + by) + "-" +
               std::to_string(std::stoul(events.substr(dash + 1, stop - dash - 1)) + by);
        at = stop - 1;
      } else {
        out += events[at];
      }
    }
    return out;
  };
  auto lineBytes = [](size_t n) { return n ? "<" + std::string(n, 'x') + "> " : std::string(); };
  for (const Kind& kind : kinds) {
    size_t length = std::string(kind.bytes).size();
    for (size_t at = 0; at + length <= cPushSize; ++at) {
      std::string text = std::string(at, 'x') + kind.bytes + std::string(cPushSize - at - length, 'x');
      std::string expected = "S0 " + lineBytes(at) + shifted(kind.events, at) + " " +
                             lineBytes(cPushSize - at - length) + "E" + std::to_string(cPushSize);
      ASSERT_EQ(MakeLines({text}), expected) << "break " << length << " bytes long at " << at;
    }
  }

  constexpr size_t cPairPushSize = 96;  // bytes
  for (size_t first = 0; first < cPairPushSize; ++first) {
    for (size_t second = first + 2; second < cPairPushSize; ++second) {
      for (bool crFirst : {true, false}) {
        std::string text(cPairPushSize, 'x');
        text[first] = crFirst ? '\r' : '\n';
        text[second] = crFirst ? '\n' : '\r';
        std::string expected = "S0 " + lineBytes(first) + "B" + std::to_string(first) + "-" +
                               std::to_string(first + 1) + " " + lineBytes(second - first - 1) + "B" +
                               std::to_string(second) + "-" + std::to_string(second + 1) + " " +
                               lineBytes(cPairPushSize - second - 1) + "E" + std::to_string(cPairPushSize);
        ASSERT_EQ(MakeLines({text}), expected) << "breaks at " << first << " and " << second;
      }
    }
  }
}
