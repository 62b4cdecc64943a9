// BackgroundAdviceEvaluation: the walk of background evaluation over every site marked
// for evaluation, every content file of each and the bytes of each file, in slices. A
// changed or missing file is merged (re-read with its notations carried over); an
// unchanged one is read again when due to re-evaluate its messages. A stop remembers the
// site, file and offset reached (not for action sites), so that the next pass resumes
// there. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Data.h"
#include "Platform/Universe/Basics/Stringy.h"
#include "Platform/Universe/Files/FileReadingLoop.h"
#include "Platform/Universe/Time/Instant.h"
#include "Platform/Universe/Time/TimeInterval.h"

class AdviceList;
class AdviceListMaker;
class MessageFile;
class Site;

class BackgroundAdviceEvaluation {
public:
  enum Mode : int32_t { cMerge = 0, cReindex = 1, cPeriodic = 2, cNoFile = 3 };
  static constexpr TimeInterval cFingerprintExpiry = TimeInterval::Day();
  // The makers take a file's bytes in pieces of this size, each piece one step of a
  // slice, however much the buffer reads from the file at once.
  static constexpr size_t cPieceBytes = 1024;  // bytes

  // The buffer is filled from the file in one read where it is larger than a piece.
  BackgroundAdviceEvaluation(AdviceList& list, AdviceListMaker& periodic, AdviceListMaker& merge,
                             AdviceListMaker& reindex, Data buffer, unsigned long& resumeOffset,
                             unsigned long& lastEndOffset);
  ~BackgroundAdviceEvaluation();
  BackgroundAdviceEvaluation(const BackgroundAdviceEvaluation&) = delete;
  BackgroundAdviceEvaluation& operator=(const BackgroundAdviceEvaluation&) = delete;

  // One slice: a slice ends after the chunk that takes it past the budget (the budget
  // then becomes the time taken), at a file that is not due, or at the end of a pass.
  void ReadSome(TimeInterval& budget, TimeInterval& sleepTotal);
  void Stop();
  void Pause(Site& site);
  void Start();
  void ReleaseSite(Site& site);
  void ReleaseAll();
  void ResetResumeState();
  bool MergeInProgress() const { return mode == cMerge; }
  void CheckFingerprintsExpired();
  // For tests: the fingerprint expiry's clock as at start.
  static void ResetForTests();

  AdviceList& list;
  Site* currentSite = nullptr;
  MessageFile* currentFile = nullptr;
  bool fileOpen = false;
  uint32_t stopCount = 0;
  bool calledByIdle = false;
  bool atFirstSite = true;
  TimeInterval fingerprintExpiry = cFingerprintExpiry;
  TimeInterval passStart;
  Site* savedSite = nullptr;
  MessageFile* savedFile = nullptr;
  uint32_t savedOffset = 0;
  Stringy savedPath;
  Instant savedTime = Instant::Never();
  unsigned long& resumeOffset;
  unsigned long& lastEndOffset;
  int32_t mode = cNoFile;

private:
  bool StartSiteLoop();
  bool StartFileLoop();
  void AdvanceDataLoop();
  void FinishDataLoop();
  void FileClose();
  bool BytesRemain() const { return fileOpen && loop.Unfinished(); }
  // The next at most cPieceBytes of the current chunk that the maker has not taken.
  ConstData NextPiece() const;
  AdviceListMaker& MakerOfMode() const;
  // The walk goes on with the next file of the site.
  void NextFile();

  Data buffer;
  FileReadingLoop loop;
  size_t consumed = 0;  // bytes of the loop's current chunk already given to the maker
  AdviceListMaker& periodicMaker;
  AdviceListMaker& mergeMaker;
  AdviceListMaker& reindexMaker;
};
