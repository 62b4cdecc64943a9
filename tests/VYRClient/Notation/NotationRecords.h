// Notation records as Python's struct module reads and writes them
// (tests/VYRClient/AdviceList/notation_records.py), for the notation tests: a record is a
// map from the script's field names to values, dates in stored seconds and the three
// evaluation-state times in microseconds. Also the script's reading of a "Deleted" list,
// and a recorder of the deleted-message notification.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Site/Site.h"
#include "VYRClient/Notation/Notation.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace notation_test {

using Record = std::map<std::string, int64_t>;

// Prints each record of a JSON list given on standard input as "name=value ...".
constexpr const char* cPrintRecords = R"(
import json, sys
for r in json.load(sys.stdin):
    print(' '.join('%s=%d' % (k, v) for k, v in r.items()))
)";

inline std::string Script() { return peer_process::ShellQuote(test_support::RecordScript()); }
inline std::string Python() { return VYR_PYTHON; }

// Runs a Python command whose standard output is JSON and answers the lines the printer
// (a Python program reading that JSON on its standard input) makes of it; fails the test
// when either does not exit 0.
inline std::vector<std::string> PrintJson(const std::string& command, const char* printer) {
  peer_process::TemporaryFile json("");
  EXPECT_FALSE(json.Path().empty());
  peer_process::CapturedRun run = peer_process::RunCaptureWithStatus(command + " > " + json.Path());
  EXPECT_EQ(run.status, 0) << command;
  run = peer_process::RunCaptureWithStatus(Python() + " -c " + peer_process::ShellQuote(printer) + " < " + json.Path());
  EXPECT_EQ(run.status, 0) << test_support::ReadWholeFile(json.Path());
  return peer_process::SplitLines(run.output);
}

// The records of a Python command's JSON output.
inline std::vector<Record> RecordsPrintedBy(const std::string& command) {
  std::vector<Record> records;
  for (const std::string& line : PrintJson(command, cPrintRecords)) {
    Record record;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      size_t equals = word.find('=');
      record[word.substr(0, equals)] = std::stoll(word.substr(equals + 1));
    }
    records.push_back(record);
  }
  return records;
}

// The records of a notation file or block, as Python unpacks them.
inline std::vector<Record> ReadRecords(const std::string& path) {
  return RecordsPrintedBy(Python() + " " + Script() + " unpack " + peer_process::ShellQuote(path));
}

// N random records (every field over its whole range) written to `path`; their fields.
inline std::vector<Record> RandomRecords(unsigned n, unsigned seed, const std::string& path) {
  return RecordsPrintedBy(Python() + " " + Script() + " random " + std::to_string(n) + " " + std::to_string(seed) +
                          " " + peer_process::ShellQuote(path) + " && cat " + peer_process::ShellQuote(path + ".json"));
}

// The records Python packs from the fields (missing ones 0), written to `path`.
inline void WriteRecords(const std::vector<Record>& records, const std::string& path) {
  std::string json = "[";
  for (const Record& record : records) {
    json += json.size() > 1 ? ",{" : "{";
    bool first = true;
    for (const auto& field : record) {
      json += (first ? "\"" : ",\"") + field.first + "\":" + std::to_string(field.second);
      first = false;
    }
    json += "}";
  }
  json += "]";
  peer_process::TemporaryFile fields(json);
  ASSERT_FALSE(fields.Path().empty());
  peer_process::CapturedRun run = peer_process::RunCaptureWithStatus(
      Python() + " " + Script() + " pack " + fields.Path() + " " + peer_process::ShellQuote(path));
  ASSERT_EQ(run.status, 0);
}

// The lines of a "Deleted" list as the script reads them ("-" or "!" and the key); the
// script refuses anything but such lines ending in CR LF.
inline std::vector<std::string> ReadDeleted(const std::string& path) {
  return PrintJson(Python() + " " + Script() + " read-deleted " + peer_process::ShellQuote(path),
                   "import json, sys\nfor l in json.load(sys.stdin): print(l['mark'] + str(l['key']))");
}

// The record's fields, compared with a notation: dates as stored seconds, times in
// microseconds.
inline void ExpectNotation(const Notation& n, const Record& r) {
  auto at = [&r](const char* name) {
    auto found = r.find(name);
    return found == r.end() ? 0 : found->second;
  };
  auto date = [&at](const char* name) { return Instant(at(name) * 1000000); };
  EXPECT_EQ(n.location.flags.bits, at("flags"));
  EXPECT_EQ(n.location.start, at("start"));
  EXPECT_EQ(n.location.end, at("end"));
  EXPECT_EQ(n.location.parentDistance, at("parentDistance"));
  EXPECT_EQ(n.id, at("id"));
  EXPECT_EQ(n.dateTrue, date("dateTrue"));
  EXPECT_EQ(n.dateFalse, date("dateFalse"));
  EXPECT_EQ(n.dateChanged, date("dateChanged"));
  EXPECT_EQ(n.dateAnalyzed, date("dateAnalyzed"));
  EXPECT_EQ(n.state.actionFlags, at("actionFlags"));
  EXPECT_EQ(n.state.status, at("status"));
  EXPECT_EQ(n.state.relevanceRunCount, at("relevanceRunCount"));
  EXPECT_EQ(n.state.runCount, at("runCount"));
  EXPECT_EQ(n.state.scriptLine, at("scriptLine"));
  EXPECT_EQ(n.state.startTime.Microseconds(), at("startTime"));
  EXPECT_EQ(n.state.endLine, at("endLine"));
  EXPECT_EQ(n.state.endTime.Microseconds(), at("endTime"));
  EXPECT_EQ(n.state.distributionStart.Microseconds(), at("distributionStart"));
}

// Every call of the deleted-message notification since the last Reset.
struct Notified {
  static std::vector<std::pair<unsigned long, const Site*>>& Calls() {
    static std::vector<std::pair<unsigned long, const Site*>> calls;
    return calls;
  }
  static void Record(unsigned long id, const Site& site) { Calls().emplace_back(id, &site); }
  static std::vector<unsigned long> Keys() {
    std::vector<unsigned long> keys;
    for (const auto& call : Calls()) keys.push_back(call.first);
    return keys;
  }
  static void Reset() { Calls().clear(); }
};

// The fixture of notation tests: the content store's, with a site whose message files
// need no content until a test gives them some.
class NotationFixture : public test_support::ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    Notified::Reset();
    site = MakeSite("notations");
    ASSERT_NE(site, nullptr);
  }
  void TearDown() override {
    ContentStoreTest::TearDown();
    Notified::Reset();
  }
  // A message file of the site named `name` (its content file need not exist).
  MessageFile* AddFile(const std::string& name) {
    return site->AddMessageFile(FileLocation((SiteFolder(site) + "/" + name).c_str()));
  }
  static std::string NotationPath(MessageFile* file) { return file->GetNotationFileLocation().FullPathName(); }
  std::string DeletedPath() const { return StoragePath::GetSiteDeletedStoreLocation(site->name).FullPathName(); }

  Site* site = nullptr;
};

}  // namespace notation_test
