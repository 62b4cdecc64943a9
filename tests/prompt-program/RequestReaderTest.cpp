// Reading the request, without any X display: the real program is run with the request
// on its standard input and nothing but the sanitizers' variables in its environment.
#include "tests/TestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Reading the output and waiting for the exit each get this much time.
constexpr auto cTimeout = std::chrono::seconds(30);

struct PromptRun {
  std::string output, errors;
  int status = -1;
};

// Runs the program once from request to exit. A timeout is recorded as a failure in the calling
// test, and what was collected is still returned.
PromptRun RunPrompt(const std::string& request, rlim_t addressSpaceLimit = 0) {
  ChildProcess::Options options;
  options.path = XVYRAGENTUI_PATH;
  options.argv = {"XVYRAgentUI"};
  options.environment = SanitizerEnvironment();
  options.addressSpaceLimit = addressSpaceLimit;
  ChildProcess child(options);
  child.Send(request);
  // The output is read to its end before the wait, so the child cannot stall on a full pipe while
  // the test waits for its exit.
  EXPECT_TRUE(child.ReadUntilEnd(cTimeout));
  EXPECT_TRUE(child.Wait(cTimeout));
  return {child.Output(), child.Errors(), child.ExitStatus()};
}

// Used to build an overlong command line: "ACTIONUI" and nine times ":CANCEL" make 8 + 63 = 71
// characters. The first 63 bytes hold seven whole options and then ":CANCE".
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The reply stands without its line feed, which the tests add when they compare; it is null where
// no reply is expected.
struct RequestCase {
  const char* name;
  std::string request;
  const char* reply;
};

// GoogleTest calls this to show a parameter in its messages. It is found through the type's
// namespace, so it must stay in the same one as RequestCase.
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

// The counts are the bytes of the text, and the next header may follow the last byte directly.
// Both strings must be defined above the table, which is built from them in order of definition.
const std::string cTitleBlock = "TITLE:3\nabc", cMessageBlock = "MESSAGE:2\nhi";

// Each request is sound up to the one defect its row names, so the reply shows at which stage
// reading stopped. The count 4294967299 is 2^32 + 3: cut to 32 bits it would be 3, match "abc" and
// pass as valid. In HeaderInsideTheTitleBytes the 11 bytes of "MESSAGE:99" and its line feed are
// used up as the title, so no message header is left.
const RequestCase cMalformedRequests[] = {
    {"EmptyInput", "", "Error: Bad command"},
    {"OnlyLinesTooShortToCount", "\n\r\nX\n \t \n", "Error: Bad command"},
    {"UnknownWord", "REBOOT\n", "Error: Bad command"},
    {"WordInLowerCase", "restart\n", "Error: Bad command"},
    {"CountWithoutColon", "RESTART30\n", "Error: Bad command"},
    {"CountNotANumber", "RESTART:x\n", "Error: Bad command"},
    {"ColonWithoutCount", "SHUTDOWN:\n", "Error: Bad command"},
    {"NegativeCount", "SHUTDOWN:-5\n", "Error: Bad command"},
    {"BlankBeforeTheSuffix", "RESTART :5\n", "Error: Bad command"},
    {"UnknownActionOption", "ACTIONUI:FOO\n", "Error: Bad command"},
    {"ActionOptionWithTrailingText", "ACTIONUI:PREVIEWX\n", "Error: Bad command"},
    // The line is read in 63-byte pieces, and the first one ends inside ":CANCEL".
    {"CommandLineBeyond63Bytes", "ACTIONUI" + Repeat(":CANCEL", 9) + "\n", "Error: Bad command"},
    {"NoTitleHeader", "ACTIONUI\n", "Error: Bad title"},
    {"TitleCountZero", "ACTIONUI\nTITLE:0\n", "Error: Bad title"},
    {"TitleCountNegative", "ACTIONUI\nTITLE:-3\nabc", "Error: Bad title"},
    {"TitleCountNotANumber", "ACTIONUI\nTITLE:abc\n", "Error: Bad title"},
    {"TitleCountBeyond32Bits", "ACTIONUI\nTITLE:4294967299\nabc", "Error: Bad title"},
    {"TitleHeaderInLowerCase", "ACTIONUI\ntitle:3\nabc", "Error: Bad title"},
    {"MessageHeaderFirst", "ACTIONUI\n" + cMessageBlock, "Error: Bad title"},
    {"TitleShorterThanAnnounced", "ACTIONUI\nTITLE:5\nabc", "Error: failed reading title"},
    {"TitleFarShorterThanAnnounced", "ACTIONUI\nTITLE:100000000\nabc", "Error: failed reading title"},
    {"NoMessageHeader", "ACTIONUI\n" + cTitleBlock, "Error: Bad message"},
    // The announced bytes are taken as the title even when they look like a header.
    {"HeaderInsideTheTitleBytes", "ACTIONUI\nTITLE:11\nMESSAGE:99\n", "Error: Bad message"},
    {"MessageCountZero", "ACTIONUI\n" + cTitleBlock + "MESSAGE:0\n", "Error: Bad message"},
    {"MessageShorterThanAnnounced", "ACTIONUI\n" + cTitleBlock + "MESSAGE:4\nab", "Error: failed reading message"},
    {"PreviewAllowedButNoPreviewHeader", "ACTIONUI:PREVIEW\n" + cTitleBlock + cMessageBlock, "Error: Bad preview"},
    {"SecondMessageInsteadOfPreview", "ACTIONUI:CANCEL:PREVIEW\n" + cTitleBlock + cMessageBlock + "MESSAGE:1\nx",
     "Error: Bad preview"},
    {"PreviewCountZero", "ACTIONUI:PREVIEW\n" + cTitleBlock + cMessageBlock + "ACTIONPREVIEW:0\n",
     "Error: Bad preview"},
    {"PreviewShorterThanAnnounced", "ACTIONUI:PREVIEW\n" + cTitleBlock + cMessageBlock + "ACTIONPREVIEW:9\nshort",
     "Error: failed reading preview"},
};

