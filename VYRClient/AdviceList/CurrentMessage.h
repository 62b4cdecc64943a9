// Scoped helpers for reading one message of a content file: the message named as the one
// being evaluated, and one reference on the open content file.
#pragma once

#include <cstdint>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"

// Names the message as the one being evaluated, and gives the previous one back.
class CurrentMessage {
public:
  CurrentMessage(const SiteMap* site, unsigned long index)
      : savedSite(SiteMapHolder::GetCurrentSiteMap()), savedIndex(AdviceList::TheAdviceList().currentIndex) {
    SiteMapHolder::SetCurrentSiteMap(site);
    AdviceList::TheAdviceList().currentIndex = static_cast<uint32_t>(index);
  }
  ~CurrentMessage() {
    SiteMapHolder::SetCurrentSiteMap(savedSite);
    AdviceList::TheAdviceList().currentIndex = savedIndex;
  }
  CurrentMessage(const CurrentMessage&) = delete;
  CurrentMessage& operator=(const CurrentMessage&) = delete;

private:
  const SiteMap* savedSite;
  uint32_t savedIndex;
};

// One reference on the open content file, dropped on every path.
class OpenMessageFile {
public:
  explicit OpenMessageFile(MessageFile& file) : file(file) { file.Open(); }
  ~OpenMessageFile() {
    try {
      file.Close();
    } catch (...) {
    }
  }
  OpenMessageFile(const OpenMessageFile&) = delete;
  OpenMessageFile& operator=(const OpenMessageFile&) = delete;

private:
  MessageFile& file;
};
