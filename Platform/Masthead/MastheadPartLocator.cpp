/*
 * Follows the start, header, body and end events of each part and writes the byte range of a
 * recognised one into the bound part set when the part ends. The content of a signed part comes
 * back through this same object, so contentType and bodyBegin describe the part entered last.
 * openParts and signedParts tell which level an end belongs to.
 */
#include "Platform/Masthead/MastheadPartLocator.h"

#include "Platform/Universe/Basics/Ascii.h"

MastheadPartLocator::MastheadPartLocator()
    : contentTypeLexer(contentType), contentID(contentIDBytes, sizeof contentIDBytes) {}

MessageReceiver& MastheadPartLocator::operator()(MastheadPartSet& partSet) {
  parts = &partSet;
  *parts = MastheadPartSet();
  contentType.Reset(MIMEType::cTextPlain);
  contentID.Reset();
  bodyBegin = 0;
  openParts = 0;
  signedParts.clear();
  return *this;
}

void MastheadPartLocator::Start(unsigned long) {
  ++openParts;
  // The Content-ID stays: a signed part's identity holds for the part inside it.
  contentType.Reset(MIMEType::cTextPlain);
}

DataReceiver& MastheadPartLocator::StartField(unsigned long, ConstData name) {
  if (name == ConstData("content-type")) return contentTypeLexer(contentType);
  if (name == ConstData("content-id")) return filler(contentID, Ascii::lowerCase);
  return DataReceiver::ignore;
}

LineReceiver& MastheadPartLocator::StartBody(unsigned long position) {
  bodyBegin = position;
  if (contentType.type != MIMEType::cMultipartSigned) return LineReceiver::ignore;
  // No SignedPart is pushed here, so the end of this part reaches the role tests, and
  // multipart/signed matches none of them.
  if (signedParts.size() >= cMastheadNestingLimit) return LineReceiver::ignore;
  signedParts.push_back(std::make_unique<SignedPart>(*this, openParts));
  MastheadLevel& level = signedParts.back()->level;
  return level.splitter(level.remover, contentType.boundary.Written());
}

void MastheadPartLocator::ReceiveEnd(unsigned long position) {
  const size_t depth = openParts;
  if (openParts > 0) --openParts;
  // For a signed part at depth 1, the inner part ends at depth 2, differs from the stored 1 and is
  // recorded; the wrapper then ends at depth 1 and is popped. Without the return it would record
  // the inner part's begin again with its own end.
  if (!signedParts.empty() && signedParts.back()->depth == depth) {
    // A signed wrapper: its first part was located already; the wrapper itself has no role.
    signedParts.pop_back();
    return;
  }
  if (parts == nullptr) return;
  const uint32_t begin = static_cast<uint32_t>(bodyBegin);
  const uint32_t end = static_cast<uint32_t>(position);
  if (contentType.type == cImageBitmap) {
    parts->imageBegin = begin;
    parts->imageEnd = end;
  } else if (contentType.type == MIMEType::cTextPlain) {
    if (contentID.Written() == ConstData("operator-list")) {
      parts->operatorListBegin = begin;
      parts->operatorListEnd = end;
    } else {
      parts->descriptionBegin = begin;
      parts->descriptionEnd = end;
    }
    // Forgotten once a text part has used it, so a following text part without a Content-ID is not
    // taken for the operator list.
    contentID.Reset();
  }
}
