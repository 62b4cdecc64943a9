// Filling a buffer from a byte stream.
#include "Platform/Universe/Receivers/BufferFiller.h"

void BufferFiller::Start() {
  if (target) target->Reset();
}

void BufferFiller::Receive(ConstData data) {
  if (target && filter && !data.IsEmpty()) {
    ConstBuffer in(data);
    (*filter)(in, *target);
  }
}

void BufferFiller::ReceiveEnd() {
  target = nullptr;
  filter = nullptr;
}