// Makes every row a test of its own, so one failure does not hide the others.
class MalformedRequestTest : public ::testing::TestWithParam<RequestCase> {};

}  // namespace

// Every malformed request is answered with its error line and status 255.
TEST_P(MalformedRequestTest, AnswersWithItsErrorLine) {
  const RequestCase& c = GetParam();
  PromptRun run = RunPrompt(c.request);
  // Compares the whole output, so nothing may come before or after the error line.
  EXPECT_EQ(run.output, std::string(c.reply) + "\n");
  EXPECT_EQ(run.status, 255);
  // Empty errors also show that the request was refused before the display was tried, which would
  // have left a message there.
  EXPECT_EQ(run.errors, "");
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(RequestReaderTest, MalformedRequestTest, ::testing::ValuesIn(cMalformedRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// Well-formed requests get as far as opening the display; without one the toolkit ends
// the program, with no reply line for the agent to misread.
TEST(RequestReaderTest, AcceptsWellFormedRequestsAndNeedsADisplayForThem) {
  // The blank before 12 is deliberate: a count may have one in front. "Action title" is exactly 12
  // bytes, so MESSAGE follows at once.
  const std::string blocks =
      "TITLE: 12\nAction title"
      "MESSAGE:1\nx";
  // These names appear only in traces and may contain blanks. In the row with line feeds, the
  // title is "a", a line feed and "b"; the next line feed is a short line skipped before the
  // header, and the message is four line feeds. In the last row a preview count of 0 would be
  // refused if it were read, so getting past it shows that the block is not looked at.
  const RequestCase cases[] = {
      {"restart without line feed", "RESTART", nullptr},
      {"restart with countdown", "RESTART:30\n", nullptr},
      {"countdown with trailing text", "SHUTDOWN:30 seconds\n", nullptr},
      {"countdown too long to hold", "SHUTDOWN:99999999999999999999\n", nullptr},
      {"short lines before the command", "\r\n\nSHUTDOWN\n", nullptr},
      {"command followed by blanks", "RESTART \t\n", nullptr},
      {"action options repeated in any order", "ACTIONUI:CANCEL:PREVIEW:CANCEL\n" + blocks + "ACTIONPREVIEW:2\nok",
       nullptr},
      {"action with line feeds in the texts", "ACTIONUI\nTITLE:3\na\nb\nMESSAGE:4\n\n\n\n\n", nullptr},
      {"short line before a header", "ACTIONUI\n\r\nTITLE:2\nhi\nMESSAGE:1\nx", nullptr},
      {"preview block ignored without the option", "ACTIONUI\n" + blocks + "ACTIONPREVIEW:0\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PromptRun run = RunPrompt(c.request);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.status, 0);
    // 255 is the status of a refused request, so another nonzero status together with the word
    // "display" shows that the request was accepted.
    EXPECT_NE(run.status, 255);
    EXPECT_NE(run.errors.find("display"), std::string::npos) << run.errors;
  }
}

// However large the announced block, a failed allocation is an error line, not a crash.
TEST(RequestReaderTest, ReportsABlockTooLargeForMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#else
  // 512 MiB, or 536870912 bytes, is well below the 2000000000 announced, so the allocation must
  // fail whatever memory the machine has.
  constexpr rlim_t cAddressSpaceLimit = 512u << 20;  // bytes
  // Still fits a signed 32-bit integer, whose maximum is 2147483647, so the count itself is
  // accepted. No block bytes follow it: the expected error arises before the program tries to read
  // them.
  const std::string huge = "2000000000\n";
  const std::string title = "TITLE:3\nabc", message = "MESSAGE:2\nhi";
  const RequestCase cases[] = {
      {"title", "ACTIONUI\nTITLE:" + huge, "Error: failed allocating title buffer"},
      {"message", "ACTIONUI\n" + title + "MESSAGE:" + huge, "Error: failed allocating message buffer"},
      {"preview", "ACTIONUI:PREVIEW\n" + title + message + "ACTIONPREVIEW:" + huge,
       "Error: failed allocating preview buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PromptRun run = RunPrompt(c.request, cAddressSpaceLimit);
    EXPECT_EQ(run.output, std::string(c.reply) + "\n");
    EXPECT_EQ(run.status, 255);
  }
#endif
}
