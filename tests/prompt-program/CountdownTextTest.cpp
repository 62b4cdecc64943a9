/*
 * Checks the countdown sentence that FormatCountdownString writes into a caller's buffer.
 */
#include "prompt-program/CountdownText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(CountdownTextTest, NamesTheSecondsLeftInSingularOnlyForOne) {
  const struct {
    bool restart;
    int32_t seconds;
    const char* text;
  } cases[] = {
      {true, 30, "Restart in 30 seconds"},
      {true, 1, "Restart in 1 second"},
      {false, 2, "Shutdown in 2 seconds"},
      {false, 0, "Shutdown in 0 seconds"},
      {false, INT32_MAX, "Shutdown in 2147483647 seconds"},
  };
  for (const auto& c : cases) {
    // The longest case has 30 characters, 31 bytes with its terminator.
    char text[32];
    // Leaves no zero byte behind, so the function must terminate the text itself.
    memset(text, 'x', sizeof text);
    FormatCountdownString(text, sizeof text, c.restart, c.seconds);
    EXPECT_STREQ(text, c.text);
  }
}
