/*
 * Forwards relevance changes and removed advice to installed hooks, looks up sites by position and
 * draws random numbers. The hooks and the generator's state are file-level variables without a
 * lock, so calls must not overlap. A draw seeds the state if that has not happened yet, then
 * advances it one step, and all sites share the one sequence.
 */
#include "VYRClient/ServiceLoop/UIConnect.h"

#include <sys/time.h>

#include "Site/Site.h"
#include "VYRClient/AdviceList/AdviceList.h"
#include "VYRClient/Process/ControlManager.h"

namespace {

void (*removeAdviceIndicesHook)(int, int) = nullptr;
void (*locationRelevantHook)(const MessageLocation&, bool) = nullptr;

bool randomSeeded = false;
uint32_t randomState = 0;

// 0 would stay 0 for ever, and so would the modulus, which the first step takes to 0.
uint32_t UsableSeed(uint32_t seed) { return seed % UIConnect::cRandomModulus == 0 ? 1 : seed; }

}  // namespace

void UIConnect::RemoveAdviceIndices(int first, int last) {
  if (removeAdviceIndicesHook != nullptr) removeAdviceIndicesHook(first, last);
}

void UIConnect::SetRemoveAdviceIndicesHook(void (*hook)(int, int)) { removeAdviceIndicesHook = hook; }

// The new flag is the inverse of the one `location` holds; `relevant` goes only to the hook.
void UIConnect::LocationRelevant(const MessageLocation& location, bool relevant) {
  AdviceList::TheAdviceList().SetUserNotify(location.Index(), !location.flags.UserNotify());
  if (locationRelevantHook != nullptr) locationRelevantHook(location, relevant);
}

void UIConnect::SetLocationRelevantHook(void (*hook)(const MessageLocation&, bool)) { locationRelevantHook = hook; }

unsigned long UIConnect::GetSiteCount() { return Site::Count(); }

Site* UIConnect::GetSite(unsigned long index) {
  // Walks from the front, so the cost grows with `index`; the loop also stops at the list's end.
  SiteLoop sites;
  for (; sites.Unfinished() && index > 0; --index) ++sites;
  return sites.Current();
}

bool UIConnect::ProgressGetStopped() { return ControlManager::The().GetStopRequest(); }

uint32_t UIConnect::NextRandom(uint32_t state) {
  // Splitting the state keeps both products below the modulus, so one addition repairs a negative
  // difference. State 127773 gives hi 1 and lo 0, hence -2836, which becomes 2147480811.
  int64_t hi = state / cSchrageQuotient;
  int64_t lo = state % cSchrageQuotient;
  int64_t next = int64_t(cRandomMultiplier) * lo - int64_t(cSchrageRemainder) * hi;
  if (next < 0) next += cRandomModulus;
  return static_cast<uint32_t>(next);
}

uint32_t UIConnect::GetSomeBits(const Site& site, uint32_t microseconds) {
  // The parts take 16, 12 and 3 bits without overlapping. With every bit set the result is
  // 2147483647, the modulus itself, which UsableSeed turns into 1.
  uint32_t bits = (microseconds & 0xFFFFu) * 4096u;
  bits += static_cast<uint32_t>(site.statistics.processingTime.Microseconds()) & 0xFFFu;
  return bits * 8u + (site.statistics.evaluationCount & 7u);
}

uint32_t UIConnect::GetSomeBits(const Site& site) {
  struct timeval now;
  uint32_t microseconds = gettimeofday(&now, nullptr) == 0 ? static_cast<uint32_t>(now.tv_usec) : 0;
  return GetSomeBits(site, microseconds);
}

uint32_t UIConnect::GetRandomNumber(const Site& site) {
  if (!randomSeeded) {
    randomState = UsableSeed(GetSomeBits(site));
    randomSeeded = true;
  }
  // Stepping comes before returning, so seed 1 yields 16807 first.
  randomState = NextRandom(randomState);
  return randomState;
}

void UIConnect::ResetRandomForTests() {
  randomSeeded = false;
  randomState = 0;
}

void UIConnect::SeedRandomForTests(uint32_t seed) {
  randomState = UsableSeed(seed);
  randomSeeded = true;
}
