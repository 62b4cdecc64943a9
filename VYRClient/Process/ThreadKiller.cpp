#include "VYRClient/Process/ThreadKiller.h"

// Constant-initialised: it holds 0 before any code of the process runs.
std::atomic<uint8_t> ThreadKiller::m_kill{0};
