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
