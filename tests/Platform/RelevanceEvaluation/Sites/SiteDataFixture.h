// Site folders for the registry tests, written by the shared Python writer of the site
// data layout (tests/TestSupport/write_site_data.py), so the reader is checked against
// the byte layout and not against a writer of its own.
#pragma once

#include <sys/stat.h>

#include <string>

#include "tests/TestSupport/SiteData.h"

namespace sites_test {

struct SiteData {
  std::string identification = ">MarvenClient Site Data File";
  std::string version = ">Version 1.0.5";
  std::string type = ">Sorvel Remote Site";
  std::string url = "http://127.0.0.1/site";
  unsigned orderKey = 0;
  unsigned creation = 1000;
  unsigned lastGather = 2000;
  unsigned option = 0;
  unsigned userRepeat = 86400;
  unsigned publisherRepeat = 3600;
  unsigned siteVersion = 7;
  int cutTo = -1;  // keep only this many bytes
};

// Writes data/<name>/__Local/SiteData; the folders are made world-writable so that an
// unprivileged process may delete them.
inline void WriteSiteData(const std::string& dataFolder, const std::string& name, const SiteData& d) {
  std::string folder = dataFolder + "/" + name;
  std::string line = folder + "|" + d.type + "|" + d.url;
  for (unsigned n : {d.orderKey, d.creation, d.lastGather, d.option, d.userRepeat, d.publisherRepeat, d.siteVersion})
    line += "|" + std::to_string(n);
  line += "|" + d.identification + "|" + d.version + "|" + std::to_string(d.cutTo);
  test_support::WriteSiteFolders({line});
  for (const std::string& made : {folder, folder + "/__Local"}) chmod(made.c_str(), 0777);
}

}  // namespace sites_test
