// The empty exception classes of the byte-level foundation, thrown by value.
// They carry no data: the class names the condition. Defined inline with default
// visibility so that a throw in one shared object is caught by type in another.
#pragma once

#define VYR_EXCEPTION_CLASS(Name) \
  class __attribute__((visibility("default"))) Name {}

// A byte did not fit the fixed-size output it was written to.
VYR_EXCEPTION_CLASS(DataOverflow);
// Stored content is not in the expected format (stored strings and other data files).
VYR_EXCEPTION_CLASS(FormatError);
// Misuse of a Sha1Receiver, or an error of the digest itself.
VYR_EXCEPTION_CLASS(Sha1Error);
// A text given as a decimal numeral holds something other than digits, or nothing.
VYR_EXCEPTION_CLASS(NotANumeral);
// A numeral's value does not fit in 32 bits.
VYR_EXCEPTION_CLASS(NumeralTooLarge);
// A text does not fit the capacity of a ConstDataOfCapacity.
VYR_EXCEPTION_CLASS(ConstDataCapacityExceeded);
// A FiniteStackBase has no room for another element.
VYR_EXCEPTION_CLASS(StackFull);
// A StringPL position outside its text.
VYR_EXCEPTION_CLASS(StringPLOutOfBoundsException);
// CopyCurrentException found no copier for the exception being handled.
VYR_EXCEPTION_CLASS(ExceptionCannotBeCopied);
