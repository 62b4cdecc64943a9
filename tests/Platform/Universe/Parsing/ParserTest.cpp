// The shift-reduce parser and grammar building, on a tiny language of its own.
#include "Parser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Grammar.h"

namespace {

struct TinyLanguage {
  enum PartOfSpeech { x, y, z, pair, endOfText };
};

struct TinySemantics {
  std::string reduced;
  void LongGoal() { reduced += "xy;"; }
  void ShortGoal() { reduced += "x;"; }
  void Pair() { reduced += "pair;"; }
  void PairGoal() { reduced += "goal;"; }
};

typedef Grammar<TinyLanguage, TinySemantics> TinyGrammar;
typedef TinyLanguage L;
typedef TinySemantics S;

// goal := x y | x ; goal := pair z ; pair := y z.
const TinyGrammar& TheTinyGrammar() {
  static TinyGrammar* grammar = [] {
    TinyGrammar* g = new TinyGrammar();
    g->AddProduction(&S::LongGoal, L::endOfText, {L::x, L::y});
    g->AddProduction(&S::ShortGoal, L::endOfText, {L::x});
    g->AddProduction(&S::Pair, L::pair, {L::y, L::z});
    g->AddProduction(&S::PairGoal, L::endOfText, {L::pair, L::z});
    return g;
  }();
  return *grammar;
}

// Feeds the symbols, then flushes; returns the reductions, or "failure".
std::string Parse(std::vector<L::PartOfSpeech> symbols) {
  S semantics;
  Parser<L, S> parser(TheTinyGrammar(), semantics);
  try {
    for (L::PartOfSpeech p : symbols) {
      parser.Append(p);
      parser.Shift();
    }
    parser.Flush();
  } catch (const ParsingFailure&) {
    return semantics.reduced + "failure";
  }
  return semantics.reduced;
}

TEST(Parser, ChoosesTheGoalByWhatFollows) {
  struct Case {
    std::vector<L::PartOfSpeech> symbols;
    std::string expected;
  } cases[] = {
      {{L::x, L::y}, "xy;"},  // reduced when y is shifted
      {{L::x}, "x;"},         // reduced at Flush
      {{L::y, L::z, L::z}, "pair;goal;"},
      {{}, "failure"},                     // Flush on an empty parser
      {{L::y}, "failure"},                 // end where nothing completes
      {{L::x, L::y, L::y}, "xy;failure"},  // input after the goal
      {{L::z}, "failure"},                 // a symbol that starts nothing
      {{L::x, L::z}, "x;failure"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.symbols), c.expected) << c.expected;
}

TEST(Parser, ResetMakesItReusable) {
  S semantics;
  Parser<L, S> parser(TheTinyGrammar(), semantics);
  parser.Append(L::y);
  parser.Shift();
  EXPECT_THROW(parser.Flush(), ParsingFailure);
  parser.Reset();
  parser.Append(L::x);
  parser.Shift();
  parser.Flush();
  EXPECT_EQ(semantics.reduced, "x;");
}

TEST(Parser, DeepNestingGrowsPastTheInlineStack) {
  // Each y waits for a z, so a run of y's piles states up on the stack.
  S semantics;
  Parser<L, S> parser(TheTinyGrammar(), semantics);
  for (int i = 0; i < 1000; ++i) {
    parser.Append(L::y);
    parser.Shift();
  }
  EXPECT_THROW(parser.Flush(), ParsingFailure);
  parser.Reset();
  parser.Append(L::x);
  parser.Shift();
  parser.Flush();
  EXPECT_EQ(semantics.reduced, "x;");
}

TEST(Grammar, SharesPrefixesAndKeepsAlternativesInOrder) {
  const TinyGrammar& g = TheTinyGrammar();
  const TinyGrammar::State* afterX = g.Start(L::x);
  ASSERT_NE(afterX, nullptr);
  EXPECT_EQ(afterX->expected, L::y);
  ASSERT_NE(afterX->alternate, nullptr);
  EXPECT_TRUE(afterX->alternate->Final());
  EXPECT_EQ(afterX->AlternateExpecting(L::y), afterX);
  EXPECT_EQ(afterX->AlternateExpecting(L::z), afterX->alternate);
  EXPECT_EQ(g.Start(L::z), nullptr);
}

// Attaching a production a second time, as the same chain or as an equal one, changes
// nothing: the grammar keeps one path per production, with no alternative that leads
// back to itself, and the first production attached stands.
TEST(Grammar, AttachingAProductionTwiceKeepsTheFirst) {
  TinyGrammar g;
  const Production<L, S> shortGoal{&S::ShortGoal, 1, L::endOfText};
  TinyGrammar::State shortEnd(shortGoal);
  g.AttachProduction(L::x, shortEnd);
  g.AttachProduction(L::x, shortEnd);
  EXPECT_EQ(g.Start(L::x), &shortEnd);
  EXPECT_EQ(shortEnd.alternate, nullptr);

  const Production<L, S> pairGoal{&S::PairGoal, 2, L::endOfText};
  TinyGrammar::State pairEnd(pairGoal), afterY(pairGoal, L::z, pairEnd);
  g.AttachProduction(L::y, afterY);
  g.AttachProduction(L::y, afterY);
  EXPECT_EQ(g.Start(L::y), &afterY);
  EXPECT_EQ(afterY.alternate, nullptr);
  EXPECT_EQ(pairEnd.alternate, nullptr);

  // The same symbols with another action: the first one is reduced.
  g.AddProduction(&S::LongGoal, L::endOfText, {L::y, L::z});
  EXPECT_EQ(afterY.alternate, nullptr);
  EXPECT_EQ(pairEnd.alternate, nullptr);

  for (const auto& c : {std::make_pair(std::vector<L::PartOfSpeech>{L::x}, std::string("x;")),
                        std::make_pair(std::vector<L::PartOfSpeech>{L::y, L::z}, std::string("goal;"))}) {
    S semantics;
    Parser<L, S> parser(g, semantics);
    for (L::PartOfSpeech p : c.first) {
      parser.Append(p);
      parser.Shift();
    }
    parser.Flush();
    EXPECT_EQ(semantics.reduced, c.second);
  }
}

}  // namespace
