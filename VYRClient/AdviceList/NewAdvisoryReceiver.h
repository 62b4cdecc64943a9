// NewAdvisoryReceiver: the first read of a new or changed content file. Each message
// under a relevant parent has its clauses evaluated and its periods taken; its entry is
// made with NewAdviceStart and finished, creating its notation, with NewAdviceEnd. A
// message under a parent that is not relevant is not evaluated and not relevant.
//
// An analysis message (application/x-vantir-teskclient-analysis in a file of an action
// site, relevant, with a non-zero "x-sorvel-id") has its body's questions answered by an
// AnalysisProcessor instead of being summed; when its answers changed, its analysis date
// is set and the message named by its "site-context" and "sorvel-context" values is
// evaluated again.
#pragma once

#include <memory>

#include "Platform/GuardReceiver/GuardReceiver.h"
#include "Platform/Universe/Receivers/DataTee.h"
#include "VYRClient/AdviceList/AdviceListReceiver.h"
#include "VYRClient/AdviceList/EvaluationPeriods.h"

class AnalysisProcessor;

class NewAdvisoryReceiver : public AdviceListReceiver {
public:
  NewAdvisoryReceiver(AdviceList& list, MessageFile& file);
  ~NewAdvisoryReceiver() override;
  NewAdvisoryReceiver(const NewAdvisoryReceiver&) = delete;
  NewAdvisoryReceiver& operator=(const NewAdvisoryReceiver&) = delete;

  void Start(unsigned long offset) override;
  DataReceiver& StartField(unsigned long offset, ConstData name) override;
  LineReceiver& StartBody(unsigned long offset) override;
  void ReceiveEnd(unsigned long offset) override;

  // The period state of first reads: emptied before each file.
  static void ResetEvaluationTimes() { periods.Reset(); }
  static void Gcd(TimeInterval period) {
    periods.Gcd0(period);
    periods.Gcd1(period);
  }
  static TimeInterval GetNextEvaluationTimeInterval0() { return periods.GetNextEvaluationTimeInterval0(); }
  static TimeInterval GetNextEvaluationTimeInterval1() { return periods.GetNextEvaluationTimeInterval1(); }

  static EvaluationPeriodState periods;

private:
  bool IsAnalysis(bool relevant) const;
  // Evaluates the message the analysis names; the entries of another file may go
  // meanwhile.
  void EvaluateContext();

  GuardReceiver guard;
  FieldValue<cShortValueBytes> idText;
  FieldValue<cShortValueBytes> urgentText;
  FieldValue<cShortValueBytes> sorvelContext;
  FieldValue<cSiteContextBytes> siteContext;
  ChecksumReceiver checksum;
  ChecksumLineReceiver checksumLines{checksum};
  ChecksumDataReceiver checksumData{checksum};
  DataTee<2> tee;
  std::unique_ptr<AnalysisProcessor> analysis;
  FieldValue<cShortValueBytes> childPeriodText;
  FieldValue<cShortValueBytes> periodText;
};

// The interval of a period field; `fallback` when it is empty or does not parse.
TimeInterval PeriodFieldValue(ConstData text, TimeInterval fallback);
// Whether an "x-sorvel-urgent" value is exactly "true".
bool UrgentValue(ConstData text);
