// Every exception of the engine boundary through each stage's handler: the stage's own
// text when the stage lists the type, else the stage's "unknown reason" text.
#include "Platform/EvaluatorInterface/ExpressionMessageMaker.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace {

// The values are single bits, so that a case can name several stages in one int: parsing |
// coercion is 3.
enum Stage { parsing = 1, coercion = 2, evaluation = 4 };

// Throws and handles one exception, then returns the maker's text. If the thrower does not throw,
// no handler runs and the text is whatever the maker held before.
std::string Handled(ExpressionMessageMaker& maker, Stage stage, const std::function<void()>& thrower) {
  try {
    thrower();
  } catch (...) {
    // The handlers take no argument and must find the exception as the one being handled, so they
    // have to be called inside this catch block.
    if (stage == parsing) maker.HandleParsingException();
    if (stage == coercion) maker.HandleCoercionException();
    if (stage == evaluation) maker.HandleEvaluationException();
  }
  return MakeString(maker.Message());
}

// Known only to this test, so no stage can list it; it must end in the unknown-reason text like
// any foreign type.
struct SurpriseFromALaterEngine {};

// The three fallbacks are not worded alike: evaluation says "for unknown reasons" where the other
// two say "for an unknown reason".
const char cOtherParsing[] = "The expression could not be understood for an unknown reason.";
const char cOtherCoercion[] = "The expression could not be converted for an unknown reason.";
const char cOtherEvaluation[] = "The expression could not be evaluated for unknown reasons.";

// Sends every exception through all three handlers. OperationNotDefined has stages 3, so 3 &
// parsing and 3 & coercion select its own text, while 3 & evaluation is 0 and selects
// cOtherEvaluation.
TEST(ExpressionMessageMakerTest, GivesEachTypeItsTextAtTheStagesThatListIt) {
  // Static, so the lambdas below can use both arrays without a capture.
  static const unsigned char cOperator[] = "<>";
  static const char cType[] = "integer";
  struct Case {
    const char* type;
    std::function<void()> thrower;
    // The stages that list the type, as Stage bits. With 0 every stage must give its fallback, and
    // the message field is not used.
    int stages;
    std::string message;
  };
  const Case cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, parsing | coercion | evaluation, "There's not enough memory."},
      {"SingularExpressionRequired", [] { throw SingularExpressionRequired(); }, parsing,
       "A singular expression is required."},
      {"BooleanExpressionRequired", [] { throw BooleanExpressionRequired(); }, parsing,
       "A boolean expression is required."},
      {"IncompatibleTypes", [] { throw IncompatibleTypes(); }, parsing, "Incompatible types."},
      {"ItUsedWithoutWhose", [] { throw ItUsedWithoutWhose(); }, parsing, "\"It\" used outside of \"whose\" clause."},
      {"OperationNotDefined", [] { throw OperationNotDefined(ConstData(cOperator, 2)); }, parsing | coercion,
       "The operator \"<>\" is not defined."},
      {"ParsingFailure", [] { throw ParsingFailure(); }, parsing, "This expression could not be parsed."},
      {"WordTooLong", [] { throw WordTooLong(); }, parsing, "This expression has a very long word."},
      {"PhraseTooLong", [] { throw PhraseTooLong(); }, parsing, "This expression has a very long phrase."},
      {"StringConstantTooLong", [] { throw StringConstantTooLong(); }, parsing,
       "This expression has a very long string."},
      {"UnfinishedStringConstant", [] { throw UnfinishedStringConstant(); }, parsing,
       "A string constant had no ending quotation mark."},
      {"StringEncodingError", [] { throw StringEncodingError(); }, parsing,
       "A string constant had an improper %-sequence."},
      {"IntegerConstantTooLarge", [] { throw IntegerConstantTooLarge(); }, parsing,
       "An integer constant was too large."},
      {"InvalidOperator", [] { throw InvalidOperator(); }, parsing, "This expression has strange punctuation."},
      {"UnexpectedCharacter", [] { throw UnexpectedCharacter(); }, parsing,
       "This expression contained a character which is not allowed."},
      {"ConversionHasWrongType", [] { throw ConversionHasWrongType(cType); }, coercion,
       "The conversion \"as integer\" does not produce the required type."},
      {"InspectorInterruption", [] { throw InspectorInterruption(); }, evaluation, "Inspector interrupted."},
      {"DeferredAction", [] { throw DeferredAction(); }, evaluation, "Inspector interrupted."},
      {"ArgumentDoesNotExist", [] { throw ArgumentDoesNotExist(); }, evaluation,
       "Singular expression refers to nonexistent object."},
      {"ArgumentNotUnique", [] { throw ArgumentNotUnique(); }, evaluation,
       "Singular expression refers to non-unique object."},
      {"ValueNotConverted", [] { throw ValueNotConverted(); }, evaluation, "Could not convert value to required type."},
      {"NoInspectorContext", [] { throw NoInspectorContext(); }, evaluation, "No inspector context."},
      {"UserDefinedInspectionError", [] { throw UserDefinedInspectionError("disk on fire"); }, evaluation,
       "User-defined error: disk on fire"},
      {"NoSuchObject", [] { throw NoSuchObject(); }, 0, ""},
      {"a type a later engine adds", [] { throw SurpriseFromALaterEngine(); }, 0, ""},
      {"an int", [] { throw 7; }, 0, ""},
  };
  // One maker serves all cases, so text left over from an earlier message would show up as a
  // mismatch.
  ExpressionMessageMaker maker;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Handled(maker, parsing, c.thrower), c.stages & parsing ? c.message : cOtherParsing);
    EXPECT_EQ(Handled(maker, coercion, c.thrower), c.stages & coercion ? c.message : cOtherCoercion);
    EXPECT_EQ(Handled(maker, evaluation, c.thrower), c.stages & evaluation ? c.message : cOtherEvaluation);
  }
}

