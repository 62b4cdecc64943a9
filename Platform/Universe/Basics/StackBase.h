// StackBase: an untyped unbounded stack made of pieces. The first piece is storage
// supplied by the owner (borrowed; it must outlive the stack); each further piece is a
// heap allocation twice the size of the one before, owned by the stack. Pieces fill
// downwards and elements never move. The most recently emptied piece is kept as a spare,
// so pushing and popping across a piece boundary does not allocate each time.
#pragma once

#include <cstddef>

#include "Data.h"

class StackBase {
public:
  // Storage past its last whole element stays unused.
  StackBase(Data storage, unsigned long elementSize);
  ~StackBase();
  StackBase(const StackBase&) = delete;
  StackBase& operator=(const StackBase&) = delete;

  // One more element slot at the top, adding a piece when the current one is full.
  void* Allocate();
  // Drops the top element.
  void Pop();
  // Drops n elements (at most all of them).
  void Pop(unsigned long n);
  void PopAll();

  // The element d places below the top (0 is the top); null when d is not below the count.
  void* AtDepth(unsigned long d) const;
  unsigned long GetCount() const { return count; }
  unsigned long Count() const { return count; }
  bool IsEmpty() const { return count == 0; }

  // Frees the spare piece, if any.
  void ReleasePiece();

private:
  struct Piece {
    unsigned char* start;
    unsigned char* end;
    Piece* next;  // the older piece
  };

  void AllocatePiece();
  void AddPiece();
  void RemovePiece();

  Piece first;
  unsigned long elementSize;
  Piece* current;
  Piece* spare;
  unsigned long count;
  unsigned char* top;
};
