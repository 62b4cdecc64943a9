// DataReceiver: the receiver of a byte stream (start, bytes, end). Receivers are not owned
// by the makers that feed them: whoever builds a chain owns every link and keeps it alive
// while it runs. The ranges handed to Receive are valid only during the call.
#pragma once

#include "ConstData.h"

class DataReceiver {
public:
  constexpr DataReceiver() {}
  virtual ~DataReceiver() = default;

  virtual void Start() {}
  virtual void Receive(ConstData) {}
  virtual void ReceiveEnd() {}

  // Accepts and drops any stream; stateless, shared by every thread.
  static DataReceiver ignore;
};
