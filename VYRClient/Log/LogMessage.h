// LogMessage: the fixed client-log lines of site and message events, each written with
// Log::MakeEntry under the site it concerns. A URL without text is written as "<NULL>".
// The message-location lines (relevant, read, deleted) name a message of the content
// store and are written with the message form of Log::MakeEntry.
#pragma once

#include "Platform/Universe/URLs/URL.h"

class MessageLocation;
class Site;

class LogMessage {
public:
  static constexpr const char* cSiteUnsubscribe = "Unsubscribed from SorvelSite and delete sorvels.";
  static constexpr const char* cSiteSubscribe = "Successfully added SorvelSite.";
  static constexpr const char* cSiteEmpty = "SorvelSite currently contains no sorvel files.";
  static constexpr const char* cDownloadStart = "Download '";
  static constexpr const char* cFailedDownloadStart = "Failed downloading '";
  static constexpr const char* cDownloadEnd = "'";
  static constexpr const char* cNoText = "<NULL>";
  static constexpr const char* cRelevant = "Relevant - ";
  static constexpr const char* cFixed = "Fixed - ";
  static constexpr const char* cRead = "Read - ";
  static constexpr const char* cUnread = "UnRead - ";
  static constexpr const char* cDeleted = "Deleted - ";
  static constexpr const char* cRestored = "Restored - ";

  static void SiteUnsubscribe(const Site& site);
  static void SiteSubscribe(const Site& site);
  static void SiteEmpty(const Site& site);
  // "Download '" + the URL's text, fragment included, + "'".
  static void SuccessfullDownload(const Site& site, const URL& url);
  // "Failed downloading '" + the URL's text, fragment included, + "'".
  static void UnsuccessfullDownload(const Site& site, const URL& url);
  // "Relevant - " or "Fixed - ".
  static void LocationRelevant(const MessageLocation& location, bool relevant);
  // "Read - " or "UnRead - ".
  static void LocationUserRead(const MessageLocation& location, bool read);
  // "Deleted - " or "Restored - ".
  static void LocationDelete(const MessageLocation& location, bool deleted);
};
