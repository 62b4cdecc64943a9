/*
 * Routes the parser events of one entity: header fields go to the bound collector and Content-Type
 * goes to a lexer, whose result decides in StartBody where the body lines go. The first part of a
 * signed wrapper is fed back into this same object, so the calls recur for the inner entity. Each
 * accepted body pushes a level and ReceiveEnd pops one, so levels works as a stack.
 */
#include "Platform/Masthead/MastheadMaker.h"

#include "Platform/Masthead/MastheadErrors.h"
#include "Platform/Universe/Basics/Ascii.h"

namespace {
// Keeps nothing; stands in until a collector is bound.
MastheadHeaderReceiver noHeaders;
}  // namespace

MastheadMaker::MastheadMaker() : headers(&noHeaders), partLines(&LineReceiver::ignore), contentTypeLexer(contentType) {}

MessageReceiver& MastheadMaker::operator()(MastheadHeaderReceiver& headerReceiver, LineReceiver& lines) {
  headers = &headerReceiver;
  partLines = &lines;
  levels.clear();
  headers->Reset();
  contentType.Reset(MIMEType::cTextPlain);
  return *this;
}

void MastheadMaker::Start(unsigned long) {
  headers->Reset();
  contentType.Reset(MIMEType::cTextPlain);
}

DataReceiver& MastheadMaker::StartField(unsigned long position, ConstData name) {
  if (name == ConstData("content-type")) return contentTypeLexer(contentType);
  return headers->StartField(position, name);
}

LineReceiver& MastheadMaker::StartBody(unsigned long) {
  const ConstData boundary = contentType.boundary.Written();
  if (contentType.type == cMultipartRelated &&
      Ascii::EqualIgnoringCase(contentType.typeParameter.Written(), cMastheadEntityType)) {
    levels.push_back(std::make_unique<MastheadLevel>(MessageReceiver::ignore));
    return levels.back()->splitter(*partLines, boundary);
  }
  // With 16 levels open a further wrapper is refused, while the related body above is still
  // accepted as a 17th level.
  if (contentType.type == MIMEType::cMultipartSigned && levels.size() < cMastheadNestingLimit) {
    levels.push_back(std::make_unique<MastheadLevel>(*this));
    // The level sits behind a pointer, so the splitter returned here stays in place when levels
    // grows for an inner entity.
    MastheadLevel& level = *levels.back();
    return level.splitter(level.remover, boundary);
  }
  throw NotAMasthead();
}

void MastheadMaker::ReceiveEnd(unsigned long) {
  // Every inner entity has released its own level by now, so the last is this one's.
  if (!levels.empty()) levels.pop_back();
}
