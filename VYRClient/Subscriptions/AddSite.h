// AddSite: subscribes the site a masthead describes: decides its kind, folder name and
// gather URL and creates it, unless a site with that gather URL exists. The masthead and
// the operator name are borrowed; the created site belongs to the site list.
#pragma once

#include <cstdint>

#include "Platform/Universe/URLs/URL.h"

class Masthead;
class Site;

class AddSite {
public:
  // An ordinary site, or the master action site.
  explicit AddSite(const Masthead& masthead);
  // The operator site of the named operator of the action site's masthead.
  AddSite(const Masthead& masthead, const char* operatorName, unsigned long operatorNumber);

  // Creates the site on first call and writes its site data file at once (order key 0).
  // Null when a site with the gather URL already existed or none could be made; the
  // data file's errors pass on.
  Site* GetSite();
  // The site for the gather URL, unless one existed already.
  Site* AddTypeOfSite();
  // Creates the site; a failure leaves no site and passes nothing on.
  void AddingSite(const URL& gatherURL);

private:
  const Masthead& masthead;
  Site* site = nullptr;
  const char* operatorName = nullptr;
  uint32_t operatorNumber = 0;
};
