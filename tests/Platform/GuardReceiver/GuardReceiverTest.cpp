// Guard receivers over the stand-in engine: the text it receives, what it is asked for,
// and how each kind of receiver meets a failure.
#include "Platform/GuardReceiver/GuardReceiver.h"

#include <time.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Platform/GuardReceiver/ExpressionGuard.h"
#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/Universe/Time/TimeMark.h"
#include "tests/TestSupport/StandInEngine.h"

namespace {

using test_support::StandInEndCount;
using test_support::StandInFetchCount;
using test_support::StandInNewestExpression;
using test_support::StandInText;
using GuardReceiverTest = test_support::StandInEngineTest;

// Sends each string through one full Start, Receive and ReceiveEnd round and stops there: the
// expression is not closed, so the caller still has to call Test or CloseExpression. An exception
// from a receiver leaves the remaining clauses unsent.
void Clauses(DataReceiver& guard, const std::vector<std::string>& clauses) {
  for (const std::string& clause : clauses) {
    guard.Start();
    guard.Receive(ConstData(clause.data(), clause.size()));
    guard.ReceiveEnd();
  }
}

// A context whose interrupter lets the host throw at the first chance.
class InterruptingContext : public InspectorContext, public InspectorInterrupter {
public:
  bool TooSoon() override { return false; }
  // The caller of Test must be able to catch what comes of this as InspectorInterruption.
  void ThrowInterruptingEvent() override { throw DeferredAction(); }
};

TEST_F(GuardReceiverTest, WithoutAClauseIsRelevantWithNoFingerprint) {
  GuardReceiver guard(nullptr);
  guard.Test();
  EXPECT_TRUE(guard.Relevant());
  EXPECT_FALSE(guard.Result().unchanged);
  EXPECT_EQ(guard.Result().fingerprint, cNoFingerprint);
  // The guard's expression is the newest one, and a count of 0 shows that Test does not even end
  // the text when no clause was sent.
  EXPECT_EQ(StandInEndCount(StandInNewestExpression()), 0u);
}

TEST_F(GuardReceiverTest, JoinsClausesInParenthesesWithAndAndAsksForEveryValue) {
  struct Case {
    std::vector<std::string> clauses;
    const char* text;
    bool relevant;
    // How many values Test takes from the engine, which depends on the values of the joined text
    // and not on the number of clauses.
    unsigned long fetched;
  };
  // Three values in one clause are all fetched, though the second already decides the answer:
  // "(true;false;true)" gives 3. Three clauses joined by "and" make one value, so 1. An expression
  // without values fetches 0 and still counts as relevant.
  const Case cases[] = {
      {{"true"}, "(true)", true, 1},
      {{"1 = 1", "\"a\" < \"b\""}, "(1 = 1)and(\"a\" < \"b\")", true, 1},
      {{"true;false;true"}, "(true;false;true)", false, 3},
      {{"true", "false", "true"}, "(true)and(false)and(true)", false, 1},
      {{"nothing"}, "(nothing)", true, 0},
      {{"empty"}, "(empty)", true, 0},
  };
  for (const Case& c : cases) {
    GuardReceiver guard(nullptr);
    // Taken right after the guard is made, since a later receiver's expression would become the
    // newest.
    InspectorExpression* expression = StandInNewestExpression();
    Clauses(guard, c.clauses);
    guard.Test();
    EXPECT_EQ(StandInText(expression), c.text);
    EXPECT_EQ(guard.Relevant(), c.relevant) << c.text;
    EXPECT_EQ(StandInFetchCount(expression), c.fetched) << c.text;
    EXPECT_NE(guard.Result().fingerprint, cNoFingerprint) << c.text;
  }
}

TEST_F(GuardReceiverTest, AFaultyClauseMakesItNotRelevantWithoutThrowing) {
  for (const char* second : {"1 +", "(1", "1 = \"a\"", "\x01", "1"}) {  // "1" fails the coercion
    GuardReceiver guard(nullptr);
    // Stands outside EXPECT_NO_THROW, yet a throw here would fail the test too: the guard has to
    // hold back a failure met while receiving, such as that of "\x01", until Test turns it into
    // not relevant.
    Clauses(guard, {"true", second});
    EXPECT_NO_THROW(guard.Test());
    EXPECT_FALSE(guard.Relevant()) << second;
    EXPECT_EQ(guard.Result().fingerprint, cNoFingerprint);
  }
}

TEST_F(GuardReceiverTest, ATestPassesAnInterruptionOnAndKeepsItsResultOtherwise) {
  InterruptingContext context;
  GuardReceiver interrupted(&context);
  Clauses(interrupted, {"spin"});
  EXPECT_THROW(interrupted.Test(), InspectorInterruption);
  // A caller that catches the interruption finds no leftover true here.
  EXPECT_FALSE(interrupted.Relevant());

  GuardReceiver failing(nullptr);
  // An evaluation error ends inside Test, unlike the interruption above, and only shows as not
  // relevant.
  Clauses(failing, {"true", "raise \"evaluation:NoSuchObject\""});
  EXPECT_NO_THROW(failing.Test());
  EXPECT_FALSE(failing.Relevant());
}

TEST_F(GuardReceiverTest, KeepsThePreviousResultWhileTheEngineSaysItHolds) {
  GuardReceiver first(nullptr);
  Clauses(first, {"1 < 2"});
  first.Test();
  ASSERT_TRUE(first.Relevant());

  GuardResult previous = first.Result();
  previous.relevant = false;  // kept as given, not evaluated again
  GuardReceiver again(nullptr);
  InspectorExpression* expression = StandInNewestExpression();
  Clauses(again, {"1 < 2"});
  again.Test(previous);
  EXPECT_TRUE(again.Result().unchanged);
  // Evaluating "1 < 2" again would give true, so false can only have come from previous.
  EXPECT_FALSE(again.Relevant());
  EXPECT_EQ(StandInFetchCount(expression), 0u);

  GuardReceiver changed(nullptr);
  Clauses(changed, {"true;true"});  // other values, so another fingerprint
  changed.Test(previous);
  EXPECT_FALSE(changed.Result().unchanged);
  // previous says false, so true proves that the values were fetched anew once the fingerprints
  // differed.
  EXPECT_TRUE(changed.Relevant());
}

TEST_F(GuardReceiverTest, ResetEmptiesTheTextAndEndsItOnceAgain) {
  GuardReceiver guard(nullptr);
  InspectorExpression* expression = StandInNewestExpression();
  Clauses(guard, {"false"});
  guard.Test();
  guard.Test();
  // Two calls of Test, but the text was ended once: the second must not end it again.
  EXPECT_EQ(StandInEndCount(expression), 1u);
  EXPECT_FALSE(guard.Relevant());
  guard.Reset();
  Clauses(guard, {"true"});
  guard.Test();
  // The pointer taken before Reset is still good, so Reset keeps the same expression. Its text is
  // "(true)" and not "(false)and(true)".
  EXPECT_EQ(StandInText(expression), "(true)");
  EXPECT_TRUE(guard.Relevant());
}

TEST_F(GuardReceiverTest, TheLighterReceiversPassTheirFailuresOnWithOkFalse) {
  kvoGuardReceiver atEnd(nullptr);
  Clauses(atEnd, {"true", "(1"});
  EXPECT_THROW(atEnd.CloseExpression(), ParsingFailure);
  EXPECT_FALSE(atEnd.Ok());
  EXPECT_NO_THROW(atEnd.CloseExpression());  // nothing more is tried

  StringGuardReceiver atText(nullptr);
  // Start and Receive are called one by one, not through Clauses, to pin the throw to Receive
  // itself.
  atText.Start();
  EXPECT_THROW(atText.Receive("\x01"), UnexpectedCharacter);
  EXPECT_FALSE(atText.Ok());
  EXPECT_NO_THROW(atText.ReceiveEnd());
}

TEST_F(GuardReceiverTest, TheLighterReceiversEndTheTextOnceAndDoNotCoerce) {
  BoolGuardReceiver guard(nullptr);
  InspectorExpression* expression = StandInNewestExpression();
  EXPECT_EQ(guard.Expression(), expression);
  // The same clause "1" makes a GuardReceiver fail its coercion; here closing goes through.
  Clauses(guard, {"1"});
  guard.CloseExpression();
  guard.CloseExpression();
  EXPECT_EQ(StandInEndCount(expression), 1u);
  RawInspectorEvaluator::Coerce_Inspector_Expression(expression, "string", "string");  // the caller's part
  const InspectorValue* value = RawInspectorEvaluator::First_Value_Of_Inspector_Expression(expression);
  // An assertion that stops the test, because the next line dereferences value.
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(std::string(value->data, value->length), "1");

  InspectionFingerprint fingerprint = {0, 0};
  // Fills fingerprint from the engine, so that SeemsUnchanged is asked about the expression's real
  // one.
  RawInspectorEvaluator::First_Value_Of_Inspector_Expression_With_Fingerprint(expression, &fingerprint);
  EXPECT_TRUE(guard.SeemsUnchanged(fingerprint));
  EXPECT_FALSE(guard.SeemsUnchanged(cNoFingerprint));
  guard.Reset();
  EXPECT_FALSE(guard.SeemsUnchanged(fingerprint));  // no clause
}

TEST_F(GuardReceiverTest, MakingALighterReceiverClearsTheEngineCaches) {
  // The counter also holds clears from before this point, so only the difference counts: one for
  // each of the two lighter receivers, none for GuardReceiver.
  unsigned long before = test_support::StandInCacheClears();
  { kvoGuardReceiver a(nullptr); }
  { StringGuardReceiver b(nullptr); }
  EXPECT_EQ(test_support::StandInCacheClears(), before + 2);
  GuardReceiver c(nullptr);
  EXPECT_EQ(test_support::StandInCacheClears(), before + 2);
}

TEST_F(GuardReceiverTest, EachReceiverDeletesItsExpression) {
  unsigned long live = test_support::StandInLiveExpressions();
  {
    GuardReceiver a(nullptr);
    kvoGuardReceiver b(nullptr);
    // Both receivers are still in scope here; the closing brace destroys them before the count is
    // compared again.
    EXPECT_EQ(test_support::StandInLiveExpressions(), live + 2);
  }
  EXPECT_EQ(test_support::StandInLiveExpressions(), live);
}

// A context with a port whose interval stopwatch the test can see.
class PortContext : public InspectorContext, public InspectorInterrupterPort {
public:
  // Always too soon, so evaluation is not interrupted while the timers are observed.
  bool TooSoon() override { return true; }
  void ThrowInterruptingEvent() override {}
  void Sleep(unsigned long) override {}
  const Stopwatch& Interval() const { return interruptionWatch; }
  const Stopwatch& Work() const { return throttleWatch; }
};

void SleepMilliseconds(long ms) {
  // Splits the time for timespec: 1500 ms becomes 1 s and 500000000 ns. When a signal cuts the
  // sleep short, nanosleep writes the time left into pause and the loop sleeps on, so the lower
  // bounds checked after it hold.
  timespec pause{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

TEST_F(GuardReceiverTest, TheFirstClauseStartsTheTooSoonTimerOfThePort) {
  using Make = std::unique_ptr<DataReceiver> (*)(InspectorContext*);
  const Make makers[] = {
      [](InspectorContext* c) -> std::unique_ptr<DataReceiver> { return std::make_unique<GuardReceiver>(c); },
      [](InspectorContext* c) -> std::unique_ptr<DataReceiver> { return std::make_unique<kvoGuardReceiver>(c); },
      [](InspectorContext* c) -> std::unique_ptr<DataReceiver> { return std::make_unique<BoolGuardReceiver>(c); },
  };
  for (Make make : makers) {
    // A new context for each receiver kind, so its stopwatches have not been started by the one
    // before.
    PortContext context;
    std::unique_ptr<DataReceiver> guard = make(&context);
    EXPECT_FALSE(context.Interval().Running());  // not by making the receiver
    const TimeMark before = TimeMark::Now();
    Clauses(*guard, {"true"});
    ASSERT_TRUE(context.Interval().Running());
    ASSERT_TRUE(context.Work().Running());
    // Read in this order: the interval began after `before`, so it cannot be longer.
    const TimeInterval interval = context.Interval().ElapsedTime();
    const TimeInterval since = TimeMark::Now() - before;
    EXPECT_LE(interval, since);

    SleepMilliseconds(20);
    Clauses(*guard, {"true"});  // a later clause leaves the timers running on
    // Had the second clause restarted the stopwatches, they would read close to zero instead of at
    // least 20 ms.
    EXPECT_GE(context.Interval().ElapsedTime(), TimeInterval::Millisecond() * 20);
    EXPECT_GE(context.Work().ElapsedTime(), TimeInterval::Millisecond() * 20);
  }
  // Contexts without a port: none, and an interrupter that is no port.
  InterruptingContext interrupterOnly;
  // The casts give both entries one type, without which the braced list could not be deduced.
  for (InspectorContext* context :
       {static_cast<InspectorContext*>(nullptr), static_cast<InspectorContext*>(&interrupterOnly)}) {
    GuardReceiver guard(context);
    Clauses(guard, {"true"});
    // Must finish without interrupterOnly's exception, which would otherwise leave Test.
    guard.Test();
    EXPECT_TRUE(guard.Relevant());
  }
}

}  // namespace
