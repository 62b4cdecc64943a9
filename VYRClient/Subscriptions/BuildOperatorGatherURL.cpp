/*
 * Derives an operator site's name and gather URL from the operator's number, using the same name
 * for both so that they agree.
 */
#include "VYRClient/Subscriptions/BuildOperatorGatherURL.h"

#include <strings.h>

#include <cstring>

namespace {

constexpr const char* cActionSiteEnding = "/actionsite";
constexpr const char* cOperatorSitePrefix = "opsite";

}  // namespace

Stringy OperatorSiteName(unsigned long number) {
  Stringy name(cOperatorSitePrefix);
  name += Stringy(number);
  return name;
}

URL BuildOperatorGatherURL(const URL& actionGatherURL, unsigned long number) {
  ConstData text = actionGatherURL.TextWithFragment();
  const size_t ending = std::strlen(cActionSiteEnding);
  // The length is tested first, so the comparison never starts before the text.
  if (text.Length() < ending ||
      strncasecmp(reinterpret_cast<const char*>(text.End() - ending), cActionSiteEnding, ending) != 0)
    throw BadActionsiteURL();
  // Keep the slash: only the word "actionsite" is replaced.
  Stringy result(text.Start(), static_cast<unsigned long>(text.Length() - (ending - 1)));
  result += OperatorSiteName(number);
  return URL(ConstData(result));
}
