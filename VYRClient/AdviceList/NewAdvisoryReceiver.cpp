/*
 * Reads a content file and evaluates its messages on the way. Header fields are collected into
 * buffers, the relevance clause is fed to the guard, and StartBody tests it, creates the entry and
 * passes the periods on. Messages under an irrelevant parent get an entry but no evaluation. A
 * relevant analysis message sends its body to an AnalysisProcessor, whose results ReceiveEnd
 * saves, evaluating the message's contexts again if they differ.
 */
#include "VYRClient/AdviceList/NewAdvisoryReceiver.h"

#include "Platform/RelevanceEvaluation/Sites/SiteMapHolder.h"
#include "Platform/Universe/Time/TextToInterval.h"
#include "Site/Site.h"
#include "VYRClient/Actions/ActionManager.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/AdviceList/AnalysisProcessor.h"
#include "VYRClient/Message/MessageFile.h"

// Shared by all receivers of this class, so the divisors gather over successive files until Reset
// is called.
EvaluationPeriodState NewAdvisoryReceiver::periods;

TimeInterval PeriodFieldValue(ConstData text, TimeInterval fallback) {
  // A missing period and one that cannot be parsed are treated alike, so a malformed field does
  // not stop the reading of the file.
  if (text.IsEmpty()) return fallback;
  try {
    return TextToInterval(text);
  } catch (...) {
    return fallback;
  }
}

bool UrgentValue(ConstData text) { return text == ConstData("true"); }

NewAdvisoryReceiver::NewAdvisoryReceiver(AdviceList& list, MessageFile& file)
    : AdviceListReceiver(list), guard(context) {
  // Lets one pass over the clause text feed both the checksum and the guard.
  tee.Set(0, checksumData);
  tee.Set(1, guard);
  StartFile(file);
}

NewAdvisoryReceiver::~NewAdvisoryReceiver() = default;

bool NewAdvisoryReceiver::IsAnalysis(bool relevant) const {
  static const MIMEType analysisType =
      MIMEType::Lookup(MIMEMajorType::cApplication, ConstData("x-vantir-teskclient-analysis"));
  // Without an action site there is no folder for the answers.
  return relevant && currentType == analysisType && File().site->IsAnyActionSite() &&
         ConstDataToUint32(idText.Text()) != 0 && ActionManager::The().GetActionSite() != nullptr;
}

void NewAdvisoryReceiver::Start(unsigned long offset) {
  AdviceListReceiver::Start(offset);
  SiteMapHolder::SetCurrentSiteMap(File().site->map);
  guard.Reset();
  idText.Clear();
  urgentText.Clear();
  sorvelContext.Clear();
  siteContext.Clear();
  childPeriodText.Clear();
  periodText.Clear();
  checksum.Reset();
}

DataReceiver& NewAdvisoryReceiver::StartField(unsigned long, ConstData name) {
  if (name == ConstData("content-type")) return ContentTypeField();
  if (name == ConstData("subject")) return checksumData;
  // The clause goes into the checksum either way, so a message's key does not depend on whether
  // its parent is relevant.
  if (name == ConstData("x-relevant-when")) return ParentIsRelevant() ? static_cast<DataReceiver&>(tee) : checksumData;
  if (name == ConstData("x-sorvel-id")) return Collect(idText.buffer);
  if (name == ConstData("x-sorvel-urgent")) return Collect(urgentText.buffer);
  if (name == ConstData("sorvel-context")) return Collect(sorvelContext.buffer);
  if (name == ConstData("site-context")) return Collect(siteContext.buffer);
  if (name == ConstData("x-relevance-evaluation-period")) {
    return ParentIsRelevant() ? Collect(periodText.buffer) : DataReceiver::ignore;
  }
  if (name == ConstData("x-relevance-child-evaluation-period")) {
    return ParentIsRelevant() ? Collect(childPeriodText.buffer) : DataReceiver::ignore;
  }
  return DataReceiver::ignore;
}

LineReceiver& NewAdvisoryReceiver::StartBody(unsigned long offset) {
  bool parentRelevant = ParentIsRelevant();
  LineReceiver& body = AdviceListReceiver::StartBody(offset);
  bool urgent = UrgentValue(urgentText.Text());
  Range<unsigned long> range(messageStart, offset);
  if (parentRelevant) {
    // Read before the push, or the message's own child period would become the fallback for its
    // own period. If the parent hands down 60 s and the message names only a child period of 10 s,
    // 10 s is pushed and 60 s goes to the divisors.
    TimeInterval inherited = periods.TopChildPeriod();
    periods.PushChildPeriod(PeriodFieldValue(childPeriodText.Text(), inherited));
    Gcd(PeriodFieldValue(periodText.Text(), inherited));
    // Has to be set before Test, so that the clauses are evaluated with this message as the
    // current one.
    list.currentIndex = static_cast<uint32_t>(currentIndex);
    guard.Test();
    const GuardResult& result = guard.Result();
    list.NewAdviceStart(File(), currentIndex, range, parentIndex, result.relevant, leaf, urgent, result.fingerprint);
  } else {
    // Pushed although nothing is evaluated, because ReceiveEnd pops once for every message. No
    // period reaches the divisors here.
    periods.PushChildPeriod(EvaluationPeriodState::cDefaultChildPeriod);
    list.NewAdviceStart(File(), currentIndex, range, parentIndex, false, leaf, urgent, cNoFingerprint);
  }
  if (!leaf) list[currentIndex].id = KeyOf(idText.buffer, checksum);
  if (parentRelevant && IsAnalysis(list[currentIndex].flags.Relevant())) {
    // Destroys any earlier processor before the new one is constructed; the next line alone would
    // do it in the opposite order.
    analysis.reset();
    analysis.reset(new AnalysisProcessor(idText.Text(), ActionManager::The().GetActionSite(), context));
    return analysis->GetLineReceiver();
  }
  if (leaf && &body == &LineReceiver::ignore) return checksumLines;
  return body;
}

void NewAdvisoryReceiver::ReceiveEnd(unsigned long offset) {
  periods.PopChildPeriod();
  AdviceListReceiver::ReceiveEnd(offset);
  list.NewAdviceEnd(currentIndex, offset, EndingKey(idText.buffer, checksum));
  if (!analysis) return;
  // Taking ownership leaves analysis empty even if saving throws, so the end of a later message
  // cannot save the same results again.
  std::unique_ptr<AnalysisProcessor> done(std::move(analysis));
  if (done->SaveDifferentResults()) {
    list[currentIndex].SetDateAnalyzed();
    EvaluateContext();
  }
}

void NewAdvisoryReceiver::EvaluateContext() {
  // The buffers still hold the fields of the message just ended, as they are cleared only when the
  // next one starts.
  list.EvaluateSorvelRelevance(siteContext.Text(), sorvelContext.Text());
  FollowFileEntries();
}
