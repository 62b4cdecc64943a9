/*
 * Walks the marked sites and their content files, feeding each file in pieces to the maker of the
 * current mode. ReadSome runs one slice: StartSiteLoop and StartFileLoop position the walk and
 * choose the mode, AdvanceDataLoop hands over a piece, and FinishDataLoop ends a file whose bytes
 * are used up. The position stays in the object, so a slice can end between two pieces and the
 * next one goes on there. Stop clears the position but can save a resume point, which the two
 * start methods look up later.
 */
#include "VYRClient/AdvicePool/BackgroundAdviceEvaluation.h"

#include "Platform/EvaluatorInterface/EngineBoundary.h"
#include "Platform/RelevanceEvaluation/InspectorInterrupterPort.h"
#include "Platform/Universe/Files/FileItem.h"
#include "Platform/Universe/Time/TimeMark.h"
#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AdviceListMaker.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdvicePool/EasyBackgroundReceiver.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Message/MessageFile.h"

namespace {
// The background time of the last fingerprint invalidation; negative before the first pass.
TimeInterval lastInvalidation(-1);

// Null when the context is absent or of another kind; ReadSome then runs without interruption
// timing and subtracts no sleep.
InspectorInterrupterPort* Port() { return dynamic_cast<InspectorInterrupterPort*>(AdviceListReceiver::context); }

const char* NameOf(const Site* site) { return site ? site->name.GetText() : ""; }
const char* NameOf(const MessageFile* file) { return file ? file->Location().Name() : ""; }
}  // namespace

BackgroundAdviceEvaluation::BackgroundAdviceEvaluation(AdviceList& list, AdviceListMaker& periodic,
                                                       AdviceListMaker& merge, AdviceListMaker& reindex, Data buffer,
                                                       unsigned long& resumeOffset, unsigned long& lastEndOffset)
    : list(list),
      currentSite(Site::list),
      resumeOffset(resumeOffset),
      lastEndOffset(lastEndOffset),
      buffer(buffer),
      loop(buffer),
      periodicMaker(periodic),
      mergeMaker(merge),
      reindexMaker(reindex) {}

BackgroundAdviceEvaluation::~BackgroundAdviceEvaluation() {
  try {
    if (fileOpen) FileClose();
    mergeMaker.Receiver().ReleaseAll();
  } catch (...) {
    EMsg::DebugMessage("Background evaluation could not release its file");
  }
}

// The value belongs to the process rather than to one walk, so a new walk would otherwise inherit
// it.
void BackgroundAdviceEvaluation::ResetForTests() { lastInvalidation = TimeInterval(-1); }

// Any mode but the two tested gets the merge maker, cNoFile included, so a caller has to rule that
// one out first, as FinishDataLoop does.
AdviceListMaker& BackgroundAdviceEvaluation::MakerOfMode() const {
  if (mode == cPeriodic) return periodicMaker;
  if (mode == cReindex) return reindexMaker;
  return mergeMaker;
}

// Only moves the pointer; StartFileLoop has to follow before anything is read, and cNoFile makes
// the next slice call it.
void BackgroundAdviceEvaluation::NextFile() {
  if (currentFile) currentFile = currentFile->next;
  resumeOffset = 0;
  mode = cNoFile;
}

