// The pieces of an action message the start logic reads: LocateActionParts finds the
// action part and the description of a message on an action site; ActionFieldReceiver
// takes the action part's header apart, evaluating each activation clause as its field
// ends; ActionParameterTable holds the action's decoded parameters. The receiver borrows
// the table and the download list it fills. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ExtensibleArray.h"
#include "Platform/GuardReceiver/GuardReceiver.h"
#include "Platform/Universe/Basics/Buffer.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/MIME/ContentTypeReceiver.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/MIME/StructuredFieldMaker.h"
#include "Platform/Universe/Receivers/BufferFiller.h"
#include "Platform/Universe/Receivers/Range.h"

class DownloadList;
class MessageLocation;

// The action's parameters, each stored as name "=" value with the value decoded.
class ActionParameterTable {
public:
  static constexpr unsigned cInlineEntries = 4;

  // Takes "\"name\" = \"value\"" (blanks and tabs around "="); "%" and two characters
  // become one byte. A value of another shape adds nothing.
  void Add(ConstData text);
  // The first entry of exactly that name (case counts); false when there is none.
  bool Find(const ConstData& name, ConstData& value) const;
  unsigned long Count() const { return entries.Count(); }

private:
  ExtensibleArray<Stringy, cInlineEntries> entries;
};

// True for a multipart/related message with exactly one further part, an action part:
// its body's range and, when there is one, the description's body range and subject,
// all as offsets in the content file. A layout the reader refuses gives false.
bool LocateActionParts(const MessageLocation& location, Range<unsigned long>& actionPart,
                       Range<unsigned long>& description, Stringy& subject);

class ActionFieldReceiver : public MessageReceiver {
public:
  static constexpr uint8_t cMaxClauses = 200;  // activation clauses counted
  static constexpr size_t cShortFieldBytes = 40;
  static constexpr size_t cLongFieldBytes = 1024;

  ActionFieldReceiver(ActionParameterTable& parameters, DownloadList& downloads);
  ActionFieldReceiver(const ActionFieldReceiver&) = delete;
  ActionFieldReceiver& operator=(const ActionFieldReceiver&) = delete;

  void Start(unsigned long position) override;
  DataReceiver& StartField(unsigned long position, ConstData name) override;
  void EndField(unsigned long position) override;
  LineReceiver& StartBody(unsigned long position) override;
  void ReceiveEnd(unsigned long position) override;

  // False once the header has ended or a clause was false: the caller stops feeding.
  bool MoreWanted() const { return moreWanted; }
  uint8_t ClauseCount() const { return clauseCount; }
  bool ActivationFalse() const { return activationFalse; }
  // Where the script starts and the part ends, from the part's body start.
  unsigned long BodyOffset() const { return bodyOffset; }
  unsigned long EndOffset() const { return endOffset; }
  MIMEType ContentType() const { return contentType.type; }

  ConstData RequiresDownloads() const { return requiresDownloads.Written(); }
  ConstData SiteContext() const { return siteContext.Written(); }
  ConstData SorvelContext() const { return sorvelContext.Written(); }
  ConstData ActionUI() const { return actionUI.Written(); }
  ConstData DistributionPeriod() const { return distributionPeriod.Written(); }

private:
  GuardReceiver guard;
  uint32_t bodyOffset = 0;
  uint32_t endOffset = 0;
  uint8_t clauseCount = 0;
  bool activationFalse = false;
  bool inActivationField = false;
  bool inParameterField = false;
  bool inPrefetchField = false;
  bool moreWanted = true;
  BufferFiller filler;
  unsigned char requiresDownloadsBytes[cShortFieldBytes];
  unsigned char siteContextBytes[cLongFieldBytes];
  unsigned char sorvelContextBytes[cShortFieldBytes];
  unsigned char actionUIBytes[cLongFieldBytes];
  unsigned char distributionPeriodBytes[cShortFieldBytes];
  unsigned char parameterBytes[cLongFieldBytes];
  unsigned char prefetchBytes[cLongFieldBytes];
  Buffer requiresDownloads{requiresDownloadsBytes, sizeof requiresDownloadsBytes};
  Buffer siteContext{siteContextBytes, sizeof siteContextBytes};
  Buffer sorvelContext{sorvelContextBytes, sizeof sorvelContextBytes};
  Buffer actionUI{actionUIBytes, sizeof actionUIBytes};
  Buffer distributionPeriod{distributionPeriodBytes, sizeof distributionPeriodBytes};
  Buffer parameter{parameterBytes, sizeof parameterBytes};
  Buffer prefetch{prefetchBytes, sizeof prefetchBytes};
  ContentTypeReceiver contentType;
  StructuredFieldMaker contentTypeLexer;
  ActionParameterTable& parameters;
  DownloadList& downloads;
};
