// The process-wide list of exception copiers.
#include "Platform/Universe/Basics/CaughtException.h"

#include <mutex>
#include <vector>

namespace {
// Both live until the process ends and are never destroyed: a detached thread, such as a
// download job, may still register or copy while the main thread runs the exit handlers.
std::mutex& CopierLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::vector<ExceptionCopierFunction>& Copiers() {
  static auto* copiers = new std::vector<ExceptionCopierFunction>;
  return *copiers;
}
}  // namespace

void RegisterExceptionCopierFunction(ExceptionCopierFunction copier) {
  std::lock_guard<std::mutex> hold(CopierLock());
  Copiers().push_back(copier);
}

AutoPtr<CaughtException> CopyCurrentException() {
  std::vector<ExceptionCopierFunction> copiers;
  {
    std::lock_guard<std::mutex> hold(CopierLock());
    copiers = Copiers();
  }
  for (auto copier = copiers.rbegin(); copier != copiers.rend(); ++copier) {
    try {
      return (*copier)();
    } catch (...) {
      // Not this copier's type: try the next one.
    }
  }
  return AutoPtr<CaughtException>(new CaughtExceptionOfType<ExceptionCannotBeCopied>(ExceptionCannotBeCopied()));
}

void ConsumeAndThrowACopy(AutoPtr<CaughtException> caught) {
  if (!caught) return;
  AutoPtr<CaughtException> holder = std::move(caught);
  holder->ThrowCopy();
}
