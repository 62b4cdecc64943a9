// The site server of the gathering tests (tests/Platform/Gather/gather_server.py) as a
// child process on 127.0.0.1 over a fresh scratch root, the publisher of its sites
// (make_gather_site.py) with a reading of what it reports, and the fixture of gather
// tests: a content store whose sites gather from that server and keep the file-list
// fixtures' masthead as their stored "Masthead". Children are started with posix_spawn,
// so a test process that already runs threads may start them. A test program that
// includes this is given the file-list fixtures folder as VYR_FILELISTS_DIR.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/OpenSSL/X509RevocationStore.h"
#include "Site/Site.h"
#include "tests/TestSupport/ContentStore.h"
#include "tests/TestSupport/ScratchFolder.h"
#include "tests/TestSupport/SpawnedChild.h"
#include "tests/TestSupport/WholeFiles.h"

namespace test_support {

inline std::string GatherScript(const std::string& name) {
  return std::string(VYR_SOURCE_DIR) + "/tests/Platform/Gather/" + name;
}
// A file of the file-list fixtures (owner.pem, registrar.key, masthead.mh...).
inline std::string FileListFixture(const std::string& name) { return std::string(VYR_FILELISTS_DIR) + "/" + name; }

// The text as a JSON string, quotes included.
inline std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A JSON value as the publisher writes them: objects keep their members in order, each
// member's name in `key`; strings (\u escapes become UTF-8) and numbers keep their text.
struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  std::string key, text;
  std::vector<JsonValue> items;

  const JsonValue* Find(const std::string& name) const {
    for (const JsonValue& item : items)
      if (item.key == name) return &item;
    return nullptr;
  }
  // The member's text, or empty when there is none.
  std::string Text(const std::string& name) const {
    const JsonValue* member = Find(name);
    return member ? member->text : "";
  }
};

class JsonReader {
public:
  explicit JsonReader(const std::string& text) : text(text) {}
  // False (and a partial value) when the text is not one JSON value.
  bool Read(JsonValue& value) {
    bool good = Value(value);
    Blanks();
    return good && at == text.size();
  }

private:
  void Blanks() {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  }
  bool Take(char c) {
    Blanks();
    if (at < text.size() && text[at] == c) return ++at, true;
    return false;
  }
  bool Word(const char* word) {
    size_t length = std::strlen(word);
    if (text.compare(at, length, word) != 0) return false;
    at += length;
    return true;
  }
  static void Utf8(unsigned code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at < text.size() && text[at] != '"') {
      char c = text[at++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at >= text.size()) return false;
      char e = text[at++];
      if (e == 'u') {
        if (at + 4 > text.size()) return false;
        Utf8(static_cast<unsigned>(std::strtoul(text.substr(at, 4).c_str(), nullptr, 16)), out);
        at += 4;
      } else {
        const char* from = "bfnrt";
        const char* to = "\b\f\n\r\t";
        const char* found = std::strchr(from, e);
        out += found ? to[found - from] : e;
      }
    }
    return Take('"');
  }
  bool Value(JsonValue& value) {
    Blanks();
    if (at >= text.size()) return false;
    char c = text[at];
    if (c == '{') {
      value.kind = JsonValue::Object;
      ++at;
      if (Take('}')) return true;
      do {
        JsonValue member;
        if (!String(member.key) || !Take(':') || !Value(member)) return false;
        value.items.push_back(member);
      } while (Take(','));
      return Take('}');
    }
    if (c == '[') {
      value.kind = JsonValue::Array;
      ++at;
      if (Take(']')) return true;
      do {
        value.items.emplace_back();
        if (!Value(value.items.back())) return false;
      } while (Take(','));
      return Take(']');
    }
    if (c == '"') {
      value.kind = JsonValue::String;
      return String(value.text);
    }
    if (Word("null")) return true;
    if (Word("true") || Word("false")) {
      value.kind = JsonValue::Bool;
      value.text = text[at - 1] == 'e' && text[at - 2] == 'u' ? "true" : "false";
      return true;
    }
    value.kind = JsonValue::Number;
    while (at < text.size() && std::strchr("+-.eE0123456789", text[at])) value.text += text[at++];
    return !value.text.empty();
  }

  const std::string& text;
  size_t at = 0;
};

// What the publisher reports of one file: the bytes it published.
struct PublishedFile {
  std::string path;  // the file under the server root
  std::string sha1;  // lower-case hex
  unsigned long size = 0;
  std::string modified;  // the RFC 822 text of the list
};

struct PublishedSite {
  std::string listURL, gatherURL;
  std::string fullURL, diffURL;  // empty when not made
  unsigned long fullSize = 0;
  std::vector<std::pair<std::string, PublishedFile>> files;  // in scenario order

  const PublishedFile* File(const std::string& name) const {
    for (const auto& file : files)
      if (file.first == name) return &file.second;
    return nullptr;
  }
};

// Reads the publisher's result; fails the test when it cannot.
inline PublishedSite ReadPublishedSite(const std::string& result) {
  PublishedSite site;
  JsonValue value;
  if (!JsonReader(result).Read(value) || value.kind != JsonValue::Object) {
    ADD_FAILURE() << "not a publisher result: " << result;
    return site;
  }
  site.listURL = value.Text("list_url");
  site.gatherURL = value.Text("gather_url");
  site.fullURL = value.Text("full_url");
  site.diffURL = value.Text("diff_url");
  site.fullSize = std::strtoul(value.Text("full_size").c_str(), nullptr, 10);
  if (const JsonValue* files = value.Find("files")) {
    for (const JsonValue& file : files->items) {
      PublishedFile published{file.Text("path"), file.Text("sha1"),
                              std::strtoul(file.Text("size").c_str(), nullptr, 10), file.Text("modified")};
      site.files.emplace_back(file.key, published);
    }
  }
  return site;
}

