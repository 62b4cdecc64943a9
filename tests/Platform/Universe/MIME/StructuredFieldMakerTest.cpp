/*
 * Checks how the value of a structured header field is cut into lexemes, with a receiver that logs
 * the kind and text of what it is given. The text of a lexeme goes to the data receiver that the
 * start call returned, while special characters arrive one by one. The tests cover broken values,
 * values cut between calls, extra special characters and the receiver's default behaviour.
 */
#include "Platform/Universe/MIME/StructuredFieldMaker.h"

#include <gtest/gtest.h>

#include "EventLog.h"

namespace {

// Logs every lexeme: specials as "<c>", atoms as "A{ 'text' }", quoted strings as
// "Q{...}", domain literals as "D{...}", comments as "C{...}".
class LexemeRecorder : public StructuredFieldReceiver {
public:
  // The extra set goes to the base class, where the maker finds it. Null adds no specials.
  explicit LexemeRecorder(EventLog& log, const ByteSet* extra = nullptr)
      : StructuredFieldReceiver(extra),
        log(log),
        atom(log, "A"),
        quoted(log, "Q"),
        literal(log, "D"),
        comment(log, "C") {}
  void Start() override { log.Event("S"); }
  void ReceiveSpecialCharacter(unsigned char c) override { log.Event(std::string("<") + char(c) + ">"); }
  DataReceiver& StartAtom() override { return atom; }
  DataReceiver& StartQuotedString() override { return quoted; }
  DataReceiver& StartDomainLiteral() override { return literal; }
  DataReceiver& StartComment() override { return comment; }
  void ReceiveEnd() override { log.Event("E"); }

private:
  EventLog& log;
  DataRecorder atom, quoted, literal, comment;
};

std::string Lex(const std::string& value, const std::vector<size_t>& cuts = {}, const ByteSet* extra = nullptr) {
  EventLog log;
  LexemeRecorder recorder(log, extra);
  StructuredFieldMaker maker(recorder);
  Push(maker, value, cuts);
  return log.Str();
}

// Neither '/' nor '=' is special by default, so 'text/plain' and 'a=b' are single atoms. Nested
// comments come as one lexeme with the inner parentheses kept, and escapes lose their backslash.
// An unterminated string or comment ends with the value. The control byte 01 separates atoms
// without being reported, while 7f and e9 are part of an atom.
TEST(StructuredFieldMakerTest, CutsAValueIntoLexemes) {
  const struct {
    std::string value;
    std::string lexemes;
  } cases[] = {
      {"  text/plain ; a=b", "S A{ 'text/plain' } <;> A{ 'a=b' } E"},
      {"a.b@c", "S A{ 'a' } <.> A{ 'b' } <@> A{ 'c' } E"},
      {"\"q \\\" s\" x", "S Q{ 'q \" s' } A{ 'x' } E"},
      {"(outer (inner) \\) tail) after", "S C{ 'outer (inner) ) tail' } A{ 'after' } E"},
      {"[1.2.3.4] <x>", "S D{ '1.2.3.4' } <<> A{ 'x' } <>> E"},
      {"),.:;<>@\\]", "S <)> <,> <.> <:> <;> <<> <>> <@> <\\> <]> E"},
      {"\"unterminated", "S Q{ 'unterminated' } E"},
      {"(open (comment", "S C{ 'open (comment' } E"},
      {"a\x01"
       "b",
       "S A{ 'a' } A{ 'b' } E"},
      {"\x7f\xe9t\xe9", "S A{ '\\x7f\\xe9t\\xe9' } E"},
      {"", "S E"},
  };
  for (const auto& c : cases) EXPECT_EQ(Lex(c.value), c.lexemes) << c.value;
}

TEST(StructuredFieldMakerTest, GivesTheSameLexemesWhereverTheValueIsCut) {
  // Holds every kind of lexeme, with escapes in the string, the comment and the literal, so the
  // cuts also fall between a backslash and its byte.
  const std::string value = "multipart/signed; a=\"x\\\"y\" (c (d) \\) e) [lit\\]] z\x02w";
  const std::string whole = Lex(value);
  for (size_t cut = 1; cut < value.size(); ++cut) ASSERT_EQ(Lex(value, {cut}), whole) << cut;
  // A backslash that ends one call escapes the first byte of the next.
  EXPECT_EQ(Lex("\"a\\\"b\"", {3}), "S Q{ 'a\"b' } E");
}

TEST(StructuredFieldMakerTest, TakesTheReceiversExtraSpecials) {
  // Static, so the set outlives the receiver that is given its address. With it 'text/plain'
  // becomes two atoms around a special, and 'a=b' likewise.
  static constexpr ByteSet slashAndEquals = ByteSet().WithAll("/=");
  EXPECT_EQ(Lex("text/plain; a=b", {}, &slashAndEquals), "S A{ 'text' } </> A{ 'plain' } <;> A{ 'a' } <=> A{ 'b' } E");
}

TEST(StructuredFieldMakerTest, TreatsQuotedStringsAsAtomsByDefault) {
  // Only StartAtom is overridden, so the log shows the defaults: the quoted string is sent on to
  // StartAtom, while the comment and the literal leave no event.
  struct AtomsOnly : StructuredFieldReceiver {
    explicit AtomsOnly(EventLog& log) : atom(log, "A") {}
    DataReceiver& StartAtom() override { return atom; }
    DataRecorder atom;
  };
  EventLog log;
  AtomsOnly receiver(log);
  StructuredFieldMaker maker(receiver);
  Push(maker, "a \"b c\" (comment) [lit]");
  EXPECT_EQ(log.Str(), "A{ 'a' } A{ 'b c' }");
}

}  // namespace
