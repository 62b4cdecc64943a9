// ControlAction: thrown from inside a running evaluation when a stop or a server command
// is waiting, so that the evaluation ends and the service loop can react. It carries one
// code, always cCode. Defined inline with default visibility, so that a throw on one side
// of a shared-object boundary is caught by type on the other.
#pragma once

#include <cstdint>

// Derives from the engine's DeferredAction once the engine boundary lands.
class __attribute__((visibility("default"))) ControlAction {
public:
  static constexpr uint32_t cCode = 10;

  explicit ControlAction(uint32_t code = cCode) : code(code) {}

  uint32_t code;
};
