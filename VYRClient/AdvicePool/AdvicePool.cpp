/*
 * Builds the walk with the receivers, makers, buffer and offsets it works on, and passes calls on
 * to it. Evaluation enters through DoBackgroundAdviceEvaluation, which marks the walk as called by
 * idle for as long as ReadSome runs. Work that deletes sites or empties the caches stops the walk
 * first and restarts it through a guard object. At shut-down the walk must go before the parts it
 * refers to.
 */
#include "VYRClient/AdvicePool/AdvicePool.h"

#include <memory>
#include <string>

#include "Platform/Universe/Configuration/StoragePath.h"
#include "Platform/Universe/Files/AdviceFileTypes.h"
#include "Platform/Universe/Files/FileReader.h"
#include "Platform/Universe/Files/FileReadingPath.h"
#include "Platform/Universe/Files/FileWriter.h"
#include "Platform/Universe/Files/StagedFile.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListMaker.h"
#include "VYRClient/AdviceList/MergeAdvisoryReceiver.h"
#include "VYRClient/AdviceList/OldAdvisoryReceiver.h"
#include "VYRClient/AdvicePool/BackgroundAdviceEvaluation.h"
#include "VYRClient/AdvicePool/EasyBackgroundReceiver.h"
#include "VYRClient/Message/MessageCache.h"
#include "VYRClient/Notation/NotationCache.h"

namespace {
// Read from a content file at once, so that a pass makes a few large reads instead of
// one per piece; a multiple of the piece size, so the pieces stay as they were. Larger
// buffers gain little more and add to the idle agent's memory.
constexpr size_t cReadBufferBytes = 32 * BackgroundAdviceEvaluation::cPieceBytes;  // bytes
static_assert(cReadBufferBytes % BackgroundAdviceEvaluation::cPieceBytes == 0, "whole pieces per read");
constexpr const char* cLineEnd = "\r\n";
constexpr const char* cBoundaryLine = "--SorvelPoolBoundary";

// What the walk reads with and drives; made with the pool and gone with it.
struct PoolParts {
  // Members are built in declaration order, so the offsets are 0 before the periodic receiver is
  // given them, and each receiver exists before the maker that takes it.
  explicit PoolParts(AdviceList& list)
      : periodic(list, resumeOffset, lastEndOffset),
        periodicMaker(periodic),
        merge(list),
        mergeMaker(merge),
        reindex(list),
        reindexMaker(reindex) {}

  unsigned char buffer[cReadBufferBytes];
  unsigned long resumeOffset = 0;
  unsigned long lastEndOffset = 0;
  EasyBackgroundReceiver periodic;
  AdviceListMaker periodicMaker;
  MergeBackgroundReceiver merge;
  AdviceListMaker mergeMaker;
  OldAdvisoryReceiver reindex;
  AdviceListMaker reindexMaker;
};

AdvicePool* thePool = nullptr;
std::unique_ptr<PoolParts> parts;

// Undoes one StopIdle when it goes, also when the work in between failed.
class Restart {
public:
  explicit Restart(AdvicePool& pool) : pool(pool) {}
  ~Restart() { pool.StartIdle(); }
  Restart(const Restart&) = delete;
  Restart& operator=(const Restart&) = delete;

private:
  AdvicePool& pool;
};

void WriteText(FileWriter& writer, const std::string& text) { writer << ConstData(text.data(), text.size()); }
}  // namespace

AdvicePool::AdvicePool() : list(AdviceList::TheAdviceList()), walk(nullptr) {
  // The parts come first because the walk is given references into them.
  parts = std::make_unique<PoolParts>(list);
  walk = new BackgroundAdviceEvaluation(list, parts->periodicMaker, parts->mergeMaker, parts->reindexMaker,
                                        Data(parts->buffer, sizeof parts->buffer), parts->resumeOffset,
                                        parts->lastEndOffset);
  AdviceListReceiver::backgroundTimer.Reset();
  AdviceListReceiver::backgroundTimer.Start();
}

AdvicePool::~AdvicePool() {
  // An exception leaving a destructor would end the process, so a failed release is swallowed and
  // the teardown below still runs.
  try {
    ReleaseAll();
  } catch (...) {
  }
  // The walk's destructor may close a file and uses the merge maker, which lives in the parts, so
  // the parts are reset only afterwards.
  delete walk;
  walk = nullptr;
  parts.reset();
  NotationCache::DestroyTheNotationCache();
  MessageCache::DestroyTheMessageCache();
  AdviceList::ReleaseAll();
}

