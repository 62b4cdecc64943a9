// MemoryFullError: how an allocation that cannot be satisfied leaves the agent. The
// new-handler (SetNewHandler) throws it with size 0; code that knows the size it asked
// for may throw it with that size.
#pragma once

#include <new>

class __attribute__((visibility("default"))) MemoryFullError : public std::bad_alloc {
public:
  explicit MemoryFullError(unsigned size = 0) : size(size) {}
  virtual ~MemoryFullError() {}

  unsigned size;
};

// Installs the new-handler that throws MemoryFullError; it stays installed until exit.
void SetNewHandler();
