/*
 * Chooses the verb and the plural ending: 1 gives "second", 0 gives "seconds".
 */
#include "prompt-program/CountdownText.h"

#include <cstdio>

void FormatCountdownString(char* buffer, size_t size, bool restart, int32_t seconds) {
  snprintf(buffer, size, "%s in %d second%s", restart ? "Restart" : "Shutdown", static_cast<int>(seconds),
           seconds == 1 ? "" : "s");
}
