// InspectorStoragePath: the storage-path callbacks of the engine's context record that
// need more than a StoragePath location. Each hands a folder and a name to the engine's
// own location maker and returns what that gives; when the location cannot be made
// (no storage root, a name that is no plain folder name) the maker is not called and
// the result is null.
#pragma once

#include "Platform/EvaluatorInterface/EngineBoundary.h"

class InspectorStoragePath {
public:
  // The data folder and the site's name: the site's folder. A name the checked join
  // refuses (empty, ".", "..", with "/", or reserved) gives null.
  static void* InspectorSiteAdviceLocation(InspectorLocationMaker make, const char* siteName);
  // The site folder and "__Local".
  static void* InspectorSiteDataLocation(InspectorLocationMaker make, const FileLocation& siteFolder);
  // The site's "__Local" folder and "SiteVars".
  static void* InspectorProfileLocation(InspectorLocationMaker make, const SiteMap& site);
  // The site's folder and "Profile.htm".
  static void* InspectorProfileFileLocation(InspectorLocationMaker make, const SiteMap& site);
  // The settings-store prefix of the client settings.
  static const char* InspectorSettings();
};