AdvicePool& AdvicePool::TheAdvicePool() {
  if (!thePool) thePool = new AdvicePool;
  return *thePool;
}

bool AdvicePool::Exists() { return thePool != nullptr; }

bool AdvicePool::DoBackgroundAdviceEvaluation(TimeInterval& budget, TimeInterval& sleepTotal) {
  if (!walk) return false;
  walk->calledByIdle = true;
  try {
    walk->ReadSome(budget, sleepTotal);
  } catch (...) {
    // Cleared on the throwing path too, or GetCalledByIdle would go on reporting a slice that has
    // ended.
    walk->calledByIdle = false;
    throw;
  }
  walk->calledByIdle = false;
  // Reading the flag does not clear it here, so a change made in an earlier slice can still be
  // reported.
  return list.changed;
}

void AdvicePool::StopIdle() {
  if (walk) walk->Stop();
}

void AdvicePool::StartIdle() {
  if (walk) walk->Start();
}

void AdvicePool::PauseIdle(Site& site) {
  if (walk) walk->Pause(site);
}

// Without a walk this and the next query answer true, while the other queries answer false or
// null.
bool AdvicePool::BackGroundAdviceEvaluationStopped() const { return !walk || walk->stopCount != 0; }

bool AdvicePool::BackGroundAdviceEvaluationAtFirstSite() const { return !walk || walk->atFirstSite; }

bool AdvicePool::MergeInProgress() const { return walk && walk->MergeInProgress(); }

Site* AdvicePool::CurrentIdleSite() const { return walk ? walk->currentSite : nullptr; }

bool AdvicePool::GetCalledByIdle() const { return walk && walk->calledByIdle; }

void AdvicePool::SetCalledByIdle(bool value) {
  if (walk) walk->calledByIdle = value;
}

void AdvicePool::ResetResumeState() {
  if (walk) walk->ResetResumeState();
}

void AdvicePool::ClearCaches() {
  if (parts) parts->periodic.ClearCaches();
}

void AdvicePool::DeleteSite(Site& site) {
  AdvicePool& pool = TheAdvicePool();
  // Stopping closes the walk's open file and clears its current site and file, so neither refers
  // to the site when it is deleted.
  pool.StopIdle();
  Restart restart(pool);
  Site::DeleteSite(site);
}

void AdvicePool::ReleaseAll() {
  StopIdle();
  // Undoes only the stop above: entered with a stop count of 1, the count goes to 2 and back to 1,
  // so a caller's own stop stays in force.
  Restart restart(*this);
  NotationCache::TheNotationCache().ReleaseAll();
  MessageCache::TheMessageCache().ReleaseAll();
  Site::ReleaseAll();
}

void AdvicePool::DestroyAll() {
  AdvicePool& pool = TheAdvicePool();
  pool.ReleaseAll();
  // ReleaseAll started the walk again as it returned, so it is stopped once more before the sites
  // are destroyed. The destructor's own stop and restart cancel out and leave this stop standing.
  pool.StopIdle();
  Site::DestroyAll();
  // Cleared before the deletion, so Exists answers false while the destructor runs.
  thePool = nullptr;
  delete &pool;
}

void AdvicePool::SavePoolFile(const FileLocation& location) {
  WriteFileWhole(location, [](FileWritingPath& path) {
    FileWriter writer(path, 0);
    WriteText(writer, std::string("MIME-Version: 1.0") + cLineEnd);
    WriteText(writer, std::string("Content-Type: Multipart/related; boundary=\"SorvelPoolBoundary\";") + cLineEnd);
    WriteText(writer, std::string("   type=\"Application/x-Sorvel-Pool-DS\"") + cLineEnd);
    WriteText(writer, cLineEnd);
    // A buffer of its own, since the one in the parts may hold bytes the walk has yet to hand
    // over.
    unsigned char chunk[cReadBufferBytes];
    for (SiteLoop sites; sites.Unfinished(); ++sites) {
      const Site* site = sites.Current();
      WriteText(writer, std::string(cBoundaryLine) + cLineEnd);
      // The masthead's bytes follow the boundary line directly, so a MIME reader takes its first
      // lines as the header of the part.
      FileReadingPath masthead(StoragePath::SiteMastheadLocation(site->siteFolder));
      FileReader reader(masthead, 0);
      for (;;) {
        Buffer into(chunk, sizeof chunk);
        reader >> into;
        if (into.Written().Length() == 0) break;
        writer << into.Written();
      }
    }
    // The two trailing hyphens make this the closing boundary; without sites it is the only
    // boundary line written.
    WriteText(writer, std::string(cBoundaryLine) + "--" + cLineEnd);
  });
}
