// Action messages: the layout that makes a message an action (LocateActionParts over
// content files made by make_content_file.py), the action part's header as the start
// logic reads it (clauses evaluated by the stand-in engine, reading stopped after a
// false one), and the decoding of action parameters.
#include "VYRClient/Actions/ActionMessage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "DownloadManager/DownloadList.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/EvaluationFixture.h"

namespace {

// Follows an action message from its bytes to its decoded parameters. The builders compose
// messages with CRLF line ends; MakeFile packs them into one content file on an action site and
// notes where each message lies, so that the ranges LocateActionParts returns can be turned back
// into text and compared. The header tests need no content file: Feed pushes bytes through a
// LineMaker and a MessageMaker into an ActionFieldReceiver, which fills a parameter table and a
// download list. The last two tests use the parameter table directly.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A multipart/related message: a description part (when given) and the further parts.
std::string Related(const std::string& subject, const std::vector<std::string>& parts) {
  std::string text = Lines({"Subject: " + subject, "Content-Type: multipart/related; boundary=\"rel\"", ""});
  // In MIME the line break before a boundary belongs to the boundary. The break added here
  // therefore leaves each part's own final CRLF in its body, which is why the tests expect
  // "Text\r\n".
  for (const std::string& p : parts) text += "--rel\r\n" + p + "\r\n";
  return text + "--rel--\r\n";
}
// The body is appended as it is, so the caller supplies its line ends. The empty last header entry
// becomes the blank line that ends the header.
std::string Description(const std::string& body, const std::string& subject = "") {
  std::vector<std::string> header = {"Content-Type: text/plain"};
  if (!subject.empty()) header.push_back("Subject: " + subject);
  header.push_back("");
  return Lines(header) + body;
}
// The part carries two headers: the MIME header, then in its body the action's own fields, closed
// by a second empty line before the script. The fields must end in CRLF, or that empty line is
// lost.
std::string ActionPart(const std::string& fields, const std::string& script = "continue if {true}\r\n") {
  return "Content-Type: application/x-Vantir-TeskClient-Action\r\n\r\n" + fields + "\r\n" + script;
}

class ActionMessageTest : public client_test::EvaluationFixture {
protected:
  // Feeds the header bytes chunk by chunk as the start logic does, stopping as soon as
  // the receiver wants no more.
  void Feed(ActionFieldReceiver& receiver, const std::string& part, size_t chunk = 7) {
    // Receivers are chained back to front: bytes enter at the LineMaker and reach the field
    // receiver last.
    MessageMaker maker(receiver);
    LineMaker lines(maker);
    lines.Start();
    size_t done = 0;
    // MoreWanted is asked only between chunks, so the chunk in which reading stops is still handed
    // over whole. The receiver itself has to ignore the rest of it.
    for (; done < part.size() && receiver.MoreWanted(); done += chunk)
      lines.Receive(ConstData(part.data() + done, std::min(chunk, part.size() - done)));
    // The count moves in whole chunks and may pass the size: 10 bytes in chunks of 7 end at 14.
    // The end is not signalled when reading stopped with bytes left over.
    if (done >= part.size()) lines.ReceiveEnd();
  }

