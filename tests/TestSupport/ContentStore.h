// The fixture of content-store tests: a scratch storage root, the stand-in engine, and
// every process-wide piece of the store (sites, advice list, caches, notation files,
// reading state) emptied before and after each test. Content files come from
// tests/VYRClient/AdviceList/make_content_file.py, with the manifest of what each
// message should be as Python's reading of the bytes gives it.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Configuration/StoragePath.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdviceList/NewAdvisoryReceiver.h"
#include "VYRClient/Process/ControlManager.h"
#include "VYRClient/Log/Log.h"
#include "VYRClient/Message/MessageCache.h"
#include "VYRClient/Message/MessageFile.h"
#include "VYRClient/Notation/NotationCache.h"
#include "VYRClient/Notation/NotationFile.h"
#include "VYRClient/ServiceLoop/UIConnect.h"
#include "tests/TestSupport/ContentStoreReset.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/StandInEngine.h"

namespace test_support {

// One message of a manifest, as Python read it.
struct ExpectedMessage {
  unsigned long start, bodyStart, end, parent;
  bool leaf;
  uint32_t key;
  bool urgent;
  bool relevant;
};

inline std::string ContentScript() {
  return std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/AdviceList/make_content_file.py";
}
inline std::string RecordScript() {
  return std::string(VYR_SOURCE_DIR) + "/tests/VYRClient/AdviceList/notation_records.py";
}

// Makes a content file of the scenario ("plain", "signed", "keys", "nested",
// "notrelevant", "bench N") at `path` and answers its manifest.
inline std::vector<ExpectedMessage> MakeContentFile(const std::string& scenario, const std::string& path) {
  const std::string made =
      peer_process::RunCapture(std::string(VYR_PYTHON) + " " + peer_process::ShellQuote(ContentScript()) + " " +
                               scenario + " " + peer_process::ShellQuote(path) + " >/dev/null && " + VYR_PYTHON +
                               " -c " + peer_process::ShellQuote(R"(
import json, sys
for m in json.load(open(sys.argv[1]))['messages']:
    print(m['start'], m['bodyStart'], m['end'], m['parent'], int(m['leaf']), m['key'], int(m['urgent']), int(m.get('relevant', True)))
)") + " " + peer_process::ShellQuote(path + ".json"));
  std::vector<ExpectedMessage> messages;
  std::istringstream lines(made);
  ExpectedMessage m{};
  int leaf, urgent, relevant;
  while (lines >> m.start >> m.bodyStart >> m.end >> m.parent >> leaf >> m.key >> urgent >> relevant) {
    m.leaf = leaf;
    m.urgent = urgent;
    m.relevant = relevant;
    messages.push_back(m);
  }
  return messages;
}

class ContentStoreTest : public StandInEngineTest {
protected:
  void SetUp() override {
    StandInEngineTest::SetUp();
    ResetContentStore();
    chmod(root.c_str(), 0777);
    StoragePath::SetStorageLocation(FileLocation(root.c_str()));
    data = root + "/__VYRData";
    ASSERT_EQ(mkdir(data.c_str(), 0777), 0);
  }
  void TearDown() override { ResetContentStore(); }

  // A new remote site of that name, its folders made.
  Site* MakeSite(const char* name) {
    std::string url = std::string("http://127.0.0.1/") + name;
    return Site::CreateSite(SiteType(), URL(ConstData(url.c_str())), name, "from");
  }
  static std::string SiteFolder(const Site* site) { return site->siteFolder.FullPathName(); }
  // A content file of the scenario in the site's folder, added to the site as new.
  MessageFile* AddContentFile(Site* site, const std::string& scenario, const std::string& name,
                              std::vector<ExpectedMessage>* expected = nullptr) {
    std::string path = SiteFolder(site) + "/" + name;
    std::vector<ExpectedMessage> messages = MakeContentFile(scenario, path);
    std::remove((path + ".json").c_str());
    if (expected) *expected = messages;
    return site->AddMessageFile(FileLocation(path.c_str()));
  }

  const ScratchFolder scratch;
  const std::string root = scratch.Root();
  std::string data;
};

}  // namespace test_support
