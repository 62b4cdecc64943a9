// Action messages as the tests of the agent's action steps write them: multipart/related
// with a description and an action part, put into one content file of an action site by
// make_content_file.py and read onto the advice list as new.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Message/MessageFile.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/PeerProcess.h"
#include "tests/TestSupport/WholeFiles.h"

namespace action_test {

struct ActionSpec {
  uint32_t id;
  std::string fields;  // header fields of the action part, each ending in CR LF
  std::string script;
};

// The context fields naming a site by its gather URL, content id 5.
inline std::string ContextOf(const std::string& gatherUrl) {
  return "Site-Context: " + gatherUrl + "\r\nSorvel-Context: 5\r\n";
}

inline std::string MessageOf(const ActionSpec& a) {
  const std::string id = std::to_string(a.id);
  return "Subject: Action " + id + "\r\nX-Sorvel-Id: " + id +
         "\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
         "--rel\r\nContent-Type: text/plain\r\n\r\nWhat action " +
         id +
         " does\r\n"
         "--rel\r\nContent-Type: application/x-Vantir-TeskClient-Action\r\n\r\n"
         "Content-Type: application/x-Sorvel-Windows-Shell\r\n" +
         a.fields + "\r\n" + a.script + "\r\n--rel--\r\n";
}

// Writes the messages as `name` in the site's folder (the scratch folder holds the
// single messages) and puts the file on the advice list; null on a failure.
inline MessageFile* AddActions(Site& site, const std::string& scratch, const std::string& name,
                               const std::vector<ActionSpec>& actions) {
  std::string arguments;
  for (const ActionSpec& a : actions) {
    const std::string path = scratch + "/message" + std::to_string(a.id);
    if (!test_support::WriteWholeFile(path, MessageOf(a))) return nullptr;
    arguments += " " + peer_process::ShellQuote(path);
  }
  const std::string content = std::string(site.siteFolder.FullPathName()) + "/" + name;
  if (std::system((std::string(VYR_PYTHON) + " " + peer_process::ShellQuote(test_support::ContentScript()) +
                   " messages " + peer_process::ShellQuote(content) + arguments + " >/dev/null")
                      .c_str()) != 0)
    return nullptr;
  std::remove((content + ".json").c_str());
  MessageFile* file = site.AddMessageFile(FileLocation(content.c_str()));
  if (file == nullptr || !AdviceList::TheAdviceList().NewAdviceFile(*file, 0)) return nullptr;
  return file;
}

// The advice-list index of the leaf with the id, or AdviceList::cNoIndex.
inline unsigned long IndexOf(uint32_t id) {
  AdviceList& list = AdviceList::TheAdviceList();
  for (unsigned long i = 0; i < list.Count(); ++i)
    if (list[i].flags.Leaf() && list[i].id == id) return i;
  return AdviceList::cNoIndex;
}

// The content file that make_content_file.py makes of the messages ({id, text}), as a
// JSON string for the gather server's scenario; ContentFileJson does so for action
// messages.
inline std::string MessagesFileJson(const std::string& scratch,
                                    const std::vector<std::pair<uint32_t, std::string>>& messages) {
  std::string arguments;
  for (const auto& [id, text] : messages) {
    const std::string path = scratch + "/published" + std::to_string(id);
    EXPECT_TRUE(test_support::WriteWholeFile(path, text));
    arguments += " " + peer_process::ShellQuote(path);
  }
  const std::string content = scratch + "/published.adv";
  EXPECT_EQ(std::system((std::string(VYR_PYTHON) + " " + peer_process::ShellQuote(test_support::ContentScript()) +
                         " messages " + peer_process::ShellQuote(content) + arguments + " >/dev/null")
                            .c_str()),
            0);
  std::string json = "\"";
  for (char c : test_support::ReadWholeFile(content)) {
    if (c == '\r')
      json += "\\r";
    else if (c == '\n')
      json += "\\n";
    else if (c == '"' || c == '\\')
      json += std::string("\\") + c;
    else
      json += c;
  }
  return json + "\"";
}
inline std::string ContentFileJson(const std::string& scratch, const std::vector<ActionSpec>& actions) {
  std::vector<std::pair<uint32_t, std::string>> messages;
  for (const ActionSpec& a : actions) messages.emplace_back(a.id, MessageOf(a));
  return MessagesFileJson(scratch, messages);
}

}  // namespace action_test
