// MastheadMaker: the MessageReceiver of a masthead entity, the content of the signed
// masthead file. It hands the entity's header fields to a header collector and the lines
// of each related part to a part receiver; a signed wrapper around the entity is opened
// without checking its signature, and only the innermost entity's fields are kept. The
// splitters of each open level belong to the maker; the collector and the part receiver
// are borrowed.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "Platform/Masthead/MastheadHeaderReceiver.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MIMEType.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/MIME/MultipartSplitter.h"
#include "Platform/Universe/MIME/SignatureRemover.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"

constexpr MIMEType cMultipartRelated{MIMEMajorType::cMultipart, 9};
constexpr MIMEType cImageBitmap{MIMEMajorType::cImage, 6};

// The "type" parameter of a masthead entity, compared without regard to case.
constexpr const char cMastheadEntityType[] = "Application/x-Sorvel-Site-Masthead";

// Signed wrappers opened inside one another, at most. Every open level adds to the
// depth of each call on a line, so a file of wrappers in wrappers must not run the
// stack out.
constexpr size_t cMastheadNestingLimit = 16;  // levels

// One open level: the splitter of a multipart body and, for a signed wrapper, what
// passes its first part on as a message of its own.
struct MastheadLevel {
  explicit MastheadLevel(MessageReceiver& inner) : messages(inner), remover(messages) {}

  MultipartSplitter splitter;
  MessageMaker messages;
  SignatureRemover remover;
};

class MastheadMaker : public MessageReceiver {
public:
  MastheadMaker();
  MastheadMaker(const MastheadMaker&) = delete;
  MastheadMaker& operator=(const MastheadMaker&) = delete;

  // Binds the collector and the receiver of the related parts' lines, resets the
  // collector and drops any level left open, and returns the maker.
  MessageReceiver& operator()(MastheadHeaderReceiver& headers, LineReceiver& partLines);

  // Resets the collector: only the innermost entity's fields count.
  void Start(unsigned long position) override;
  DataReceiver& StartField(unsigned long position, ConstData name) override;
  // NotAMasthead unless the entity is multipart/related of the masthead type or a
  // multipart/signed wrapper (within the nesting limit).
  LineReceiver& StartBody(unsigned long position) override;
  // Releases the level this entity opened.
  void ReceiveEnd(unsigned long position) override;

private:
  MastheadHeaderReceiver* headers;
  LineReceiver* partLines;
  ContentTypeReceiver contentType;
  StructuredFieldMaker contentTypeLexer;
  std::vector<std::unique_ptr<MastheadLevel>> levels;
};
