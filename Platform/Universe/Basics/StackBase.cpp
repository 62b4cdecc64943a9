// The unbounded stack of doubling pieces.
#include "Platform/Universe/Basics/StackBase.h"

#include <cstdlib>
#include <new>

namespace {
// Piece bytes start after a header padded to the strictest alignment.
constexpr size_t cPieceHeaderSize =
    (3 * sizeof(void*) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

// The first piece ends at the last whole element of the owner storage: a piece must
// fill up exactly, since an older piece is re-entered at its start.
unsigned char* WholeElementsEnd(Data storage, unsigned long elementSize) {
  size_t length = storage.Length();
  return storage.Start() + (elementSize ? length - length % elementSize : length);
}
}  // namespace

StackBase::StackBase(Data storage, unsigned long elementSize)
    : first{storage.Start(), WholeElementsEnd(storage, elementSize), nullptr},
      elementSize(elementSize),
      current(&first),
      spare(nullptr),
      count(0),
      top(first.end) {}

// The spare is freed as well: otherwise the piece emptied last would leak.
StackBase::~StackBase() {
  PopAll();
  ReleasePiece();
}

void StackBase::AllocatePiece() {
  size_t size = static_cast<size_t>(current->end - current->start) * 2;
  if (size == 0) size = elementSize * 2;
  void* block = ::operator new(cPieceHeaderSize + size);
  Piece* piece = static_cast<Piece*>(block);
  piece->start = static_cast<unsigned char*>(block) + cPieceHeaderSize;
  piece->end = piece->start + size;
  piece->next = current;
  spare = piece;
}

void StackBase::AddPiece() {
  if (!spare) AllocatePiece();
  current = spare;
  spare = nullptr;
  top = current->end;
}

void StackBase::RemovePiece() {
  ReleasePiece();
  if (current->next) {
    spare = current;
    current = current->next;
    top = current->start;
  }
}

void StackBase::ReleasePiece() {
  if (spare) {
    ::operator delete(spare);
    spare = nullptr;
  }
}

void* StackBase::Allocate() {
  if (static_cast<unsigned long>(top - current->start) < elementSize) AddPiece();
  top -= elementSize;
  ++count;
  return top;
}

void StackBase::Pop() {
  if (count == 0) return;
  top += elementSize;
  --count;
  if (top == current->end) RemovePiece();
}

void StackBase::Pop(unsigned long n) {
  if (n >= count) {
    PopAll();
    return;
  }
  count -= n;
  unsigned long bytes = n * elementSize;
  while (bytes >= static_cast<unsigned long>(current->end - top) && current->next) {
    bytes -= static_cast<unsigned long>(current->end - top);
    top = current->end;
    RemovePiece();
  }
  top += bytes;
}

void StackBase::PopAll() {
  count = 0;
  while (current != &first) {
    top = current->end;
    RemovePiece();
  }
  top = first.end;
}

void* StackBase::AtDepth(unsigned long d) const {
  if (d >= count) return nullptr;
  const Piece* piece = current;
  unsigned char* at = top;
  unsigned long bytes = d * elementSize;
  while (bytes >= static_cast<unsigned long>(piece->end - at)) {
    bytes -= static_cast<unsigned long>(piece->end - at);
    piece = piece->next;
    at = piece->start;
  }
  return at + bytes;
}
