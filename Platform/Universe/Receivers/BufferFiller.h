// BufferFiller: a DataReceiver that fills a Buffer through a DataFilter, for one stream
// from Start to ReceiveEnd. Bytes that do not fit are dropped. Both the buffer and the
// filter are borrowed and are forgotten at ReceiveEnd; bind new ones before reuse.
#pragma once

#include "Platform/Universe/Basics/DataFilter.h"
#include "Platform/Universe/Receivers/DataReceiver.h"

class BufferFiller : public DataReceiver {
public:
  BufferFiller() : target(nullptr), filter(nullptr) {}
  BufferFiller(Buffer& target, DataFilter& filter = DataFilter::copy) : target(&target), filter(&filter) {}

  DataReceiver& operator()(Buffer& newTarget, DataFilter& newFilter = DataFilter::copy) {
    target = &newTarget;
    filter = &newFilter;
    return *this;
  }

  // Resets the buffer's cursor to its start.
  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

private:
  Buffer* target;
  DataFilter* filter;
};