void BackgroundAdviceEvaluation::ReadSome(TimeInterval& budget, TimeInterval& sleepTotal) {
  if (stopCount != 0) return;
  const TimeMark sliceStart = TimeMark::Now();
  if (atFirstSite) {
    CheckFingerprintsExpired();
    atFirstSite = false;
    currentSite = Site::list;
    StartSiteLoop();  // the first slice of a pass only positions the walk
    return;
  }
  // The last slice ended between files. On false the file was not due or failed, and the walk
  // already stands at the one after it.
  if (mode == cNoFile && !StartFileLoop()) return;
  InspectorInterrupterPort* port = Port();
  try {
    for (;;) {
      if (!currentSite) {
        atFirstSite = true;  // the pass is complete
        return;
      }
      while (currentFile) {
        // FinishDataLoop resets the mode when it closes the file, so m keeps the mode the file was
        // read in for the tests below.
        int32_t m = mode;
        // A file without any chunk never enters the loop below, so it is ended here.
        FinishDataLoop();
        while (BytesRemain()) {
          const TimeMark chunkStart = TimeMark::Now();
          if (port) port->ResetInterruptionTimer();
          m = mode;
          AdvanceDataLoop();
          FinishDataLoop();
          // Stop and ReleaseSite clear these pointers, so a call to either while the piece was
          // being evaluated ends the slice here.
          if (!currentSite || !currentFile) return;
          // One reading of the clock ends the piece's work and measures the slice.
          const TimeMark now = TimeMark::Now();
          // If the piece took 50 ms, with 10 ms from ResetWatchElapsed and 20 ms from SleepTime,
          // the site is charged 20 ms. The budget test below still counts the full 50 ms.
          TimeInterval worked = now - chunkStart;
          if (port) {
            worked -= port->ResetWatchElapsed();
            worked -= port->SleepTime();
            sleepTotal += port->SleepTime();
          }
          currentSite->AddProcessingTime(worked);
          // Tested only after a whole piece, so a slice can overrun: with a budget of 10 ms and 14
          // ms used, the caller gets 14 back.
          if (now - sliceStart > budget) {
            budget = now - sliceStart;
            // Returning skips the step to the next file below, so a finished file is passed here.
            // A merged one stays current and is examined again in the next slice.
            if (!BytesRemain() && m != cMerge) NextFile();
            return;
          }
        }
        // A merged file is examined again at once, and evaluated when due.
        if (m != cMerge) {
          currentFile = currentFile->next;
          resumeOffset = 0;
        }
        mode = cNoFile;
        // A file that is not due or cannot be started ends the slice, whatever is left of the
        // budget.
        if (!StartFileLoop()) return;
      }
      currentSite->FinishedSiteEvaluation();
      currentSite = currentSite->next;
      // At the end of the list this returns true with no current site, and the test at the top of
      // the loop then completes the pass.
      if (!StartSiteLoop()) return;
    }
  } catch (const SkipMessageFile&) {
    // A skipped file records the periods gathered so far and the start of its pass, as a finished
    // one does, but is not marked by FileInSync.
    if (fileOpen) {
      currentFile->SetEvaluationPeriod(EasyBackgroundReceiver::GetNextEvaluationTimeInterval0(),
                                       EasyBackgroundReceiver::GetNextEvaluationTimeInterval1(), passStart);
      FileClose();
    }
    NextFile();
    StartFileLoop();
  } catch (const InspectorInterruption&) {
    // A stop or a waiting command: the file keeps its entries and the walk stays at it;
    // the slice ends so that the command is taken.
    if (fileOpen) FileClose();
    // With the file still current and no mode set, the next slice examines it again from its first
    // byte.
    mode = cNoFile;
  } catch (const MessageFileError&) {
    if (currentFile) {
      try {
        list.Problematic(*currentFile);
      } catch (...) {
        EMsg::DebugMessage("Background evaluation could not remove a problematic file's entries");
      }
      if (fileOpen) FileClose();
    }
    NextFile();
    StartFileLoop();
  }
}

bool BackgroundAdviceEvaluation::StartSiteLoop() {
  // The saved site is only compared by address, so one that has left the list merely ends the
  // search, and the resume point is dropped.
  if (savedSite && currentSite) {
    Site* site = Site::list;
    for (; site && site != savedSite; site = site->next) EMsg::EvaluationResumeSkipSite(site->name.GetText());
    if (!site) {
      EMsg::EvaluationResumeNoSite();
      savedSite = nullptr;
      savedFile = nullptr;
    } else if (site->markedForEvaluation) {
      currentSite = site;
      EMsg::EvaluationResumeAtSite(site->name.GetText());
      savedSite = nullptr;
    } else {
      // The saved site is kept, so later calls look for it again; until it is cleared,
      // StartFileLoop leaves the saved file alone.
      EMsg::EvaluationResumeSiteNotMarked(site->name.GetText());
    }
  }
  while (currentSite && !currentSite->markedForEvaluation) currentSite = currentSite->next;
  if (!currentSite) return true;
  periodicMaker.Receiver().ClearCaches();
  currentFile = currentSite->firstFile;
  return StartFileLoop();
}

