// ThreadKiller: the process-wide byte that tells transfers in progress to abandon their
// work. It is 0 at start and becomes 1 together with the stop request, which a signal
// handler may make, so it is a lock-free atomic that exists before any handler runs.
// Nothing clears it outside tests.
#pragma once

#include <atomic>
#include <cstdint>

struct ThreadKiller {
  static std::atomic<uint8_t> m_kill;
};

static_assert(std::atomic<uint8_t>::is_always_lock_free, "a signal handler stores this byte");
