/*
 * Decides, message by message, which clauses of an unchanged file run again, and updates the
 * list's entries with the outcome. Start clears what the last message left and checks the entry;
 * StartField sends the clause to the guard and keeps the other fields it needs as text; StartBody
 * turns these into periods and a decision; ReceiveEnd closes the message. ResetEvaluationTimes
 * must set the static times before a read, since the due test and the period bookkeeping both use
 * them. The resume offset is the caller's variable, cleared here once passed.
 */
#include "VYRClient/AdvicePool/EasyBackgroundReceiver.h"

#include <cstring>

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/EvaluatorInterface/RawInspectorEvaluator.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AnalysisProcessor.h"
#include "VYRClient/AdviceList/NewAdvisoryReceiver.h"
#include "VYRClient/Log/EMsg.h"
#include "VYRClient/Message/MessageFile.h"

namespace {
// Whether the field name is the literal; the lengths are compared first, inline, as most
// fields are none of those asked about.
template <size_t N>
bool Named(ConstData name, const char (&literal)[N]) {
  // N counts the literal's terminating zero, which the field name lacks: "content-type" has N = 13
  // and compares 12 bytes.
  return name.Length() == N - 1 && std::memcmp(name.Start(), literal, N - 1) == 0;
}
}  // namespace

EvaluationPeriodState EasyBackgroundReceiver::periods;
TimeInterval EasyBackgroundReceiver::lastPass;
TimeInterval EasyBackgroundReceiver::thisPass;
TimeInterval EasyBackgroundReceiver::spreadAdjust;
TimeInterval EasyBackgroundReceiver::change;

EasyBackgroundReceiver::EasyBackgroundReceiver(AdviceList& list, unsigned long& resumeOffset,
                                               unsigned long& lastEndOffset)
    : AdviceListReceiver(list), guard(context), resumeOffset(resumeOffset), lastEndOffset(lastEndOffset) {}

EasyBackgroundReceiver::~EasyBackgroundReceiver() = default;

// The change time is left alone: it belongs to the computer, not to the file about to be read.
void EasyBackgroundReceiver::ResetEvaluationTimes(TimeInterval last, TimeInterval current, TimeInterval spread) {
  periods.Reset();
  lastPass = last;
  thisPass = current;
  spreadAdjust = spread;
}

void EasyBackgroundReceiver::UpdateChangeTime() { change = BackgroundTime(); }

bool EasyBackgroundReceiver::TimeToEvaluate(TimeInterval period) {
  return ::TimeToEvaluate(period, lastPass, thisPass, spreadAdjust, change);
}

void EasyBackgroundReceiver::Gcd(TimeInterval period) {
  TimeInterval v = period < EvaluationPeriodState::cSmallestPeriod ? EvaluationPeriodState::cSmallestPeriod : period;
  periods.Gcd0(v);
  // Only periods whose slot the last change of the computer reaches count for period 1.
  int64_t p = v.Microseconds();
  // With a period of 10 s and no spread, a pass at 25 s and a change at 21 s share a slot, so the
  // period counts; a change at 19 s lies in the slot before, and it does not.
  if (tfloor((thisPass + spreadAdjust).Microseconds(), p) <= tfloor((change + spreadAdjust).Microseconds(), p)) {
    periods.Gcd1(v);
  }
}

void EasyBackgroundReceiver::ResetForTests() {
  periods.Reset();
  lastPass = thisPass = spreadAdjust = change = TimeInterval::Zero();
}

bool EasyBackgroundReceiver::IsAnalysis(bool relevant) const {
  static const MIMEType analysisType =
      MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-vantir-teskclient-analysis"));
  // Without an action site there is no folder for the answers.
  return relevant && currentType == analysisType && File().site->IsAnyActionSite() &&
         ConstDataToUint32(idText.Text()) != 0 && ActionManager::The().GetActionSite() != nullptr;
}

LineReceiver& EasyBackgroundReceiver::StartAnalysis() {
  // The old processor is destroyed before the new one is constructed; the second reset alone would
  // construct the new one first.
  analysis.reset();
  analysis.reset(new AnalysisProcessor(idText.Text(), ActionManager::The().GetActionSite(), context));
  return analysis->GetLineReceiver();
}

void EasyBackgroundReceiver::ClearCaches() { RawInspectorEvaluator::Clear_Inspector_Caches(context); }

void EasyBackgroundReceiver::Start(unsigned long offset) {
  AdviceListReceiver::Start(offset);
  SiteMapHolder::SetCurrentSiteMap(File().site->map);
  guard.Reset();
  idText.Clear();
  sorvelContext.Clear();
  siteContext.Clear();
  childPeriodText.Clear();
  periodText.Clear();
  evaluate = hasRelevance = sawField = false;
  // The file no longer matches its entries: it must be merged anew.
  if (currentIndex >= list.Count() || list[currentIndex].file != &File() || list[currentIndex].range.start != offset) {
    throw MessageFileError(&File());
  }
  // Set only after the check above, so the list's index names an entry that belongs to this file.
  list.currentIndex = static_cast<uint32_t>(currentIndex);
}

