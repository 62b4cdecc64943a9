// What the benchmarks that time shell peers share: a steady clock, the seconds since a
// point of it, and a text quoted for sh.
#pragma once

#include <chrono>
#include <string>

namespace bench_shell {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The text in single quotes, each quote inside written as '\''.
inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace bench_shell
