// The engine's failures turned into one fixed English message each. A handler is called
// inside a catch-all: it rethrows the exception in hand, catches it again by type in the
// order of its slots, and calls the matching slot. The stage decides the dispatch, since
// one type (OperationNotDefined, std::bad_alloc) may belong to several stages.
// ExpressionMessageMaker writes each slot's text into its own 256-byte buffer, starting
// afresh for every failure; longer texts are cut.
#pragma once

#include <cstdint>
#include <new>

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/Universe/Basics/Buffer.h"

// Base for whoever wants to hear of parsing failures. The slots do nothing by default, so a
// derived class overrides the ones it reports, and the dispatcher quietly absorbs the others. A
// new failure type needs a slot here and a catch clause in HandleParsingException; without the
// clause it goes to HandleOtherParsingException.
class ParsingExceptionHandler {
public:
  virtual ~ParsingExceptionHandler() = default;
  // Called by the dispatcher ahead of each rethrow; a handler that keeps a result from one failure
  // to the next clears it here.
  virtual void Reset() {}
  virtual void HandleParsingException();
  virtual void Handle(const std::bad_alloc&) {}
  virtual void Handle(const SingularExpressionRequired&) {}
  virtual void Handle(const BooleanExpressionRequired&) {}
  virtual void Handle(const IncompatibleTypes&) {}
  virtual void Handle(const ItUsedWithoutWhose&) {}
  virtual void Handle(const OperationNotDefined&) {}
  virtual void Handle(const ParsingFailure&) {}
  virtual void Handle(const WordTooLong&) {}
  virtual void Handle(const PhraseTooLong&) {}
  virtual void Handle(const StringConstantTooLong&) {}
  virtual void Handle(const UnfinishedStringConstant&) {}
  virtual void Handle(const StringEncodingError&) {}
  virtual void Handle(const IntegerConstantTooLarge&) {}
  virtual void Handle(const InvalidOperator&) {}
  virtual void Handle(const UnexpectedCharacter&) {}
  // Receives no exception object, since the type is unknown at that point; an override that needs
  // details would have to rethrow again.
  virtual void HandleOtherParsingException() {}
};

// Shares no base class with the other two handlers. Its std::bad_alloc and OperationNotDefined
// slots have the same signatures as the parsing ones, which lets a class derived from both serve
// each pair with one override.
class CoercionExceptionHandler {
public:
  virtual ~CoercionExceptionHandler() = default;
  virtual void Reset() {}
  virtual void HandleCoercionException();
  virtual void Handle(const std::bad_alloc&) {}
  virtual void Handle(const ConversionHasWrongType&) {}
  virtual void Handle(const OperationNotDefined&) {}
  virtual void HandleOtherCoercionException() {}
};

// The slots for one stage of failures, those met while values are being produced.
// InspectorInterruption has its own slot, so a handler can tell an interrupted evaluation from a
// failed one.
class EvaluationExceptionHandler {
public:
  virtual ~EvaluationExceptionHandler() = default;
  virtual void Reset() {}
  virtual void HandleEvaluationException();
  virtual void Handle(const InspectorInterruption&) {}
  virtual void Handle(const std::bad_alloc&) {}
  virtual void Handle(const ArgumentDoesNotExist&) {}
  virtual void Handle(const ArgumentNotUnique&) {}
  virtual void Handle(const ValueNotConverted&) {}
  virtual void Handle(const NoInspectorContext&) {}
  virtual void Handle(const UserDefinedInspectionError&) {}
  virtual void HandleOtherEvaluationException() {}
};

// Can be passed as the handler for any of the three stages, and all of them write to the same
// buffer, so handling a failure of one stage replaces the message of another.
class ExpressionMessageMaker : public ParsingExceptionHandler,
                               public CoercionExceptionHandler,
                               public EvaluationExceptionHandler {
public:
  static constexpr unsigned cMessageBytes = 256;

  // Sets message up over the array in this same object, with the array's full size as its limit.
  ExpressionMessageMaker() : message(storage, sizeof storage) {}
  // Not copyable: a memberwise copy would take over a Buffer that was set up over the other
  // object's storage.
  ExpressionMessageMaker(const ExpressionMessageMaker&) = delete;
  ExpressionMessageMaker& operator=(const ExpressionMessageMaker&) = delete;

  // The message of the last failure handled.
  ConstData Message() const { return message.Written(); }

  // One override for the Reset of all three bases, so whichever dispatcher runs clears the same
  // buffer.
  void Reset() override { message.Reset(); }
  // The qualified name calls the base's version directly; an unqualified call would come back to
  // this override and recurse without end.
  void HandleParsingException() override { ParsingExceptionHandler::HandleParsingException(); }
  void HandleCoercionException() override { CoercionExceptionHandler::HandleCoercionException(); }
  void HandleEvaluationException() override { EvaluationExceptionHandler::HandleEvaluationException(); }

  // Replaces the std::bad_alloc slot in all three bases at once.
  void Handle(const std::bad_alloc&) override;
  void Handle(const SingularExpressionRequired&) override;
  void Handle(const BooleanExpressionRequired&) override;
  void Handle(const IncompatibleTypes&) override;
  void Handle(const ItUsedWithoutWhose&) override;
  // Fills the slot of both the parsing and the coercion base, so an undefined operator reads the
  // same from either stage.
  void Handle(const OperationNotDefined&) override;
  void Handle(const ParsingFailure&) override;
  void Handle(const WordTooLong&) override;
  void Handle(const PhraseTooLong&) override;
  void Handle(const StringConstantTooLong&) override;
  void Handle(const UnfinishedStringConstant&) override;
  void Handle(const StringEncodingError&) override;
  void Handle(const IntegerConstantTooLarge&) override;
  void Handle(const InvalidOperator&) override;
  void Handle(const UnexpectedCharacter&) override;
  void HandleOtherParsingException() override;

  void Handle(const ConversionHasWrongType&) override;
  void HandleOtherCoercionException() override;

  void Handle(const InspectorInterruption&) override;
  void Handle(const ArgumentDoesNotExist&) override;
  void Handle(const ArgumentNotUnique&) override;
  void Handle(const ValueNotConverted&) override;
  void Handle(const NoInspectorContext&) override;
  void Handle(const UserDefinedInspectionError&) override;
  void HandleOtherEvaluationException() override;

private:
  // Appends what still fits.
  void Append(ConstData text);

  // Left uninitialised by the constructor; the bytes that count are those message has recorded as
  // written.
  unsigned char storage[cMessageBytes];
  Buffer message;
};
