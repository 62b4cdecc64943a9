// UIConnect: how the content store, the gatherer and the site code tell a user interface
// about progress and changes. The agent has none of its own, so most of these do nothing;
// the others give the site list by position, report a stop request, forward removed
// advice indices to the action manager (through the hook it installs), and draw the
// per-site random numbers of gathers and action distribution. Static functions; main thread only.
#pragma once

#include <cstdint>

class MessageFile;
class MessageLocation;
class Site;
struct SiteStatistics;

class UIConnect {
public:
  // The minimal standard generator: x := 16807 x mod 2^31 - 1, by Schrage's method.
  static constexpr uint32_t cRandomMultiplier = 16807;
  static constexpr uint32_t cRandomModulus = 2147483647;
  static constexpr uint32_t cSchrageQuotient = 127773;  // modulus / multiplier
  static constexpr uint32_t cSchrageRemainder = 2836;   // modulus % multiplier
  static_assert(cRandomModulus / cRandomMultiplier == cSchrageQuotient, "Schrage's q");
  static_assert(cRandomModulus % cRandomMultiplier == cSchrageRemainder, "Schrage's r");

  static void MessageSiteStatus(const Site&, const SiteStatistics&) {}
  static void ResetImportantCount() {}
  static void MessageFileClosing(MessageFile&) {}
  static void LocationChanged(const MessageLocation&) {}
  static void LocationDelete(const MessageLocation&, bool, bool) {}
  // A leaf's relevance changed: its UserNotify flag flips (the report sends the message
  // while the flag is set), then the action manager hears of it through its hook.
  static void LocationRelevant(const MessageLocation& location, bool relevant);
  static void SetLocationRelevantHook(void (*hook)(const MessageLocation& location, bool relevant));
  // Tells the action manager that the advice indices from `first` up to `last`
  // (exclusive) are gone; nothing until it has installed its hook.
  static void RemoveAdviceIndices(int first, int last);
  static void SetRemoveAdviceIndicesHook(void (*hook)(int first, int last));
  static void NewSite(Site&) {}
  static void UpdateSite(Site&) {}
  static unsigned long GetSiteCount();
  // The site at the zero-based position of the site list; null past its end.
  static Site* GetSite(unsigned long index);
  static void ProgressDownloadMessage(const char*) {}
  static void ProgressSyncSite() {}
  static void ProgressSetRange(unsigned long) {}
  static void ProgressClearRange() {}
  static void ProgressSetRangeOnce(unsigned long) {}
  static bool ProgressSetAmount(unsigned long) { return true; }
  // Whether a stop was requested: a gather or transfer in progress ends then.
  static bool ProgressGetStopped();
  static bool ProgressActive() { return false; }
  static void ProgressSetSiteMessage(const Site&, int, int) {}
  static void SiteDataChanged() {}

  // The next value, 1 to 2147483646; the first call seeds the generator from the clock
  // and the site (GetSomeBits), later calls ignore the site.
  static uint32_t GetRandomNumber(const Site& site);
  // ((microseconds & 0xFFFF) * 4096 + (processing time & 0xFFF)) * 8 + (evaluation
  // count & 7), in 32-bit unsigned arithmetic; the first form reads the time of day
  // (its part is 0 when it cannot be read).
  static uint32_t GetSomeBits(const Site& site);
  static uint32_t GetSomeBits(const Site& site, uint32_t microseconds);
  // One step of the generator.
  static uint32_t NextRandom(uint32_t state);

  // For tests: forget the generator's state (the next call seeds it again), or seed it.
  static void ResetRandomForTests();
  static void SeedRandomForTests(uint32_t seed);
};
