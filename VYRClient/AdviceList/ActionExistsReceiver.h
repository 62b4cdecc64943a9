// ActionExistsReceiver: whether a content file holds a leaf message whose "x-sorvel-id"
// is a given id. After the action site is gathered, the agent learns through it whether
// the running action's message is still in the new version of its file. An id on a
// container, and one that overflows 32 bits or holds anything but digits and blanks,
// is no match. Driven by an AdviceMaker over the file's bytes; read Found() afterwards.
#pragma once

#include <cstdint>

#include "Platform/Universe/Receivers/IntegerMaker.h"
#include "VYRClient/AdviceList/DigestReceiver.h"

class ActionExistsReceiver : public DigestReceiver {
public:
  explicit ActionExistsReceiver(unsigned long id) : sought(id) {}

  void Start(unsigned long offset) override;
  DataReceiver& StartField(unsigned long offset, ConstData name) override;
  LineReceiver& StartBody(unsigned long offset) override;

  bool Found() const { return found; }

private:
  // Above every 32-bit value: the message has no usable id.
  static constexpr unsigned long cNoId = ~0ul;
  static_assert(cNoId > 0xFFFFFFFFul, "an id must not be mistaken for the missing one");

  IntegerMaker idMaker;
  unsigned long sought;
  bool found = false;
  unsigned long id = cNoId;  // of the message being read
};
