/*
 * Words the fixed log lines for site and message events and passes them to Log::MakeEntry. Site
 * events without a URL go there directly, download events are first composed by DownloadLine
 * inside LogDownload, and message events choose one of two prefixes by their flag.
 */
#include "VYRClient/Log/LogMessage.h"

#include <string>

#include "VYRClient/Log/Log.h"

namespace {

// The line of a download: its start, the URL's text or "<NULL>", and the closing quote.
std::string DownloadLine(const char* start, const URL& url) {
  // The text is a start and a length, so it is appended by length. An empty URL gives "Download
  // '<NULL>'".
  const ConstData text = url.TextWithFragment();
  std::string line = start;
  if (text.IsEmpty())
    line += LogMessage::cNoText;
  else
    line.append(reinterpret_cast<const char*>(text.Start()), text.Length());
  return line + LogMessage::cDownloadEnd;
}

// Building the line may fail too, and logging never fails its caller.
void LogDownload(const Site& site, const char* start, const URL& url) {
  // The line is built before MakeEntry is entered, outside the reach of its own handler.
  try {
    Log::MakeEntry(site, DownloadLine(start, url).c_str());
  } catch (...) {
  }
}

}  // namespace

void LogMessage::SiteUnsubscribe(const Site& site) { Log::MakeEntry(site, cSiteUnsubscribe); }

void LogMessage::SiteSubscribe(const Site& site) { Log::MakeEntry(site, cSiteSubscribe); }

void LogMessage::SiteEmpty(const Site& site) { Log::MakeEntry(site, cSiteEmpty); }

void LogMessage::SuccessfullDownload(const Site& site, const URL& url) { LogDownload(site, cDownloadStart, url); }

void LogMessage::UnsuccessfullDownload(const Site& site, const URL& url) {
  LogDownload(site, cFailedDownloadStart, url);
}

void LogMessage::LocationRelevant(const MessageLocation& location, bool relevant) {
  // The prefix comes first and MakeEntry appends title and id, as in "Fixed - Title (sorvel:12)".
  Log::MakeEntry(location, relevant ? cRelevant : cFixed);
}

void LogMessage::LocationUserRead(const MessageLocation& location, bool read) {
  Log::MakeEntry(location, read ? cRead : cUnread);
}

void LogMessage::LocationDelete(const MessageLocation& location, bool deleted) {
  Log::MakeEntry(location, deleted ? cDeleted : cRestored);
}
