/*
 * Keeps a site's gather URL together with its decoded text. The constructor and SetSiteLocator
 * both decode at once, so later readers find the text ready.
 */
#include "Platform/RelevanceEvaluation/Sites/SiteMap.h"

#include <memory>

#include "Platform/Universe/URLs/URLDecoder.h"

SiteMap::SiteMap(const FileLocation& folder, const Stringy& name, const URL& locator, const SiteType& type,
                 uint32_t orderKey, Instant startDate, Instant gatherTime, ScheduleOption scheduleOption,
                 uint32_t version, uint32_t publisherRepeat, uint32_t userRepeat)
    : folder(folder),
      name(name),
      locator(locator),
      type(type),
      orderKey(orderKey),
      startDate(startDate),
      gatherTime(gatherTime),
      scheduleOption(scheduleOption),
      version(version),
      publisherRepeat(publisherRepeat),
      userRepeat(userRepeat) {
  SiteLocatorDecoded();
}

const Stringy& SiteMap::SiteLocatorDecoded() const {
  // Empty text stands for "not decoded yet"; a site without a locator takes this path on each call
  // and returns early.
  if (decodedLocator.GetLength() == 0) {
    ConstData text = locator.TextWithFragment();
    if (text.IsEmpty()) return decodedLocator;
    // Decoding never lengthens the text; the room for an unfinished escape is the same.
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[text.Length()]);
    Buffer out(bytes.get(), text.Length());
    ConstBuffer in(text);
    URLDecoder decoder;
    decoder(in, out);
    // Writes out what the decoder still holds when the text ends inside an escape, such as "a%4".
    decoder.Flush(out);
    decodedLocator = Stringy(out.Written());
  }
  return decodedLocator;
}

void SiteMap::SetSiteLocator(const URL& url) {
  locator = url;
  // Must be cleared before the next call, which would otherwise return the old URL's text.
  decodedLocator = Stringy();
  SiteLocatorDecoded();
}
