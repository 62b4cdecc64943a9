// The master action site and what hangs on it: loading and accepting the configured
// action-site masthead, applying its options, creating or updating a site from a
// masthead file, the operator sites of console operators, the client reset that throws
// every site away and starts again from the masthead, and the lookup of a site by the
// CRC-32 of its gather URL. A stored masthead is replaced by copying beside it and
// renaming over it, so a crash leaves the old or the new file. Service-loop thread only.
#pragma once

#include "Platform/Masthead/Masthead.h"
#include "Platform/Masthead/MastheadOperatorSet.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/URLs/URL.h"

class Site;

// Loads the masthead file (relevance judged on the agent's context) and accepts it as
// an action-site masthead; false, with one trace event, at the first failing test.
bool LoadActionSiteMasthead(Masthead& masthead, const FileLocation& mastheadFile);
// The masthead's URLs and action-lock settings into the options.
void TransferActionSiteOptions(const Masthead& masthead);
// The masthead file becomes the site's stored "Masthead" and "masthead".
void CopyMastheadIntoSite(const FileLocation& mastheadFile, const Site& site);
// actionMasthead: the file is the configured action-site masthead (start-up and client
// reset), not one an action adds. Null when refused or on failure.
Site* AddSiteFromMasthead(const FileLocation& mastheadFile, bool actionMasthead);
Site* AddOperatorSiteFromMasthead(const FileLocation& mastheadFile, const char* operatorName,
                                  unsigned long sequenceNumber);
// False when the action site cannot be made again (the service loop then ends).
bool PerformClientReset();
// Whether some site's gather URL text (fragment included) has the CRC-32.
bool ExistsMatchingSite(unsigned long crc);
// With an action site: the operator sites brought in step with the configured masthead
// and the administrators; nothing without one.
void ResolveOperatorSites();

// The operators of the action-site masthead, kept between start-up and replacements.
class MastheadOperatorSetManager {
public:
  static MastheadOperatorSetManager& The();
  MastheadOperatorSetManager(const MastheadOperatorSetManager&) = delete;
  MastheadOperatorSetManager& operator=(const MastheadOperatorSetManager&) = delete;

  // True when the masthead's operator set differs from the one held (it replaces it).
  bool UpdateSet(const FileLocation& mastheadFile, const Masthead& masthead);
  // Removes operator sites no longer valid and adds those of administrators.
  void ResolveOperatorSites(const FileLocation& mastheadFile, const URL& actionSiteURL);
  const MastheadOperatorSet& GetMastheadOperatorSet() const { return set; }

  // For tests: an empty set.
  static void ResetForTests();

private:
  MastheadOperatorSetManager() = default;
  MastheadOperatorSet set;
};
