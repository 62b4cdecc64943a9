/*
 * Splits an action message into its parts and reads the header of the action part.
 * LocateActionParts yields offsets in the content file; the action part's header then goes through
 * an ActionFieldReceiver, where StartField picks a receiver for each field's value and EndField
 * acts on what was gathered. Clauses are judged by the guard, parameters go to the
 * ActionParameterTable and prefetch values to the download list, while the other recognised fields
 * stay in the receiver. A false clause or the start of the body clears moreWanted, and fields
 * after that are ignored.
 */
#include "VYRClient/Actions/ActionMessage.h"

#include <string>

#include "DownloadManager/DownloadList.h"
#include "Platform/Universe/Basics/DataFilter.h"
#include "VYRClient/Actions/ActionContent.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdviceList/MessageLocation.h"

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

unsigned HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // any other character counts as 0
}

}  // namespace

void ActionParameterTable::Add(ConstData text) {
  const unsigned char* p = text.Start();
  const unsigned char* const end = text.End();
  if (p == end || *p != '"') return;
  const unsigned char* const nameStart = ++p;
  while (p < end && *p != '"') ++p;
  if (p == end || p == nameStart) return;
  const std::string name(nameStart, p);
  ++p;
  while (p < end && IsBlank(*p)) ++p;
  if (p == end || *p != '=') return;
  ++p;
  while (p < end && IsBlank(*p)) ++p;
  if (p == end || *p != '"') return;
  const unsigned char* const valueStart = ++p;
  while (p < end && *p != '"') ++p;
  if (p == end) return;  // no closing quote
  std::string value;
  // Decodes up to the closing quote at p. "a%20b" becomes "a b", since 2 * 16 + 0 is 32, a space.
  for (const unsigned char* v = valueStart; v < p; ++v) {
    if (*v != '%') {
      value += static_cast<char>(*v);
      continue;
    }
    // Both characters after "%" must lie before p. With "%4" at the end p - v is 2, and the whole
    // parameter is dropped rather than stored half decoded.
    if (p - v < 3) return;  // fewer than two characters before the closing quote
    value += static_cast<char>(HexDigit(v[1]) * 16 + HexDigit(v[2]));
    v += 2;
  }
  const std::string entry = name + "=" + value;
  entries.Allocate(Stringy(entry.data(), static_cast<unsigned long>(entry.size())));
}

bool ActionParameterTable::Find(const ConstData& name, ConstData& value) const {
  for (unsigned long i = 0; i < entries.Count(); ++i) {
    const ConstData entry = entries[i];
    // The length test keeps the index in range, and the "=" test rejects longer names: "ab" does
    // not match "abc=1", whose third character is "c".
    if (entry.Length() <= name.Length() || entry.Start()[name.Length()] != '=') continue;
    if (ConstData(entry.Start(), name.Length()) != name) continue;
    value = ConstData(entry.Start() + name.Length() + 1, entry.End());
    return true;
  }
  return false;
}

bool LocateActionParts(const MessageLocation& location, Range<unsigned long>& actionPart,
                       Range<unsigned long>& description, Stringy& subject) {
  actionPart = Range<unsigned long>(0, 0);
  description = Range<unsigned long>(0, 0);
  ActionContent content;
  const unsigned long start = location.range.start;
  try {
    ActionContentFiller(content, *location.file, start, location.range.Length());
  } catch (const MessageFormatError&) {
    return false;
  }
  // Looked up once, on the first call, and kept for later ones.
  static const MIMEType related = MIMEType::Lookup(MIMEMajorType::cMultipart, ConstData("related"));
  static const MIMEType action = MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-vantir-teskclient-action"));
  if (content.topType != related || content.furtherParts.Count() != 1 || content.furtherParts[0].type != action)
    return false;
  const ActionContentItem& part = content.furtherParts[0];
  // The filler counts from the start of the message, so the start is added: a body at 200 in a
  // message at 1000 lies at 1200.
  actionPart = Range<unsigned long>(start + part.bodyStart, start + part.end);
  // Equal bounds mean there is no description body; the range then stays (0, 0) and the subject is
  // left as the caller passed it.
  if (content.descriptionBodyStart != content.descriptionEnd) {
    description = Range<unsigned long>(start + content.descriptionBodyStart, start + content.descriptionEnd);
    subject = content.subject;
  }
  return true;
}

ActionFieldReceiver::ActionFieldReceiver(ActionParameterTable& parameters, DownloadList& downloads)
    : guard(AdviceListReceiver::context), contentTypeLexer(contentType), parameters(parameters), downloads(downloads) {
  // Set before any field arrives, so a header without a content type reads as plain text.
  contentType.Reset(MIMEType::cTextPlain);
}

void ActionFieldReceiver::Start(unsigned long) { guard.Reset(); }

DataReceiver& ActionFieldReceiver::StartField(unsigned long, ConstData name) {
  inActivationField = inParameterField = inPrefetchField = false;
  // The rest of a chunk still arrives after a false clause: none of it counts.
  if (!moreWanted) return DataReceiver::ignore;
  if (name == ConstData("activate-when")) {
    // The count stops at cMaxClauses, which fits the byte, but clauses beyond it are still
    // evaluated.
    if (clauseCount < cMaxClauses) ++clauseCount;
    inActivationField = true;
    return guard;
  }
  if (name == ConstData("content-type")) return contentTypeLexer(contentType);
  if (name == ConstData("action-parameter")) {
    inParameterField = true;
    return filler(parameter, DataFilter::copy);
  }
  if (name == ConstData("action-download-prefetch")) {
    inPrefetchField = true;
    return filler(prefetch, DataFilter::copy);
  }
  if (name == ConstData("action-requires-downloads")) return filler(requiresDownloads, DataFilter::copy);
  if (name == ConstData("site-context")) return filler(siteContext, DataFilter::copy);
  if (name == ConstData("sorvel-context")) return filler(sorvelContext, DataFilter::copy);
  if (name == ConstData("action-ui-1")) return filler(actionUI, DataFilter::copy);
  if (name == ConstData("action-distribution-period")) return filler(distributionPeriod, DataFilter::copy);
  return DataReceiver::ignore;
}

void ActionFieldReceiver::EndField(unsigned long) {
  if (inActivationField) {
    inActivationField = false;
    // The guard's verdict is read before Reset readies it for the next clause. One false clause
    // settles the matter: StartField raises no flag afterwards, so activationFalse stays true.
    guard.Test();
    activationFalse = !guard.Relevant();
    guard.Reset();
    if (activationFalse) moreWanted = false;
  } else if (inParameterField) {
    inParameterField = false;
    parameters.Add(parameter.Written());
    parameter.Reset();
  } else if (inPrefetchField) {
    inPrefetchField = false;
    downloads.Add(prefetch.Written());
    prefetch.Reset();
  }
}

LineReceiver& ActionFieldReceiver::StartBody(unsigned long position) {
  // Until ReceiveEnd moves the end, the script counts as empty.
  bodyOffset = endOffset = static_cast<uint32_t>(position);
  moreWanted = false;
  return LineReceiver::ignore;
}

void ActionFieldReceiver::ReceiveEnd(unsigned long position) { endOffset = static_cast<uint32_t>(position); }
