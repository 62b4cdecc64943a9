// Exception copies: capture the exception being handled as a heap object, carry it
// elsewhere (another thread, for instance) and throw a copy there. Each type to be carried
// registers a copier; copying tries the registered copiers from the newest to the oldest.
#pragma once

#include "Platform/Universe/Basics/AutoPtr.h"
#include "Platform/Universe/Basics/Exceptions.h"

class CaughtException {
public:
  virtual ~CaughtException() = default;
  // Throws a copy of the held exception.
  virtual void ThrowCopy() const = 0;
};

template <class T>
class CaughtExceptionOfType : public CaughtException {
public:
  explicit CaughtExceptionOfType(const T& value) : value(value) {}
  void ThrowCopy() const override { throw value; }

private:
  T value;
};

// Called inside a handler: rethrows the current exception, catches exactly its own type
// and returns a holder of a copy. Any other exception passes through.
using ExceptionCopierFunction = AutoPtr<CaughtException> (*)();

// Appends a copier to the process-wide list; safe from any thread.
void RegisterExceptionCopierFunction(ExceptionCopierFunction copier);

template <class T>
AutoPtr<CaughtException> CopyExceptionOfType() {
  try {
    throw;
  } catch (const T& e) {
    return AutoPtr<CaughtException>(new CaughtExceptionOfType<T>(e));
  }
}

// Registers the copier for T once per process, however many threads ask at once.
template <class T>
void RegisterExceptionCopier() {
  static const bool registered = (RegisterExceptionCopierFunction(&CopyExceptionOfType<T>), true);
  (void)registered;
}

// Called inside a handler: a copy of the exception being handled, or a holder of an
// ExceptionCannotBeCopied when no registered copier matches.
AutoPtr<CaughtException> CopyCurrentException();

// Takes the holder and throws a copy of what it holds; nothing for an empty pointer.
void ConsumeAndThrowACopy(AutoPtr<CaughtException> caught);
