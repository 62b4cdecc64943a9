/*
 * Checks that a LineFlattener passes line data on to a plain DataReceiver and puts a chosen
 * separator in place of each line break.
 */
#include "Platform/Universe/Receivers/LineFlattener.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Universe/Receivers/LineMaker.h"

namespace {
// Marks the start with ^ and the end with $, so that a missing or repeated one shows up in the
// compared text.
class Collector : public DataReceiver {
public:
  void Start() override { text += "^"; }
  void Receive(ConstData data) override { text += MakeString(data); }
  void ReceiveEnd() override { text += "$"; }
  std::string text;
};

std::string Flatten(ConstData separator, const char* input) {
  Collector collector;
  LineFlattener flattener;
  LineMaker maker(flattener(separator, collector));
  maker.Start();
  maker.Receive(input);
  maker.ReceiveEnd();
  return collector.text;
}
}  // namespace

TEST(LineFlattenerTest, ReplacesEveryLineBreakWithTheSeparator) {
  EXPECT_EQ(Flatten(LineFlattener::space, "a\r\nb"), "^a b$");
  EXPECT_EQ(Flatten(LineFlattener::nothing, "a\nb"), "^ab$");
  // LF followed by CR is one break, so this input has three breaks, not four.
  EXPECT_EQ(Flatten(LineFlattener::crlf, "a\nb\rc\n\r"), "^a\r\nb\r\nc\r\n$");
  EXPECT_EQ(Flatten(LineFlattener::lf, "a\r\rb"), "^a\n\nb$");
  EXPECT_EQ(Flatten(LineFlattener::cr, "x\n"), "^x\r$");
}

TEST(LineFlattenerTest, ForgetsItsTargetAtTheEnd) {
  Collector collector;
  LineFlattener flattener;
  LineReceiver& receiver = flattener(LineFlattener::space, collector);
  receiver.Start(0);
  receiver.Receive("a");
  receiver.ReceiveEnd(1);
  // The first end has unbound the collector; otherwise "late" and a second $ would follow.
  receiver.Receive("late");
  receiver.ReceiveEnd(5);
  EXPECT_EQ(collector.text, "^a$");
}
