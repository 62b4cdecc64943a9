/*
 * Turns the exception now being handled into text in the maker's buffer. Each of the three
 * dispatchers clears the earlier result, rethrows with a bare throw and sorts the exception by
 * type; the matching clause calls a virtual slot, and ExpressionMessageMaker's slots add their
 * sentences through Append. An exception of a type without a clause goes to the stage's
 * HandleOther slot, so it still yields a message. A dispatcher must be called while an exception
 * is being handled, because a bare throw with none active ends in std::terminate.
 */
#include "Platform/EvaluatorInterface/ExpressionMessageMaker.h"

#include <cstring>

void ParsingExceptionHandler::HandleParsingException() {
  // Cleared before the dispatch, so a slot that writes nothing leaves an empty message rather than
  // the text of an earlier failure.
  Reset();
  try {
    // Rethrows the caller's exception object itself, with its full type, which is what lets the
    // clauses below tell the kinds apart. They are tried from top to bottom, so a clause for a
    // derived type must stand above one for its base.
    throw;
  } catch (const std::bad_alloc& e) {
    Handle(e);
  } catch (const SingularExpressionRequired& e) {
    Handle(e);
  } catch (const BooleanExpressionRequired& e) {
    Handle(e);
  } catch (const IncompatibleTypes& e) {
    Handle(e);
  } catch (const ItUsedWithoutWhose& e) {
    Handle(e);
  } catch (const OperationNotDefined& e) {
    Handle(e);
  } catch (const ParsingFailure& e) {
    Handle(e);
  } catch (const WordTooLong& e) {
    Handle(e);
  } catch (const PhraseTooLong& e) {
    Handle(e);
  } catch (const StringConstantTooLong& e) {
    Handle(e);
  } catch (const UnfinishedStringConstant& e) {
    Handle(e);
  } catch (const StringEncodingError& e) {
    Handle(e);
  } catch (const IntegerConstantTooLarge& e) {
    Handle(e);
  } catch (const InvalidOperator& e) {
    Handle(e);
  } catch (const UnexpectedCharacter& e) {
    Handle(e);
  } catch (...) {
    HandleOtherParsingException();
  }
}

// Works as the parsing dispatcher does, with a shorter list. A type named just by another stage,
// such as WordTooLong, has no clause of its own here; add one together with a slot in the class if
// this stage should report it separately.
void CoercionExceptionHandler::HandleCoercionException() {
  Reset();
  try {
    throw;
  } catch (const std::bad_alloc& e) {
    Handle(e);
  } catch (const ConversionHasWrongType& e) {
    Handle(e);
  } catch (const OperationNotDefined& e) {
    Handle(e);
  } catch (...) {
    HandleOtherCoercionException();
  }
}

void EvaluationExceptionHandler::HandleEvaluationException() {
  Reset();
  try {
    throw;
  } catch (const InspectorInterruption& e) {
    Handle(e);
  } catch (const std::bad_alloc& e) {
    Handle(e);
  } catch (const ArgumentDoesNotExist& e) {
    Handle(e);
  } catch (const ArgumentNotUnique& e) {
    Handle(e);
  } catch (const ValueNotConverted& e) {
    Handle(e);
  } catch (const NoInspectorContext& e) {
    Handle(e);
  } catch (const UserDefinedInspectionError& e) {
    Handle(e);
  } catch (...) {  // NoSuchObject among them
    // Must remain the last clause: C++ allows no handler after a catch-all.
    HandleOtherEvaluationException();
  }
}

// Copies the smaller of the text's length and the room left, counted in bytes. No closing zero is
// added, so the result has to be read by its length.
void ExpressionMessageMaker::Append(ConstData text) {
  size_t length = text.Length() < message.Room() ? text.Length() : message.Room();
  // Leaves before memcpy when the text is empty or the buffer full; memcpy is undefined for a null
  // pointer even when the length is zero.
  if (length == 0) return;
  std::memcpy(message.Current(), text.Start(), length);
  // Moves the write position on, so that the next Append continues the same sentence.
  message.Advance(length);
}