  // The action messages as the digest parts of one content file on an action site.
  void MakeFile(const std::vector<std::string>& messages) {
    // Results go into members because gtest's ASSERT macros need a function that returns void.
    site = MakeSite("actionsite", true);
    ASSERT_NE(site, nullptr);
    std::string arguments;
    for (size_t i = 0; i < messages.size(); ++i) {
      const std::string path = scratch / ("message" + std::to_string(i));
      ASSERT_TRUE(test_support::WriteWholeFile(path, messages[i]));
      arguments += " " + peer_process::ShellQuote(path);
    }
    const std::string content = std::string(site->siteFolder.FullPathName()) + "/actions.adv";
    // One shell command does both steps: the script writes the content file, and only if that
    // succeeds does the inline program read the JSON beside it and print start, bodyStart and end
    // for each leaf.
    const std::string made = peer_process::RunCapture(std::string(VYR_PYTHON) + " " +
                                                      peer_process::ShellQuote(test_support::ContentScript()) +
                                                      " messages " + peer_process::ShellQuote(content) + arguments +
                                                      " && " + VYR_PYTHON + " -c " + peer_process::ShellQuote(R"(
import json, sys
for m in json.load(open(sys.argv[1]))['messages']:
    if m['leaf']: print(m['start'], m['bodyStart'], m['end'])
)") + " " + peer_process::ShellQuote(content + ".json"));
    std::istringstream in(made);
    unsigned long start, bodyStart, end;
    while (in >> start >> bodyStart >> end) leaves.push_back({start, end});
    // Each message must give exactly one leaf, since the caller pairs leaf i with message i.
    ASSERT_EQ(leaves.size(), messages.size());
    MessageFile* file = site->AddMessageFile(FileLocation(content.c_str()));
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    contentBytes = test_support::ReadWholeFile(content);
  }
  // Looks an entry up by its start offset in the content file. The result points at the list's own
  // entry and is null when no leaf starts there.
  const MessageLocation* LeafAt(unsigned long start) {
    AdviceList& list = AdviceList::TheAdviceList();
    for (unsigned long i = 0; i < list.Count(); ++i)
      if (list[i].flags.Leaf() && list[i].range.start == start) return &list[i];
    return nullptr;
  }
  // The end is exclusive: a range from 10 to 16 gives the six bytes 10 to 15. It works only after
  // MakeFile has filled contentBytes.
  std::string Bytes(const Range<unsigned long>& range) const {
    return contentBytes.substr(range.start, range.end - range.start);
  }

  Site* site = nullptr;
  std::vector<Range<unsigned long>> leaves;
  std::string contentBytes;
};

TEST_F(ActionMessageTest, FindsTheActionPartAndTheDescriptionOfARelatedMessage) {
  // The last three strings are compared only when action is true.
  struct Case {
    const char* what;
    std::string message;
    bool action;
    std::string description, subject, actionBody;
  };
  const std::string actionPart = ActionPart("Activate-When: true\r\n");
  // The expected action body is the part after its first empty line: the action fields, their
  // empty line and the script. A second action part, a shell part alone, a part of unknown type,
  // or a message that is not multipart makes the location fail.
  const Case cases[] = {
      {"description with its own subject",
       Related("Outer", {Description("Shown to the user\r\n", "Own subject"), actionPart}), true,
       "Shown to the user\r\n", "Own subject", actionPart.substr(actionPart.find("\r\n\r\n") + 4)},
      {"description without a subject takes the message's",
       Related("Outer subject", {Description("Text\r\n"), actionPart}), true, "Text\r\n", "Outer subject",
       actionPart.substr(actionPart.find("\r\n\r\n") + 4)},
      {"two action parts", Related("Two", {Description("Text\r\n"), actionPart, actionPart}), false, "", "", ""},
      {"a shell part and no action part",
       Related("Shell", {Description("Text\r\n"), "Content-Type: application/x-Sorvel-Windows-Shell\r\n\r\nx\r\n"}),
       false, "", "", ""},
      {"a plain message", Lines({"Subject: plain", ""}) + "body\r\n", false, "", "", ""},
      {"a related message with a part of an unknown type",
       Related("Odd", {Description("Text\r\n"), "Content-Type: image/png\r\n\r\nx\r\n"}), false, "", "", ""},
  };
  std::vector<std::string> messages;
  for (const Case& c : cases) messages.push_back(c.message);
  MakeFile(messages);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const MessageLocation* location = LeafAt(leaves[i].start);
    ASSERT_NE(location, nullptr);
    Range<unsigned long> action, description;
    Stringy subject;
    ASSERT_EQ(LocateActionParts(*location, action, description, subject), c.action);
    if (!c.action) {
      // On failure the action range must read as empty; the description and the subject are not
      // looked at.
      EXPECT_EQ(action, Range<unsigned long>(0, 0));
      continue;
    }
    EXPECT_EQ(Bytes(description), c.description);
    EXPECT_EQ(std::string(subject.GetText()), c.subject);
    EXPECT_EQ(Bytes(action), c.actionBody);
  }
}

TEST_F(ActionMessageTest, StopsReadingAfterAFalseClause) {
  struct Case {
    const char* what;
    std::string header;
    uint8_t clauses;
    bool activationFalse;
    std::string siteContext;
    unsigned long parameters;
  };
  std::string many;
  // One clause more than the count reaches, to show that it stops at 200 while later fields are
  // still read.
  for (int i = 0; i < 201; ++i) many += "Activate-When: true\r\n";
  // In the first case the clauses count 1, then 2 at the false one, and reading stops there:
  // parameter a is stored, while the context and parameter b after it are not. In the second case
  // the site context stands before the false clause and is kept. In the last case the field occurs
  // twice and the later value wins.
  const Case cases[] = {
      {"second of three false",
       "Activate-When: true\r\nAction-Parameter: \"a\"=\"1\"\r\nActivate-When: false\r\nActivate-When: true\r\n"
       "Site-Context: http://x/\r\nAction-Parameter: \"b\"=\"2\"\r\n",
       2, true, "", 1},
      {"false after the context fields",
       "Site-Context: http://x/\r\nSorvel-Context: 12\r\nActivate-When: false\r\nSorvel-Context: 13\r\n", 1, true,
       "http://x/", 0},
      {"201 true clauses count 200", many + "Site-Context: http://y/\r\n", 200, false, "http://y/", 0},
      {"no clause", "Site-Context: a\r\nSite-Context: b\r\n", 0, false, "b", 0},
  };
  // Small chunks, and one chunk that holds the fields after a false clause as well.
  for (const Case& c : cases)
    for (size_t chunk : {size_t(7), size_t(1) << 16}) {
      // The 201 clauses take 4221 bytes, so a chunk of 65536 bytes holds even the longest header
      // whole.
      SCOPED_TRACE(std::string(c.what) + ", chunks of " + std::to_string(chunk));
      ActionParameterTable parameters;
      DownloadList downloads;
      ActionFieldReceiver receiver(parameters, downloads);
      Feed(receiver, c.header + "\r\nscript line\r\n", chunk);
      EXPECT_EQ(receiver.ClauseCount(), c.clauses);
      EXPECT_EQ(receiver.ActivationFalse(), c.activationFalse);
      // Reading ends either at a false clause or at the empty line, so the script line is not
      // wanted in any case.
      EXPECT_FALSE(receiver.MoreWanted());
      EXPECT_EQ(
          std::string(reinterpret_cast<const char*>(receiver.SiteContext().Start()), receiver.SiteContext().Length()),
          c.siteContext);
      EXPECT_EQ(parameters.Count(), c.parameters);
      if (!c.activationFalse) {
        // Two Site-Context lines of 17 bytes make a header of 34, so the body starts at 36. The
        // offset does not depend on the chunk size.
        EXPECT_EQ(receiver.BodyOffset(), c.header.size() + 2);  // after the empty line
      }
    }
}

TEST_F(ActionMessageTest, ReadsTheFieldsOfTheActionPart) {
  ActionParameterTable parameters;
  DownloadList downloads;
  ActionFieldReceiver receiver(parameters, downloads);
  const std::string longValue(2000, 'u');
  // The empty entry ends the header, so the last line is already the script.
  Feed(receiver,
       Lines({"Content-Type: application/x-sh", "Action-Requires-Downloads: 1", "Action-UI-1: 1,0,1,More text",
              "Action-Distribution-Period: 15", "Action-Download-Prefetch: http://127.0.0.1/a.bin",
              "Action-Download-Prefetch: other", "Site-Context: " + longValue, "X-Other: ignored", "", "#!/bin/sh"}));
  EXPECT_EQ(receiver.ContentType(), MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-sh")));
  EXPECT_EQ(receiver.RequiresDownloads(), ConstData("1"));
  EXPECT_EQ(receiver.ActionUI(), ConstData("1,0,1,More text"));
  EXPECT_EQ(receiver.DistributionPeriod(), ConstData("15"));
  EXPECT_EQ(receiver.SiteContext().Length(), ActionFieldReceiver::cLongFieldBytes);  // cut at its buffer
  // Both prefetch fields are counted, though only one holds a URL.
  EXPECT_EQ(downloads.GetCount(), 2u);

  ActionParameterTable none;
  ActionFieldReceiver plain(none, downloads);
  Feed(plain, "Sorvel-Context: 5\r\n\r\nbody\r\n");
  EXPECT_EQ(plain.ContentType(), MIMEType::cTextPlain);  // without a field: not runnable
}

TEST(ActionParameterTable, DecodesParametersAndDropsMalformedOnes) {
  struct Case {
    const char* text;
    const char* name;
    bool added;
    std::string value;
  };
  // %20 gives a blank, and %4a and %4A both give J. A percent sign takes the next two characters
  // even when they are not hex digits and then gives a zero byte: "100% sure" loses the blank and
  // the s and becomes 100, zero, ure. With fewer than two characters left, as in "ab%2", the whole
  // parameter is dropped. Blanks and tabs may stand around the equals sign, but both name and
  // value need their quotes, and the name may not be empty.
  const Case cases[] = {
      {"\"blank\"=\"a%20b\"", "blank", true, "a b"},
      {"\"spaced\" \t= \t\"v\"", "spaced", true, "v"},
      {"\"hex\"=\"%4a%4A%zz\"", "hex", true, std::string("JJ") + '\0'},
      {"\"short\"=\"ab%2\"", "short", false, ""},
      {"\"open\"=\"no closing quote", "open", false, ""},
      {"\"\"=\"empty name\"", "", false, ""},
      {"name=\"unquoted\"", "name", false, ""},
      {"\"nosign\" \"v\"", "nosign", false, ""},
      {"\"plain\"=\"100% sure\"", "plain", true, std::string("100") + char(0x0) + "ure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ActionParameterTable table;
    table.Add(ConstData(c.text));
    ConstData value;
    ASSERT_EQ(table.Find(ConstData(c.name), value), c.added);
    // The count also rules out that a malformed parameter was stored under some other name.
    ASSERT_EQ(table.Count(), c.added ? 1u : 0u);
    if (c.added) {
      // Built with the length, because a value may hold a zero byte.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.Start()), value.Length()), c.value);
    }
  }
}

TEST(ActionParameterTable, FindsTheFirstEntryOfExactlyTheName) {
  ActionParameterTable table;
  // Placed first so that a search by prefix would return "long" for path.
  table.Add(ConstData("\"pathname\"=\"long\""));
  table.Add(ConstData("\"path\"=\"first\""));
  table.Add(ConstData("\"path\"=\"second\""));
  ConstData value;
  ASSERT_TRUE(table.Find(ConstData("path"), value));
  EXPECT_EQ(value, ConstData("first"));
  EXPECT_FALSE(table.Find(ConstData("Path"), value));
  EXPECT_FALSE(table.Find(ConstData("pat"), value));
}

}  // namespace
