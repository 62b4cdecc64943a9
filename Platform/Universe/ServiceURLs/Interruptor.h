// Interruptor: asked between steps of a long piece of work whether to go on. Check
// returns to go on, or throws to abandon the work; the exception passes to the caller.
#pragma once

class Interruptor {
public:
  virtual ~Interruptor() = default;
  virtual void Check() const = 0;
};
