/*
 * Builds the folder and file locations the engine asks for by passing a folder and a name to its
 * location maker. Site names first go through StoragePath, whose exceptions are caught here and
 * turned into null.
 */
#include "Platform/RelevanceEvaluation/InspectorStoragePath.h"

#include "Platform/RelevanceEvaluation/Sites/SiteMap.h"
#include "Platform/Universe/Configuration/StoragePath.h"

void* InspectorStoragePath::InspectorSiteAdviceLocation(InspectorLocationMaker make, const char* siteName) {
  // The engine's name goes through the same checked join as the site callbacks below:
  // "../../etc", "a/b" or a reserved "__" name would reach outside the sites.
  try {
    // Called only for the exception it throws on a refused name; its result is dropped.
    StoragePath::SiteAdviceLocation(siteName);
  } catch (...) {
    return nullptr;
  }
  return make(StoragePath::GetDataLocation(), siteName);
}

void* InspectorStoragePath::InspectorSiteDataLocation(InspectorLocationMaker make, const FileLocation& siteFolder) {
  return make(siteFolder, StoragePath::cRESERVED_DIRECTORY_LOCAL);
}

void* InspectorStoragePath::InspectorProfileLocation(InspectorLocationMaker make, const SiteMap& site) {
  FileLocation local;
  try {
    // Takes the site's folder first, then the local folder in it; a failure of either step gives
    // null.
    local = StoragePath::SiteDataLocation(StoragePath::SiteAdviceLocation(site.name.GetText()));
  } catch (...) {
    return nullptr;
  }
  return make(local, StoragePath::cRESERVED_SITE_PROFILE);
}

void* InspectorStoragePath::InspectorProfileFileLocation(InspectorLocationMaker make, const SiteMap& site) {
  FileLocation folder;
  try {
    folder = StoragePath::SiteAdviceLocation(site.name.GetText());
  } catch (...) {
    return nullptr;
  }
  return make(folder, StoragePath::cRESERVED_PROFILE_FILENAME);
}

const char* InspectorStoragePath::InspectorSettings() { return StoragePath::cRESERVED_SETTINGS_LOCATION; }
