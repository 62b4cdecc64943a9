// The countdown label's text, "Restart in 3 seconds" or "Shutdown in 1 second".
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the text for the seconds left into buffer (size bytes, NUL included), cut to fit.
void FormatCountdownString(char* buffer, size_t size, bool restart, int32_t seconds);