DataReceiver& EasyBackgroundReceiver::StartField(unsigned long, ConstData name) {
  sawField = true;
  if (Named(name, "content-type")) return ContentTypeField();
  if (Named(name, "x-relevance-evaluation-period")) {
    return ParentIsRelevant() ? Collect(periodText.buffer) : DataReceiver::ignore;
  }
  if (Named(name, "x-relevance-child-evaluation-period")) {
    return ParentIsRelevant() ? Collect(childPeriodText.buffer) : DataReceiver::ignore;
  }
  if (Named(name, "x-relevant-when")) {
    // Set even when the clause is then ignored: StartBody must still treat the message as one with
    // a clause, and with evaluate false it leaves the entry's relevance as it was.
    hasRelevance = true;
    MessageFlags flags = list[currentIndex].flags;
    if (ParentIsRelevant() && !flags.InTrash() && !flags.BitBucket()) {
      evaluate = true;
      return guard;
    }
    return DataReceiver::ignore;
  }
  if (Named(name, "x-sorvel-id")) return Collect(idText.buffer);
  if (Named(name, "sorvel-context")) return Collect(sorvelContext.buffer);
  if (Named(name, "site-context")) return Collect(siteContext.buffer);
  return DataReceiver::ignore;
}

// Each path pushes one child period before it returns or throws, which ReceiveEnd pops; a path
// without a push would give later messages the wrong inherited period.
LineReceiver& EasyBackgroundReceiver::StartBody(unsigned long offset) {
  bool parentRelevant = ParentIsRelevant();
  LineReceiver& body = AdviceListReceiver::StartBody(offset);
  if (!parentRelevant) {
    periods.PushChildPeriod(EvaluationPeriodState::cDefaultChildPeriod);
    list.EasyBackgroundAdvice(File(), currentIndex, false, cNoFingerprint);
    return body;
  }
  TimeInterval inherited = periods.TopChildPeriod();
  if (!hasRelevance) {
    // A message with header fields but no clause hands its children 1 second.
    TimeInterval handed = sawField ? EvaluationPeriodState::cDefaultChildPeriod : inherited;
    periods.PushChildPeriod(PeriodFieldValue(childPeriodText.Text(), handed));
    if (!periodText.Empty()) Gcd(PeriodFieldValue(periodText.Text(), inherited));
    list.EasyBackgroundAdvice(File(), currentIndex, true, cNoFingerprint);
    if (IsAnalysis(true)) {
      TimeInterval period = PeriodFieldValue(periodText.Text(), periods.TopChildPeriod());
      Gcd(period);
      if (TimeToEvaluate(period)) return StartAnalysis();
    }
    return body;
  }
  periods.PushChildPeriod(PeriodFieldValue(childPeriodText.Text(), inherited));
  TimeInterval period = PeriodFieldValue(periodText.Text(), inherited);
  // Counted before the decisions below, so that a message not evaluated in this read still has its
  // say in when the next evaluation is due.
  Gcd(period);
  if (!evaluate) return body;
  bool due = TimeToEvaluate(period);
  MessageLocation& entry = list[currentIndex];
  bool wasRelevant = entry.flags.Relevant();
  // What a stopped pass had done before the offset is not done again.
  if (offset <= resumeOffset) return body;
  // The first message past the offset clears it, so the rest of the file is no longer held back.
  // With 500 saved, bodies at 200 and 500 are passed over; the one at 730 logs the resume and goes
  // on.
  if (resumeOffset != 0) {
    EMsg::EvaluationResumeAtOffset(static_cast<uint32_t>(offset));
    resumeOffset = 0;
  }
  // A message that is not due is still tested if it is relevant and not a leaf.
  if ((leaf || !wasRelevant) && !due) return body;
  GuardResult previous;
  previous.relevant = wasRelevant;
  previous.fingerprint = entry.fingerprint;
  guard.Test(previous);
  const GuardResult& result = guard.Result();
  list.EasyBackgroundAdvice(File(), currentIndex, result.relevant, result.fingerprint);
  // Needs not relevant both before and now. An outermost message that has just lost its relevance
  // is read on, and its children are marked through the parent check above. The loop relies on a
  // file's entries standing next to each other in the list.
  if (currentIndex == firstIndex && !wasRelevant && !result.relevant) {
    for (unsigned long i = currentIndex; i < list.Count() && list[i].file == &File(); ++i) {
      if (list[i].flags.Relevant()) list[i].SetRelevant(false);
    }
    throw SkipMessageFile();
  }
  if (IsAnalysis(result.relevant)) return StartAnalysis();
  return body;
}

void EasyBackgroundReceiver::ReceiveEnd(unsigned long offset) {
  periods.PopChildPeriod();
  AdviceListReceiver::ReceiveEnd(offset);
  lastEndOffset = offset;
  if (!analysis) return;
  // Ownership moves to a local, so the member is already empty while the re-evaluation below runs,
  // and the processor is freed on every way out.
  std::unique_ptr<AnalysisProcessor> done(std::move(analysis));
  if (done->SaveDifferentResults()) {
    list[currentIndex].SetDateAnalyzed();
    list.EvaluateSorvelRelevance(siteContext.Text(), sorvelContext.Text());
    // The re-evaluation may have removed another file's entries before this one's.
    FollowFileEntries();
  }
}
