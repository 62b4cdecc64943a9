/*
 * Subscribes a site from a masthead in one pass: the gather URL is worked out first, the site list
 * is searched for it, and only a URL not found there leads to a new site. Creation hands nothing
 * back directly; the new site is looked up again by the same URL and then saved.
 */
#include "VYRClient/Subscriptions/AddSite.h"

#include "Platform/Masthead/Masthead.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Site/Site.h"
#include "VYRClient/Subscriptions/BuildOperatorGatherURL.h"

AddSite::AddSite(const Masthead& masthead) : masthead(masthead) {}

AddSite::AddSite(const Masthead& masthead, const char* operatorName, unsigned long operatorNumber)
    : masthead(masthead), operatorName(operatorName), operatorNumber(static_cast<uint32_t>(operatorNumber)) {}

Site* AddSite::GetSite() {
  // Only a success is remembered: after a null result the next call tries again.
  if (site == nullptr) {
    site = AddTypeOfSite();
    if (site != nullptr) site->Save(0);
  }
  return site;
}

Site* AddSite::AddTypeOfSite() {
  // This runs outside the try block of AddingSite, so a BadActionsiteURL from an operator's URL
  // reaches the caller of GetSite.
  URL gatherURL =
      operatorName != nullptr ? BuildOperatorGatherURL(masthead.gatherURL, operatorNumber) : masthead.gatherURL;
  if (Site::FindSite(gatherURL) != nullptr) return nullptr;
  AddingSite(gatherURL);
  return Site::FindSite(gatherURL);
}

void AddSite::AddingSite(const URL& gatherURL) {
  bool action = masthead.type == cActionSiteMasthead;
  bool operatorSite = action && operatorName != nullptr;
  SiteType type(action, operatorSite, operatorNumber, operatorSite ? operatorName : "");
  try {
    Stringy name = operatorSite ? OperatorSiteName(operatorNumber)
                                : StoragePath::CreateSiteNameFromMasthead(masthead.gatherURL, masthead.siteName);
    Site* created = Site::CreateSite(type, gatherURL, name.GetText(), masthead.from.GetText());
    if (created == nullptr) return;
    created->organizationDisplay = OrganizationDisplayText(masthead);
    created->mastheadType = masthead.type;
  } catch (...) {
    // No site for the gather URL: GetSite answers null.
  }
}
