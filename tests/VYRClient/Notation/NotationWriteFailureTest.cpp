// Notations whose write-back fails: each case runs in a forked child whose files may not
// grow past the dirty record's offset (RLIMIT_FSIZE, SIGXFSZ ignored, so the write fails
// with EFBIG) and reports through its exit status. The child traces to a file of its own.
// This program starts no thread, so forking it is safe.
#include "VYRClient/Notation/NotationCache.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Universe/Configuration/RegistryEmulation.h"
#include "Platform/Universe/Files/FileErrors.h"
#include "VYRClient/AdviceList/MessageLocation.h"
#include "VYRClient/Log/EMsg.h"
#include "tests/TestSupport/WholeFiles.h"
#include "tests/VYRClient/Notation/NotationRecords.h"

namespace {

using notation_test::Record;

constexpr uint32_t cCapacity = 208;
constexpr unsigned long cDirty = 200;  // the dirty entry: its record starts at byte 16000
constexpr rlim_t cLimit = cDirty * NotationBuffer::cBytes;
const Instant cAnalyzed(1700000000000000);

int Threads() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

class NotationWriteFailureTest : public notation_test::NotationFixture {
protected:
  // 209 messages indexed, every notation written; entry cDirty changed and released
  // first, then the 207 others up to entry 207, so the cache is full and entry cDirty is
  // its oldest free entry.
  void SetUp() override {
    NotationFixture::SetUp();
    file = AddContentFile(site, "bench 104", "content.adv");
    ASSERT_TRUE(AdviceList::TheAdviceList().NewAdviceFile(*file, 0));
    ASSERT_EQ(AdviceList::TheAdviceList().Count(), cCapacity + 1);
    NotationCache::TheNotationCache().ReleaseAll();
    {
      NotationReference reference(Entry(cDirty));
      reference.Set()->SetDateAnalyzed(cAnalyzed);
    }
    for (unsigned long i = 0; i < cCapacity; ++i)
      if (i != cDirty) NotationReference touched(Entry(i));
    ASSERT_EQ(NotationCache::TheNotationCache().Count(), cCapacity);
    ASSERT_EQ(StoredAnalyzed(cDirty), 0);
  }

  static MessageLocation& Entry(unsigned long i) { return AdviceList::TheAdviceList()[i]; }
  static bool Cached(unsigned long i) { return Entry(i).cachedNotation != nullptr; }
  int64_t StoredAnalyzed(unsigned long i) {
    std::vector<Record> records = notation_test::ReadRecords(NotationPath(file));
    return i < records.size() ? records[i]["dateAnalyzed"] : -1;
  }
  std::string Trace() const { return test_support::ReadWholeFile(scratch / "trace.log"); }

  // Runs check in a child that traces to trace.log and whose files may not grow past
  // cLimit (the soft limit only, so it can be raised again); the child's exit status, or
  // -1 when it did not exit.
  int InChild(const std::function<int()>& check) {
    if (Threads() != 1) {
      ADD_FAILURE() << "this process runs threads: it may not fork";
      return -1;
    }
    const std::string settings = scratch / "VYRClient.config";
    const std::string key = "[Software\\Vantir\\MarvenClient\\Settings\\Client\\";
    if (!test_support::WriteWholeFile(settings, key + "_VYRClient_EMsg_Detail]\nvalue = 10\n" + key +
                                                    "_VYRClient_EMsg_File]\nvalue = " + (scratch / "trace.log") + "\n"))
      return -1;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      setenv(cConfigPathVariable, settings.c_str(), 1);
      ReparseConfigFile();
      EMsg::SetLogDetail();
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = cLimit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
      int status;
      try {
        status = check();
      } catch (...) {
        status = 101;
      }
      _exit(status);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  static void RaiseLimit() {
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
  }

  std::string TracedFailure(unsigned long i) const {
    return "Could not write back the notation of message " + std::to_string(Entry(i).id);
  }

  MessageFile* file = nullptr;
};

TEST_F(NotationWriteFailureTest, AFailedWriteInAnEvictionReachesTheCallerAndTheEntryStaysDirty) {
  EXPECT_EQ(InChild([] {
              try {
                NotationReference reference(Entry(cCapacity));
                return 1;
              } catch (const FileIOError&) {
              }
              NotationCache& cache = NotationCache::TheNotationCache();
              if (!Cached(cDirty) || !Entry(cDirty).cachedNotation->dirty) return 2;
              if (cache.Count() != cCapacity || Cached(cCapacity)) return 3;
              if (cache.freeTail != Entry(cDirty).cachedNotation) return 4;
              // Once the file may grow, the same reference writes it and takes its place.
              RaiseLimit();
              { NotationReference reference(Entry(cCapacity)); }
              if (Cached(cDirty) || !Cached(cCapacity) || cache.Count() != cCapacity) return 5;
              return 0;
            }),
            0);
  EXPECT_EQ(StoredAnalyzed(cDirty), cAnalyzed.Microseconds() / 1000000);
}

// Shut-down paths write back what they can: a failure is traced and the notation dropped.
TEST_F(NotationWriteFailureTest, AtShutDownAFailedWriteIsTracedAndTheRestGoesOn) {
  struct Case {
    const char* name;
    void (*shutDown)(MessageFile* file);
    const char* traced;  // after the message key
    bool entriesGone;    // with their cached notations
    bool fileGone;       // with its notation file, whose notations are not written back
  };
  const Case cases[] = {
      {"the cache destroyed", [](MessageFile*) { NotationCache::DestroyTheNotationCache(); }, "", false, false},
      {"the entries destroyed", [](MessageFile*) { AdviceList::ReleaseAll(); }, " before it was dropped", true, false},
      {"the message file deleted", [](MessageFile* file) { file->site->DeleteMessageFile(file); }, "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((scratch / "trace.log").c_str());
    const std::string traced =
        c.fileGone ? "Could not write back the notations of " + std::string(file->Location().FullPathName())
                   : TracedFailure(cDirty) + c.traced;
    MessageFile* const f = file;
    EXPECT_EQ(InChild([&c, f] {
                c.shutDown(f);
                AdviceList& list = AdviceList::TheAdviceList();
                if (!c.entriesGone) return NotationCache::Existing() || Cached(cDirty) ? 1 : 0;
                // No entry may point at a file that is gone.
                if (list.Count() != 0) return 2;
                NotationCache* cache = NotationCache::Existing();
                return cache && cache->Count() != 0 ? 3 : 0;
              }),
              0);
    EXPECT_NE(Trace().find(traced), std::string::npos) << Trace();
    if (c.fileGone)
      EXPECT_NE(access(NotationPath(file).c_str(), F_OK), 0) << "the notation file stays";
    else
      EXPECT_EQ(StoredAnalyzed(cDirty), 0);
  }
}

}  // namespace