bool BackgroundAdviceEvaluation::StartFileLoop() {
  resumeOffset = 0;
  if (!currentSite) return true;
  MessageFile* file = nullptr;
  try {
    if (savedFile && !savedSite) {
      MessageFile* f = currentSite->firstFile;
      for (; f && f != savedFile; f = f->next) EMsg::EvaluationResumeSkipFile(NameOf(f));
      FileItem item;
      // The offset means something only in the same content, so path, time and change state must
      // all agree; otherwise the walk begins at the site's first file with a resume offset of 0.
      bool same = f && std::string(f->Location().FullPathName()) == savedPath.GetText() &&
                  item.TryToGet(f->Location()) && item.ModificationTime() == savedTime && !f->FileChanged() &&
                  !f->missing;
      if (same) {
        currentFile = f;
        resumeOffset = savedOffset;
        savedFile = nullptr;
        EMsg::EvaluationResumeAtFile(NameOf(f));
      } else {
        EMsg::EvaluationResumeNoFile();
        currentFile = currentSite->firstFile;
        savedFile = nullptr;
      }
    }
    file = currentFile;
    // True without a file lets ReadSome finish this site and go on to the next.
    if (!file) return true;
    file->Open();
    fileOpen = true;
    // Offsets are 32-bit: a longer file could only be indexed wrongly.
    if (file->Path().Length() > MessageFile::cLargestReadableLength) throw MessageFileError(file);
    lastEndOffset = 0;
    consumed = 0;
    // Reading begins at byte 0 even when resuming; resumeOffset does not move the read position.
    loop.Start(file->Path(), 0);
    if (!file->FileChanged() && !file->missing) {
      if (file->resetPeriod) {
        file->ResetEvaluationPeriod();
        file->resetPeriod = false;
      }
      passStart = AdviceListReceiver::BackgroundTime();
      EasyBackgroundReceiver::ResetEvaluationTimes(file->lastPass, passStart, file->spreadOffset);
      // With change at 100 s, a last pass at 250 s selects period1, while one at 80 s, or at
      // exactly 100 s, selects period0.
      TimeInterval period = EasyBackgroundReceiver::change < file->lastPass ? file->period1 : file->period0;
      if (!EasyBackgroundReceiver::TimeToEvaluate(period)) {
        FileClose();
        NextFile();
        return false;
      }
      periodicMaker.StartFile(*file);
      mode = cPeriodic;
    } else {
      if (!file->missing) list.Problematic(*file);
      file->ResetEvaluationPeriod();
      mergeMaker.StartFile(*file);
      mode = cMerge;
    }
    // Cleared only now, because both the choice of mode and the branch above test it.
    file->missing = false;
    return true;
  } catch (...) {
    if (fileOpen) FileClose();
    if (file) {
      try {
        list.Problematic(*file);
      } catch (...) {
        EMsg::DebugMessage("Background evaluation could not remove a problematic file's entries");
      }
    }
    NextFile();
    return false;
  }
}

// Gives a view into the chunk, not a copy. If pieces were 40 bytes, a chunk of 100 would come out
// as 40, 40 and 20.
ConstData BackgroundAdviceEvaluation::NextPiece() const {
  ConstData chunk = loop.Current();
  size_t left = chunk.Length() - consumed;
  return ConstData(chunk.Start() + consumed, left < cPieceBytes ? left : cPieceBytes);
}

void BackgroundAdviceEvaluation::AdvanceDataLoop() {
  try {
    ConstData piece = NextPiece();
    MakerOfMode().Receive(piece);
    consumed += piece.Length();
    if (consumed == loop.Current().Length()) {
      consumed = 0;
      // Moving on reuses the buffer, so it waits until the whole chunk has been handed over.
      ++loop;
    }
  } catch (const SkipMessageFile&) {
    // Passed on unchanged ahead of the general handler, which would turn a skip into a file error
    // and cost the file its entries.
    throw;
  } catch (const InspectorInterruption&) {
    throw;  // not a fault of the file: its entries stay
  } catch (...) {
    if (currentFile) AdviceList::TraceFormatError(*currentFile);
    throw MessageFileError(currentFile);
  }
}

