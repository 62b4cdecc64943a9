// MessageDumper FILE [CHUNK]: prints what the message makers find in a message file (see
// MessageDump.h for the format), pushing the file in chunks of CHUNK bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "MessageDump.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: MessageDumper FILE [CHUNK]\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "MessageDumper: cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t chunk = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
  std::cout << MessageDump::Of(ConstData(bytes.data(), bytes.size()), chunk);
  return 0;
}
