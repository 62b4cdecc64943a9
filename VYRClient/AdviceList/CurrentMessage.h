// Scoped helpers for reading one message of a content file: the message named as the one
// being evaluated, and one reference on the open content file.
#pragma once

#include <cstdint>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Files/FileErrors.h"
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

// Runs a read of the content file: a failure of the file layer on the way is the message
// file's, MessageFileError.
template <class Read>
void ReadingMessageFile(MessageFile& file, Read&& read) {
  try {
    read();
  } catch (const FileIOError&) {
    throw MessageFileError(&file);
  } catch (const FileReadingLoopEndOfFileError&) {
    throw MessageFileError(&file);
  } catch (const FileItemError&) {
    throw MessageFileError(&file);
  }
}
