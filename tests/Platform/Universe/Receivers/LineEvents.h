// A LineReceiver that records its events as text, for comparing with expected tables.
#pragma once

#include <string>

#include "Platform/Universe/Receivers/LineReceiver.h"

class LineEvents : public LineReceiver {
public:
  void Start(unsigned long position) override { log += "S" + std::to_string(position) + " "; }
  void Receive(ConstData data) override { log += "<" + MakeString(data) + "> "; }
  void ReceiveLineBreak(Range<unsigned long> range) override {
    log += "B" + std::to_string(range.start) + "-" + std::to_string(range.end) + " ";
  }
  void ReceiveEnd(unsigned long position) override { log += "E" + std::to_string(position); }

  std::string log;
};
