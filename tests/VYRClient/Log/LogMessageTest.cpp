// The fixed site lines of the client log, read back from the day's file.
#include "VYRClient/Log/LogMessage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Site/Site.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/ClientFixture.h"

namespace {

using peer_process::RunPython;
using peer_process::SplitLines;

// Sites and the site map are static state that outlives a fixture object, so both are emptied
// before and after a test; a site left over from one test can't reach the next. The base fixture
// is set up first and torn down last, so its storage is there during both releases.
class LogMessageTest : public client_test::ClientFixture {
protected:
  void SetUp() override {
    client_test::ClientFixture::SetUp();
    Site::ReleaseAll();
    SiteMapHolder::ReleaseAll();
  }
  void TearDown() override {
    Site::ReleaseAll();
    SiteMapHolder::ReleaseAll();
    client_test::ClientFixture::TearDown();
  }
  // The lines of today's file, without their CR LF; headers lose their time.
  std::vector<std::string> LoggedLines() const {
    // The day is taken from Python after the entries are written, so a run that crosses midnight
    // in between looks for the next day's file.
    const std::string day =
        SplitLines(RunPython("import datetime\nprint(datetime.date.today().strftime('%Y%m%d'))\n"))[0];
    std::vector<std::string> lines;
    for (std::string line :
         SplitLines(test_support::ReadWholeFile(storage + "/__VYRData/__Global/Logs/" + day + ".log"))) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // "At 10:20:30 +0000 - alpha (x)" becomes " - alpha (x)". A header without " - " would make
      // substr throw std::out_of_range.
      if (line.rfind("At ", 0) == 0) line = line.substr(line.find(" - "));
      lines.push_back(line);
    }
    return lines;
  }
  static Site* MakeSite(const char* name, const char* url) {
    return Site::CreateSite(SiteType(), URL(ConstData(url)), name, "");
  }
};

TEST_F(LogMessageTest, WritesTheSiteLinesUnderTheirSite) {
  Site* alpha = MakeSite("alpha", "http://127.0.0.1/my%20site#frag");
  Site* beta = MakeSite("beta", "http://127.0.0.1/beta");
  ASSERT_NE(alpha, nullptr);
  ASSERT_NE(beta, nullptr);
  const URL file(ConstData("http://127.0.0.1/a/file#part"));
  // The site changes from alpha to beta and back, so seven calls must give three headers and seven
  // entry lines.
  LogMessage::SiteUnsubscribe(*alpha);
  LogMessage::SiteSubscribe(*alpha);
  LogMessage::SiteEmpty(*alpha);
  LogMessage::SuccessfullDownload(*alpha, file);
  LogMessage::UnsuccessfullDownload(*beta, file);
  // An empty URL is logged as <NULL>, without an error.
  LogMessage::SuccessfullDownload(*beta, URL());
  LogMessage::UnsuccessfullDownload(*alpha, URL());
  const std::vector<std::string> lines = LoggedLines();
  // Without two lines, begin() + 2 below would point past the end.
  ASSERT_GE(lines.size(), 2u);
  const std::vector<std::string> expected = {
      " - alpha (http://127.0.0.1/my site#frag)",
      "   Unsubscribed from SorvelSite and delete sorvels.",
      "   Successfully added SorvelSite.",
      "   SorvelSite currently contains no sorvel files.",
      "   Download 'http://127.0.0.1/a/file#part'",
      " - beta (http://127.0.0.1/beta)",
      "   Failed downloading 'http://127.0.0.1/a/file#part'",
      "   Download '<NULL>'",
      " - alpha (http://127.0.0.1/my site#frag)",
      "   Failed downloading '<NULL>'",
  };
  // After the date line and the empty line.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), expected);
}

}  // namespace