void BackgroundAdviceEvaluation::FinishDataLoop() {
  // Does nothing until the open file's last chunk is used up, so it can be called after every
  // piece.
  if (!fileOpen || loop.Unfinished() || mode == cNoFile) return;
  if (mode == cPeriodic) {
    periodicMaker.End();
    currentFile->SetEvaluationPeriod(EasyBackgroundReceiver::GetNextEvaluationTimeInterval0(),
                                     EasyBackgroundReceiver::GetNextEvaluationTimeInterval1(), passStart);
  } else {
    MakerOfMode().End();  // commits the notation holder
    list.changed = true;
  }
  // Reached only when End has succeeded; if it throws, the file is not marked. The close comes
  // last because it resets the mode tested above.
  currentFile->FileInSync();
  FileClose();
}

// Keeps currentFile, so the caller decides whether to move on, but drops the mode, which has to be
// read before the call if it is still needed.
void BackgroundAdviceEvaluation::FileClose() {
  if (currentFile) currentFile->Close();
  fileOpen = false;
  mergeMaker.Receiver().ReleaseAll();
  mode = cNoFile;
}

void BackgroundAdviceEvaluation::Stop() {
  if (stopCount == 0) {
    // For an action site nothing is saved, and an older resume point stays as it was.
    if (currentSite && !currentSite->IsAnyActionSite()) {
      savedSite = currentSite;
      savedFile = currentFile;
      if (savedFile) {
        FileItem item;
        Instant time = item.TryToGet(savedFile->Location()) ? item.ModificationTime() : Instant::Never();
        // A stop point not yet passed is kept.
        bool keep = resumeOffset != 0 && std::string(savedFile->Location().FullPathName()) == savedPath.GetText() &&
                    savedTime == time;
        // While resumeOffset is not 0 the walk is still catching up: after a stop at 5000, a
        // second stop at 1200 leaves 5000 saved.
        if (!keep) {
          savedPath = Stringy(savedFile->Location().FullPathName());
          savedTime = time;
          savedOffset = static_cast<uint32_t>(lastEndOffset);
        }
      }
      EMsg::EvaluationSuspend(NameOf(savedSite), NameOf(savedFile), savedOffset);
    }
    // An interrupted merge is done again from the start later.
    if ((mode == cMerge || mode == cReindex) && currentFile) list.Problematic(*currentFile);
  }
  // Clears site, file and mode, so the resume point has to be taken before it. It also sends the
  // next slice back to the start of a pass.
  ReleaseAll();
  ++stopCount;
}

void BackgroundAdviceEvaluation::Pause(Site& site) {
  if (stopCount == 0) {
    // Has to precede the increment, because ReleaseSite returns at once when the count is not 0.
    ReleaseSite(site);
    ++stopCount;
  } else {
    Stop();
  }
}

void BackgroundAdviceEvaluation::Start() {
  // A start without a matching stop is ignored, so the count does not fall below 0.
  if (stopCount > 0) --stopCount;
}

void BackgroundAdviceEvaluation::ReleaseSite(Site& site) {
  if (stopCount != 0 || &site != currentSite) return;
  if (fileOpen) FileClose();
  mergeMaker.Receiver().ReleaseAll();
  currentFile = nullptr;
  currentSite = site.next;
  mode = cNoFile;
}

void BackgroundAdviceEvaluation::ReleaseAll() {
  if (fileOpen) FileClose();
  mergeMaker.Receiver().ReleaseAll();
  atFirstSite = true;
  mode = cNoFile;
  currentSite = nullptr;
  currentFile = nullptr;
}

void BackgroundAdviceEvaluation::ResetResumeState() {
  EMsg::ResetResumeState();
  savedSite = nullptr;
  savedFile = nullptr;
  savedOffset = 0;
  savedPath = Stringy("");
  savedTime = Instant::Never();
  resumeOffset = 0;
  lastEndOffset = 0;
}

void BackgroundAdviceEvaluation::CheckFingerprintsExpired() {
  TimeInterval now = AdviceListReceiver::BackgroundTime();
  // The first pass only sets the starting time, since there is no earlier one to measure from.
  if (lastInvalidation < TimeInterval::Zero()) {
    lastInvalidation = now;
    return;
  }
  // With an expiry of 100 and the last invalidation at 40, a pass at 140 keeps the fingerprints
  // and one at 141 drops them. ReadSome asks only at the start of a pass.
  if (now - lastInvalidation > fingerprintExpiry) {
    list.InvalidateFingerprints();
    lastInvalidation = now;
  }
}
