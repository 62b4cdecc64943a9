// The one site of the fuzz harnesses whose code under test works in a site folder: the
// storage root is the harness's private scratch folder, made into a data folder with a
// remote site "fuzz" the first time it is asked for.
#pragma once

#include <sys/stat.h>

#include <string>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Site/Site.h"
#include "tests/TestSupport/FuzzScratch.h"

namespace fuzz_scratch {

inline Site& FuzzSite() {
  static Site* site = [] {
    const std::string& root = Folder::Get().Path();
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    if (mkdir((root + "/__VYRData").c_str(), 0700) != 0) Fail("mkdir");
    Site* made = Site::CreateSite(SiteType(), URL(ConstData("http://127.0.0.1/fuzz")), "fuzz", "from");
    if (!made) Fail("site");
    return made;
  }();
  return *site;
}

}  // namespace fuzz_scratch
