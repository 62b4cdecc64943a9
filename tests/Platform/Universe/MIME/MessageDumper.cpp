// MessageDumper FILE [CHUNK]: prints what the message makers find in a message file (see
// MessageDump.h for the format), pushing the file in chunks of CHUNK bytes.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "MessageDump.h"
#include "tests/TestSupport/WholeFiles.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: MessageDumper FILE [CHUNK]\n";
    return 2;
  }
  std::string bytes;
  if (!test_support::ReadWholeFile(argv[1], bytes)) {
    std::cerr << "MessageDumper: cannot read " << argv[1] << "\n";
    return 1;
  }
  const size_t chunk = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
  std::cout << MessageDump::Of(ConstData(bytes.data(), bytes.size()), chunk);
  return 0;
}
