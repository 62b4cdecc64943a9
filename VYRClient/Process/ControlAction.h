// ControlAction: thrown from inside a running evaluation when a stop or a server command
// is waiting, so that the evaluation ends and the service loop can react. It carries one
// code, always cCode. It is the engine's DeferredAction, so the engine lets it pass as an
// interruption; like every class of the boundary it has default visibility, so a throw on
// one side of the shared-object boundary is caught by type on the other.
#pragma once

#include <cstdint>

#include "Platform/EvaluatorInterface/EngineBoundary.h"

class VYR_BOUNDARY ControlAction : public DeferredAction {
public:
  static constexpr uint32_t cCode = 10;

  explicit ControlAction(uint32_t code = cCode) : code(code) {}

  uint32_t code;
};
