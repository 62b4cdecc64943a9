// MastheadPeriodMaker: a DataReceiver that reads an update-frequency word ("two weeks",
// any case) into a TimeInterval. The word is lowered into a small buffer inside the
// maker, cut at its size, and looked up exactly; a word not in the table gives one day.
// The target is borrowed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Receivers/BufferFiller.h"
#include "Platform/Universe/Receivers/DataReceiver.h"
#include "Platform/Universe/Time/TimeInterval.h"

class MastheadPeriodMaker : public DataReceiver {
public:
  static constexpr size_t cWordCapacity = 16;  // bytes; longer words are cut
  // The period of a masthead without the header or with an unlisted word.
  static constexpr int64_t cDefaultPeriodSeconds = 86400;

  MastheadPeriodMaker();
  MastheadPeriodMaker(const MastheadPeriodMaker&) = delete;
  MastheadPeriodMaker& operator=(const MastheadPeriodMaker&) = delete;

  // Binds the target and returns the maker.
  DataReceiver& operator()(TimeInterval& period);

  void Start() override;
  void Receive(ConstData data) override;
  // Sets the target to the word's period.
  void ReceiveEnd() override;

  // The period of a lower-case word, one day when it is not in the table.
  static TimeInterval PeriodOfWord(ConstData word);
  static bool TableIsSorted();

private:
  TimeInterval* target = nullptr;
  unsigned char wordBytes[cWordCapacity];
  Buffer word;
  BufferFiller filler;
};
