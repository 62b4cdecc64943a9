// DataTee<N>: a DataReceiver that hands every Start, Receive and ReceiveEnd on to N
// receivers in order, first to the first. The receivers are borrowed; each slot starts
// out as DataReceiver::ignore.
#pragma once

#include <cstddef>

#include "Platform/Universe/Receivers/DataReceiver.h"

template <size_t N>
class DataTee : public DataReceiver {
public:
  DataTee() {
    for (DataReceiver*& receiver : receivers) receiver = &DataReceiver::ignore;
  }

  // The receiver of one slot, index below N.
  void Set(size_t index, DataReceiver& receiver) { receivers[index] = &receiver; }
  DataReceiver& Get(size_t index) const { return *receivers[index]; }

  void Start() override {
    for (DataReceiver* receiver : receivers) receiver->Start();
  }
  void Receive(ConstData data) override {
    for (DataReceiver* receiver : receivers) receiver->Receive(data);
  }
  void ReceiveEnd() override {
    for (DataReceiver* receiver : receivers) receiver->ReceiveEnd();
  }

private:
  DataReceiver* receivers[N];
};

using DataTee2 = DataTee<2>;
