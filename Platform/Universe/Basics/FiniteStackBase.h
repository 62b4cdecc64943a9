// FiniteStackBase: an untyped fixed-capacity stack in storage supplied by its owner.
// It borrows the storage, which must outlive it. The stack grows downwards from the end of
// the storage; the newest element is at the top. Elements never move.
#pragma once

#include <cstddef>

class FiniteStackBase {
public:
  FiniteStackBase(void* storage, unsigned long capacity, unsigned long elementSize);

  // One more element slot at the top; StackFull when the storage is used up.
  void* Allocate(unsigned size = 0);
  // Drops the top element.
  void Release(void* element);
  // Drops n elements (at most all of them).
  void Pop(unsigned long n);

  unsigned long GetCount() const { return count; }
  unsigned long Count() const { return count; }
  bool IsEmpty() const { return count == 0; }
  void* Top() const { return count ? top : nullptr; }
  // The element d places below the top (0 is the top); null when d is not below the count.
  void* AtDepth(unsigned long d) const { return d < count ? top + d * elementSize : nullptr; }

private:
  unsigned char* start;
  unsigned char* end;
  unsigned long elementSize;
  unsigned long count;
  unsigned char* top;
};
