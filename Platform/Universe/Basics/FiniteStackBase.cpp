// The fixed-capacity stack.
#include "Platform/Universe/Basics/FiniteStackBase.h"

#include "Platform/Universe/Basics/Exceptions.h"

// Hands out slots from the end of the borrowed storage downwards, keeping top at end - count *
// elementSize through every push and pop.
FiniteStackBase::FiniteStackBase(void* storage, unsigned long capacity, unsigned long elementSize)
    : start(static_cast<unsigned char*>(storage)),
      end(static_cast<unsigned char*>(storage) + capacity * elementSize),
      elementSize(elementSize),
      count(0),
      top(end) {}

void* FiniteStackBase::Allocate(unsigned) {
  if (top == start || static_cast<unsigned long>(top - start) < elementSize) throw StackFull();
  ++count;
  top -= elementSize;
  return top;
}

void FiniteStackBase::Release(void*) { Pop(1); }

void FiniteStackBase::Pop(unsigned long n) {
  // Without this limit top would pass end: Pop(5) on 2 elements drops 2.
  if (n > count) n = count;
  count -= n;
  top += n * elementSize;
}