TEST(ExpressionMessageMakerTest, CutsALongMessageAtItsBuffer) {
  // The opening words with their quotation mark take 14 bytes, so 256 - 14 = 242 of the 300
  // letters fit. The closing quotation mark and the rest of the sentence are lost.
  std::string op(300, 'o');
  ExpressionMessageMaker maker;
  std::string message = Handled(maker, parsing, [&] { throw OperationNotDefined(ConstData(op.data(), op.size())); });
  EXPECT_EQ(message, "The operator \"" + std::string(256 - 14, 'o'));
  // Coercion lists this type too and must cut at the same place.
  EXPECT_EQ(Handled(maker, coercion, [&] { throw OperationNotDefined(ConstData(op.data(), op.size())); }), message);
}

TEST(ExpressionMessageMakerTest, ASecondFailureReplacesTheFirstMessage) {
  ExpressionMessageMaker maker;
  // Only the effect on the maker matters here. This text has 36 characters and the next one 21, so
  // an incomplete replacement would leave a tail.
  Handled(maker, parsing, [] { throw ParsingFailure(); });
  EXPECT_EQ(Handled(maker, evaluation, [] { throw NoInspectorContext(); }), "No inspector context.");
}

// The length claims 100000 bytes for a text of three, and the message must still stop at the
// maker's own size.
TEST(ExpressionMessageMakerTest, BelievesNoLengthBeyondAUserTextsRoom) {
  UserDefinedInspectionError error("abc");
  error.length = 100000;  // as an engine of another build might leave it
  ExpressionMessageMaker maker;
  // Throwing copies the object, altered length included, so the handler sees the false value.
  std::string message = Handled(maker, evaluation, [&] { throw error; });
  EXPECT_EQ(message.size(), ExpressionMessageMaker::cMessageBytes);
  // The prefix "User-defined error: " takes 20 characters, so 22 reach just into the text. The
  // bytes further on are not compared, as they do not come from the text given.
  EXPECT_EQ(message.substr(0, 22), std::string("User-defined error: ab"));
}

}  // namespace
