// The process-wide list of exception copiers.
#include "Platform/Universe/Basics/CaughtException.h"

#include <mutex>
#include <vector>

namespace {
std::mutex& CopierLock() {
  static std::mutex lock;
  return lock;
}
std::vector<ExceptionCopierFunction>& Copiers() {
  static std::vector<ExceptionCopierFunction> copiers;
  return copiers;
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
