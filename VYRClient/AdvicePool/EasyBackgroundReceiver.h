// EasyBackgroundReceiver: the periodic re-read of an unchanged content file. Each entry
// already exists (the file must still match it); a message is evaluated again when its
// period says it is due, a relevant container on every read, and a message at or before
// the resume offset (what a stopped pass had done) not at all. A file whose outermost
// message stays not relevant loses every Relevant flag and is skipped (SkipMessageFile).
// The period statics are the background walk's (one reader at a time).
#pragma once

#include "Platform/GuardReceiver/GuardReceiver.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdviceList/EvaluationPeriods.h"

// Raised by the periodic receiver to end a file whose outermost message is not relevant.
struct SkipMessageFile {};

class EasyBackgroundReceiver : public AdviceListReceiver {
public:
  EasyBackgroundReceiver(AdviceList& list, unsigned long& resumeOffset, unsigned long& lastEndOffset);
  ~EasyBackgroundReceiver() override;
  EasyBackgroundReceiver(const EasyBackgroundReceiver&) = delete;
  EasyBackgroundReceiver& operator=(const EasyBackgroundReceiver&) = delete;

  void Start(unsigned long offset) override;
  DataReceiver& StartField(unsigned long offset, ConstData name) override;
  LineReceiver& StartBody(unsigned long offset) override;
  void ReceiveEnd(unsigned long offset) override;
  // The engine drops its inspector caches.
  void ClearCaches() override;

  // Before each periodic read: the file's last pass, this pass's start and its spread.
  static void ResetEvaluationTimes(TimeInterval last, TimeInterval current, TimeInterval spread);
  // The computer changed: the change time becomes the background time now.
  static void UpdateChangeTime();
  static bool TimeToEvaluate(TimeInterval period);
  static bool TimeToEvaluate(TimeInterval period, TimeInterval last, TimeInterval current, TimeInterval spread,
                             TimeInterval changed) {
    return ::TimeToEvaluate(period, last, current, spread, changed);
  }
  // Period 0 takes every period; period 1 only those whose slot the last change reaches.
  static void Gcd(TimeInterval period);
  static TimeInterval GetNextEvaluationTimeInterval0() { return periods.GetNextEvaluationTimeInterval0(); }
  static TimeInterval GetNextEvaluationTimeInterval1() { return periods.GetNextEvaluationTimeInterval1(); }
  // For tests: the statics as at start.
  static void ResetForTests();

  static EvaluationPeriodState periods;
  static TimeInterval lastPass;
  static TimeInterval thisPass;
  static TimeInterval spreadAdjust;
  static TimeInterval change;

private:
  GuardReceiver guard;
  bool evaluate = false;
  bool hasRelevance = false;
  bool sawField = false;
  FieldValue<cShortValueBytes> idText;
  FieldValue<cShortValueBytes> sorvelContext;
  FieldValue<cSiteContextBytes> siteContext;
  FieldValue<cShortValueBytes> childPeriodText;
  FieldValue<cShortValueBytes> periodText;
  unsigned long& resumeOffset;
  unsigned long& lastEndOffset;
};
