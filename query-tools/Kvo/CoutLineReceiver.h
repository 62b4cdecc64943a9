// CoutLineReceiver: a LineReceiver that writes lines to the standard output stream, a
// newline for each line break (which also flushes it).
#pragma once

#include <iostream>

#include "Platform/Universe/Receivers/LineReceiver.h"

class CoutLineReceiver : public LineReceiver {
public:
  void Start(unsigned long) override {}
  void Receive(ConstData bytes) override {
    std::cout.write(reinterpret_cast<const char*>(bytes.Start()), static_cast<std::streamsize>(bytes.Length()));
  }
  void ReceiveLineBreak(Range<unsigned long>) override { std::cout << '\n' << std::flush; }
  void ReceiveEnd(unsigned long) override {}
};
