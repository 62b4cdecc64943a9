// Shortens the grace of the threaded client's time limit for one test: sets the
// variable named by cTransferGraceVariable and puts back what was there when it goes.
// Only exchanges started while it lives see it.
#pragma once

#include <cstdlib>
#include <string>

#include "Platform/Universe/HTTP/GetPostHttp.h"

namespace http_test {

class TransferGrace {
public:
  explicit TransferGrace(const char* seconds) {
    const char* old = std::getenv(cTransferGraceVariable);
    hadOld = old != nullptr;
    if (hadOld) oldValue = old;
    setenv(cTransferGraceVariable, seconds, 1);
  }
  ~TransferGrace() {
    if (hadOld)
      setenv(cTransferGraceVariable, oldValue.c_str(), 1);
    else
      unsetenv(cTransferGraceVariable);
  }
  TransferGrace(const TransferGrace&) = delete;
  TransferGrace& operator=(const TransferGrace&) = delete;

private:
  bool hadOld = false;
  std::string oldValue;
};

}  // namespace http_test