// The text is copied into an array inside the object rather than a new heap block, which matters
// when memory has just run out.
void ExpressionMessageMaker::Handle(const std::bad_alloc&) { Append("There's not enough memory."); }
void ExpressionMessageMaker::Handle(const SingularExpressionRequired&) { Append("A singular expression is required."); }
void ExpressionMessageMaker::Handle(const BooleanExpressionRequired&) { Append("A boolean expression is required."); }
void ExpressionMessageMaker::Handle(const IncompatibleTypes&) { Append("Incompatible types."); }
void ExpressionMessageMaker::Handle(const ItUsedWithoutWhose&) { Append("\"It\" used outside of \"whose\" clause."); }
void ExpressionMessageMaker::Handle(const OperationNotDefined& e) {
  // The fixed parts take 14 and 17 bytes, so an operator of up to 225 bytes leaves the whole
  // sentence within 256. A longer one costs the ending first, since each Append takes what room
  // the earlier ones left.
  Append("The operator \"");
  Append(e.operatorText.Consumed());
  Append("\" is not defined.");
}
void ExpressionMessageMaker::Handle(const ParsingFailure&) { Append("This expression could not be parsed."); }
void ExpressionMessageMaker::Handle(const WordTooLong&) { Append("This expression has a very long word."); }
void ExpressionMessageMaker::Handle(const PhraseTooLong&) { Append("This expression has a very long phrase."); }
void ExpressionMessageMaker::Handle(const StringConstantTooLong&) { Append("This expression has a very long string."); }
void ExpressionMessageMaker::Handle(const UnfinishedStringConstant&) {
  Append("A string constant had no ending quotation mark.");
}
void ExpressionMessageMaker::Handle(const StringEncodingError&) {
  Append("A string constant had an improper %-sequence.");
}
void ExpressionMessageMaker::Handle(const IntegerConstantTooLarge&) { Append("An integer constant was too large."); }
void ExpressionMessageMaker::Handle(const InvalidOperator&) { Append("This expression has strange punctuation."); }
void ExpressionMessageMaker::Handle(const UnexpectedCharacter&) {
  Append("This expression contained a character which is not allowed.");
}
// Each stage has its own wording for an unknown failure, so the message still tells whether
// parsing, conversion or evaluation failed.
void ExpressionMessageMaker::HandleOtherParsingException() {
  Append("The expression could not be understood for an unknown reason.");
}

void ExpressionMessageMaker::Handle(const ConversionHasWrongType& e) {
  // Here the fixed parts take 19 and 37 bytes, which leaves 200 for the type name before the
  // ending is cut.
  Append("The conversion \"as ");
  Append(e.typeName);
  Append("\" does not produce the required type.");
}
void ExpressionMessageMaker::HandleOtherCoercionException() {
  Append("The expression could not be converted for an unknown reason.");
}

void ExpressionMessageMaker::Handle(const InspectorInterruption&) { Append("Inspector interrupted."); }
void ExpressionMessageMaker::Handle(const ArgumentDoesNotExist&) {
  Append("Singular expression refers to nonexistent object.");
}
void ExpressionMessageMaker::Handle(const ArgumentNotUnique&) {
  Append("Singular expression refers to non-unique object.");
}
void ExpressionMessageMaker::Handle(const ValueNotConverted&) { Append("Could not convert value to required type."); }
void ExpressionMessageMaker::Handle(const NoInspectorContext&) { Append("No inspector context."); }
void ExpressionMessageMaker::Handle(const UserDefinedInspectionError& e) {
  // This prefix takes 20 of the 256 bytes; a user's text of 300 bytes is therefore cut to its
  // first 236.
  Append("User-defined error: ");
  Append(e.Text());
}
void ExpressionMessageMaker::HandleOtherEvaluationException() {
  Append("The expression could not be evaluated for unknown reasons.");
}