// gather_server.py over Root(), logging into a folder beside it. The server ends when
// its standard input closes or when the object goes.
class GatherServer {
public:
  GatherServer() : root(scratch / "root"), logs(scratch / "log"), child(Arguments(root, logs), true) {
    // The folders are made before the child reads them: it opens them only per request.
    port = child.Started() ? std::atoi(child.ReadLine().c_str()) : 0;
    if (port <= 0) ADD_FAILURE() << "the gather server did not start";
  }
  GatherServer(const GatherServer&) = delete;
  GatherServer& operator=(const GatherServer&) = delete;

  int Port() const { return port; }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string URL(const std::string& path) const { return Base() + path; }
  const std::string& Root() const { return root; }

  // Replaces the control file at once (written beside it, then renamed over it), so a
  // request never reads half of it.
  void Control(const std::string& json) const {
    std::string staged = root + "/control.json.part";
    ASSERT_TRUE(WriteWholeFile(staged, json));
    ASSERT_EQ(std::rename(staged.c_str(), (root + "/control.json").c_str()), 0);
  }
  // The request line of every request so far, in arrival order.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(logs + "/requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The whole bytes of request n, counting from 1.
  std::string RequestBytes(size_t n) const { return ReadWholeFile(logs + "/" + std::to_string(n) + ".req"); }
  // Another file the server writes into its log folder (empty until it exists).
  std::string LogFile(const std::string& name) const { return ReadWholeFile(logs + "/" + name); }

  // Runs the publisher on the scenario (a JSON object) with "root", "base" and "keys"
  // set to this server and the file-list fixtures unless the scenario gives them; returns
  // its result text, failing the test when it does not finish cleanly.
  std::string Publish(const std::string& scenario) const {
    size_t open = scenario.find('{');
    if (open == std::string::npos) {
      ADD_FAILURE() << "a scenario is a JSON object: " << scenario;
      return "";
    }
    std::string rest = scenario.substr(open + 1);
    bool empty = rest.find_first_not_of(" \t\r\n") == rest.find('}');
    std::string whole = "{\"root\": " + JsonText(root) + ", \"base\": " + JsonText(Base()) +
                        ", \"keys\": " + JsonText(VYR_FILELISTS_DIR) + (empty ? "" : ", ") + rest;
    std::string file = scratch / ("scenario-" + std::to_string(++published) + ".json");
    std::string errors = file + ".errors";
    if (!WriteWholeFile(file, whole)) {
      ADD_FAILURE() << "cannot write " << file;
      return "";
    }
    SpawnedChild run({VYR_PYTHON, GatherScript("make_gather_site.py"), file}, false, errors);
    std::string result;
    int status = run.Finish(result);
    EXPECT_EQ(status, 0) << whole << "\n" << ReadWholeFile(errors);
    return result;
  }
  PublishedSite PublishSite(const std::string& scenario) const { return ReadPublishedSite(Publish(scenario)); }

private:
  static std::vector<std::string> Arguments(const std::string& root, const std::string& logs) {
    std::error_code ignored;
    std::filesystem::create_directories(root, ignored);
    std::filesystem::create_directories(logs, ignored);
    return {VYR_PYTHON, GatherScript("gather_server.py"), root, logs};
  }

  const ScratchFolder scratch;
  const std::string root, logs;
  SpawnedChild child;
  int port = 0;
  mutable unsigned published = 0;
};

// Content-store tests that gather from a GatherServer. The process's revocation store
// is emptied before and after each test, since a list carrying a CRL fills it.
class GatherSiteTest : public ContentStoreTest {
protected:
  void SetUp() override {
    ContentStoreTest::SetUp();
    ForgetRevocations();
  }
  void TearDown() override {
    ForgetRevocations();
    ContentStoreTest::TearDown();
  }
  static void ForgetRevocations() {
    ConstBuffer nothing;
    X509RevocationStore::The().Read(nothing);
  }

  // The fixtures' masthead, whose signers (owner under registrar) sign the lists.
  static std::string MastheadFile() { return FileListFixture("masthead.mh"); }
  // A new remote site gathering from the URL, its folders made and the fixtures'
  // masthead stored in its folder as "Masthead".
  Site* MakeGatherSite(const char* name, const std::string& gatherURL) {
    Site* site = Site::CreateSite(SiteType(), ::URL(ConstData(gatherURL.c_str())), name, "from");
    if (site == nullptr) {
      ADD_FAILURE() << "no site " << name;
      return nullptr;
    }
    std::error_code error;
    std::filesystem::copy_file(MastheadFile(), StoredMasthead(site), std::filesystem::copy_options::overwrite_existing,
                               error);
    EXPECT_FALSE(error) << error.message();
    return site;
  }
  // Publishes the scenario (its "site" defaults to the name) and makes the site that
  // gathers it.
  Site* PublishGatherSite(const char* name, const std::string& scenario, PublishedSite* published = nullptr) {
    std::string withSite = scenario;
    if (scenario.find("\"site\"") == std::string::npos) {
      size_t open = withSite.find('{');
      bool empty = withSite.find_first_not_of(" \t\r\n", open + 1) == withSite.find('}', open);
      withSite.insert(open + 1, "\"site\": " + JsonText(name) + (empty ? "" : ", "));
    }
    PublishedSite site = server.PublishSite(withSite);
    if (published) *published = site;
    return MakeGatherSite(name, site.gatherURL);
  }
  static std::string StoredMasthead(const Site* site) {
    return StoragePath::SiteMastheadLocation(site->siteFolder).FullPathName();
  }

  GatherServer server;
};

}  // namespace test_support
