// MastheadPartLocator: the MessageReceiver of each related part of a masthead entity. It
// records where the site image (image/x-bmp), the operator list (text/plain with the
// Content-ID "operator-list") and the site description (any other text/plain) lie; a
// part without Content-Type is text/plain, a later part of a role replaces an earlier
// one, and a signed part is opened and its first part located by the same rules. The
// part set is borrowed; the splitters of signed parts belong to the locator.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Platform/Masthead/MastheadMaker.h"
#include "Platform/Masthead/MastheadPartSet.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"
#include "Platform/Universe/Receivers/BufferFiller.h"

class MastheadPartLocator : public MessageReceiver {
public:
  static constexpr size_t cContentIDCapacity = 256;  // bytes, kept lower-cased

  MastheadPartLocator();
  MastheadPartLocator(const MastheadPartLocator&) = delete;
  MastheadPartLocator& operator=(const MastheadPartLocator&) = delete;

  // Binds the part set, zeroes its six positions and returns the locator.
  MessageReceiver& operator()(MastheadPartSet& parts);

  void Start(unsigned long position) override;
  DataReceiver& StartField(unsigned long position, ConstData name) override;
  // Remembers where the body begins; a signed part's first part is located in turn
  // (within the nesting limit; deeper ones are not recorded).
  LineReceiver& StartBody(unsigned long position) override;
  // Records the part in the slot of its role.
  void ReceiveEnd(unsigned long position) override;

private:
  // A signed part opened at a given depth of open parts.
  struct SignedPart {
    explicit SignedPart(MessageReceiver& inner, size_t depth) : level(inner), depth(depth) {}
    MastheadLevel level;
    size_t depth;
  };

  MastheadPartSet* parts = nullptr;
  ContentTypeReceiver contentType;
  StructuredFieldMaker contentTypeLexer;
  unsigned char contentIDBytes[cContentIDCapacity];
  Buffer contentID;
  BufferFiller filler;
  unsigned long bodyBegin = 0;
  size_t openParts = 0;
  std::vector<std::unique_ptr<SignedPart>> signedParts;
};
