/*
 * Checks that the remover passes on the first part of a split body and drops the later ones until
 * it is reset. It sits behind a splitter, and its recorded range gives the first part's offsets in
 * the whole body: 'content' starts at 4 after '--s' and its break, and ends at 11.
 */
#include "Platform/Universe/MIME/SignatureRemover.h"

#include <gtest/gtest.h>

#include "EventLog.h"
#include "Platform/Universe/MIME/MultipartSplitter.h"

namespace {

TEST(SignatureRemoverTest, LetsOnlyTheFirstPartThroughUntilReset) {
  const std::string body = "--s\ncontent\n--s\nsignature\n--s--\n";
  EventLog log;
  LineRecorder first(log);
  SignatureRemover remover(first);
  MultipartSplitter splitter(remover, "s");
  PushLines(splitter, body);
  EXPECT_EQ(log.Str(), "L{4 'content' }11");
  EXPECT_EQ(remover.firstStart, 4u);
  EXPECT_EQ(remover.firstEnd, 11u);

  PushLines(splitter, body);  // a second message without Reset: nothing passes
  EXPECT_EQ(log.Str(), "L{4 'content' }11");

  remover.Reset();
  PushLines(splitter, "pre\n--s\nnext\n--s\nsig\n");
  EXPECT_EQ(log.Str(), "L{4 'content' }11 L{8 'next' }12");
  EXPECT_EQ(remover.firstStart, 8u);
  EXPECT_EQ(remover.firstEnd, 12u);
}

}  // namespace
