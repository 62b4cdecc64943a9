// What the masthead tests share: the fixtures made by make_mastheads.sh, a guard receiver
// that counts what reaches it, and a driver that pushes an entity text through the
// masthead maker as the reader does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/GuardReceiver/GuardReceiverBase.h"
#include "Platform/Masthead/MastheadHeaderReceiver.h"
#include "Platform/Masthead/MastheadMaker.h"
#include "Platform/Masthead/MastheadPartLocator.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/OpenSSL/OpenSSLWrappers.h"
#include "Platform/Universe/OpenSSL/VantirCertificate.h"
#include "Platform/Universe/Receivers/LineMaker.h"
#include "tests/TestSupport/WholeFiles.h"

namespace masthead_fixtures {

inline std::string FixturePath(const std::string& name) { return std::string(VYR_MASTHEADS_DIR) + "/" + name; }

inline std::string ReadFixture(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(test_support::ReadWholeFile(FixturePath(name), bytes)) << name;
  return bytes;
}

inline AutoX509 FixtureCertificate(const std::string& name) {
  const std::string der = ReadFixture(name + ".der");
  return CreateX509(ConstData(der.data(), der.size()));
}

// Whether the fixtures hang from the built-in trust anchor; they do unless the build
// names an anchor of its own, whose key the fixture script cannot have.
inline bool FixturesChainToTheAnchor() {
  const std::string root = ReadFixture("root.der");
  return ConstData(root.data(), root.size()) == VantirCertificateDER();
}

#define SKIP_UNLESS_FIXTURES_CHAIN_TO_THE_ANCHOR()                                               \
  do {                                                                                           \
    if (!masthead_fixtures::FixturesChainToTheAnchor())                                          \
      GTEST_SKIP() << "the build's trust anchor is configured; the fixtures cannot chain to it"; \
  } while (0)

// Counts every call and byte that reaches it and keeps the clauses it was given; answers
// the verdict set in `answer`.
class CountingGuard : public GuardReceiverBase {
public:
  void Start() override {
    ++starts;
    clauses.emplace_back();
  }
  void Receive(ConstData data) override {
    bytes += data.Length();
    if (!clauses.empty()) clauses.back().append(reinterpret_cast<const char*>(data.Start()), data.Length());
  }
  void ReceiveEnd() override { ++ends; }
  void Reset() override {
    ++resets;
    clauses.clear();
  }
  void Test() override { ++tests; }
  bool Relevant() override { return answer; }

  // Whether any clause byte or any test reached the guard.
  bool Untouched() const { return starts == 0 && bytes == 0 && ends == 0 && tests == 0; }

  bool answer = true;
  int starts = 0;
  size_t bytes = 0;
  int ends = 0;
  int resets = 0;
  int tests = 0;
  std::vector<std::string> clauses;
};

// Pushes the entity text through a message maker into the masthead maker, the related
// parts into the locator, as ReadMasthead does with the signed content.
inline void ReadEntity(const std::string& text, MastheadHeaderReceiver& headers, MastheadPartSet& parts) {
  MastheadPartLocator locator;
  MessageMaker partMessages(locator(parts));
  MastheadMaker masthead;
  MessageMaker entity(masthead(headers, partMessages));
  LineMaker lines(entity);
  lines.Start();
  lines.Receive(ConstData(text.data(), text.size()));
  lines.ReceiveEnd();
}

inline void ReadEntity(const std::string& text, MastheadHeaderReceiver& headers) {
  MastheadPartSet parts;
  ReadEntity(text, headers, parts);
}

// A masthead entity with the given header lines (each ending in CR LF) and one
// description part.
inline std::string EntityWithHeaders(const std::string& headerLines) {
  return "Content-Type: multipart/related; type=\"Application/x-Sorvel-Site-Masthead\"; boundary=b\r\n" + headerLines +
         "\r\n--b\r\nContent-Type: text/plain\r\n\r\nDescription.\r\n--b--\r\n";
}

}  // namespace masthead_fixtures
