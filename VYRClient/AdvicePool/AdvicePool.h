// AdvicePool: the process-wide owner of background evaluation: the advice list, the
// walk over every site's content files (BackgroundAdviceEvaluation) and the receivers it
// drives. The evaluation manager hands it time slices; stops nest (each StopIdle or
// PauseIdle is undone by one StartIdle). Main thread only.
#pragma once

#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/Time/TimeInterval.h"

class AdviceList;
class BackgroundAdviceEvaluation;
class Site;

class AdvicePool {
public:
  static AdvicePool& TheAdvicePool();
  // Whether the pool exists (it is made on first use and destroyed by DestroyAll).
  static bool Exists();

  // One slice within the budget; the budget becomes the slice's elapsed time when it
  // ran over, the sleep total grows by the time the engine slept. False without a walk,
  // else whether the advice list changed.
  bool DoBackgroundAdviceEvaluation(TimeInterval& budget, TimeInterval& sleepTotal);
  void StopIdle();
  void StartIdle();
  // The gatherer pauses the site it is about to change.
  void PauseIdle(Site& site);
  bool BackGroundAdviceEvaluationStopped() const;
  bool BackGroundAdviceEvaluationAtFirstSite() const;
  bool MergeInProgress() const;
  Site* CurrentIdleSite() const;
  bool GetCalledByIdle() const;
  void SetCalledByIdle(bool value);
  void ResetResumeState();
  // The engine drops its inspector caches.
  void ClearCaches();

  // Stops the walk, deletes the site (with its folder and map), starts it again, also
  // when the deletion fails.
  static void DeleteSite(Site& site);
  // Empties the caches and releases every site, the walk stopped meanwhile.
  void ReleaseAll();
  // At shut-down: releases and destroys everything, the pool last.
  static void DestroyAll();
  // A multipart/related file of every site's masthead, written whole.
  static void SavePoolFile(const FileLocation& location);

  // Set when a site is added or the client is reset; start-up clears it.
  bool siteAdded = false;

  AdviceList& list;
  BackgroundAdviceEvaluation* walk;

private:
  AdvicePool();
  ~AdvicePool();
};
