/*
 * Checks how a signed 64-bit count of microseconds is written as text, how it divides and
 * combines, and how it saturates at both ends of its range. Expected texts and simple sums are
 * written out by hand, while the saturation table is sent through a Python peer whose integers
 * cannot overflow. Each table row becomes one input line and yields one output line, so the row
 * index ties the operands, the peer's answer and the C++ result together.
 */
#include "Platform/Universe/Time/TimeInterval.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Universe/Basics/Buffer.h"
#include "TimeTestText.h"
#include "tests/TestSupport/PeerProcess.h"

namespace {

using peer_process::RunPython;
using peer_process::SplitLines;

// The sign is written once and covers the whole text: -26 hours is "-1 day, 02:00:00", meaning
// minus (1 day and 2 hours). A clock time of zero is left out after a day count. The fraction has
// three digits for whole milliseconds and six otherwise. INT64_MIN matters because its magnitude,
// ending in 808, does not fit in int64_t.
TEST(TimeInterval, WritesDaysThenClockTimeThenFraction) {
  const int64_t second = 1000000;
  const int64_t day = 86400 * second;
  struct Case {
    int64_t microseconds;
    const char* text;
  } cases[] = {
      {0, "00:00:00"},
      {90 * second, "00:01:30"},
      {day, "1 day"},
      {2 * day + 3 * 3600 * second, "2 days, 03:00:00"},
      {-26 * 3600 * second, "-1 day, 02:00:00"},
      {-1500000, "-00:00:01.500"},
      {1, "00:00:00.000001"},
      {1000, "00:00:00.001"},
      {day - 1, "23:59:59.999999"},
      {day + 1, "1 day, 00:00:00.000001"},
      {-day, "-1 day"},
      {INT64_MAX, "106751991 days, 04:00:54.775807"},
      {INT64_MIN, "-106751991 days, 04:00:54.775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(TextOf(TimeInterval(c.microseconds)), c.text) << c.microseconds;
}

TEST(TimeInterval, TextThatDoesNotFitOverflows) {
  // "2 days" takes six characters, one more than the buffer holds.
  unsigned char bytes[5];
  Buffer out(bytes, sizeof bytes);
  EXPECT_THROW(out << TimeInterval::Day() * 2, DataOverflow);
}

TEST(TimeInterval, ArithmeticIsIntegerMicroseconds) {
  // 3 * 3600 + 60 - 1 is 10859 seconds, which is 180 whole minutes with 59 seconds dropped by the
  // division below.
  TimeInterval t = TimeInterval::Hour() * 3 + TimeInterval::Minute() - TimeInterval::Second();
  EXPECT_EQ(t.Microseconds(), 10859000000LL);
  // Dividing by an interval gives a plain count, while dividing by a number gives another
  // interval.
  EXPECT_EQ(t / TimeInterval::Minute(), 180);
  EXPECT_EQ((t / 7).Microseconds(), 10859000000LL / 7);
  EXPECT_EQ((-t).Microseconds(), -10859000000LL);
  EXPECT_EQ(TimeInterval(-7) / TimeInterval(2), -3);  // truncated toward zero
  EXPECT_TRUE(TimeInterval::Zero() < TimeInterval::Microsecond());
}

// Each operation, in its plain and its assigning form, against Python's exact integers
// clamped to the 64-bit range. Division truncates toward zero and the remainder takes
// the dividend's sign, as in C++. "n" negates the first operand.
TEST(TimeInterval, ArithmeticSaturatesAtTheEndsOfTheRange) {
  // Several rows sit on either side of a limit. 3037000499 squared still fits in 63 bits, but
  // 3037000500 squared exceeds INT64_MAX and must clamp. Likewise -1 - INT64_MIN is exactly
  // INT64_MAX, while 0 - INT64_MIN is one too many.
  struct Case {
    char operation;
    int64_t a;
    int64_t b;
  } cases[] = {
      {'+', INT64_MAX, 1},
      {'+', INT64_MIN, -1},
      {'+', INT64_MAX, INT64_MAX},
      {'+', INT64_MIN, INT64_MIN},
      {'+', INT64_MAX, INT64_MIN},
      {'+', 5, -7},
      {'-', INT64_MIN, 1},
      {'-', INT64_MAX, -1},
      {'-', 0, INT64_MIN},
      {'-', -1, INT64_MIN},
      {'-', INT64_MIN, INT64_MIN},
      {'-', INT64_MIN, INT64_MAX},
      {'-', 5, 7},
      {'*', INT64_MAX, 2},
      {'*', INT64_MIN, -1},
      {'*', INT64_MIN, 1},
      {'*', -1, INT64_MIN},
      {'*', 3037000499, 3037000499},
      {'*', 3037000500, 3037000500},
      {'*', -3037000500, 3037000500},
      {'*', 86400000000, 200000},
      {'*', -86400000000, 200000},
      {'*', 200000, -86400000000},
      {'*', INT64_MIN / 2, 2},
      {'*', INT64_MIN / 2, -2},
      {'*', 7, -6},
      {'*', 0, INT64_MIN},
      {'/', INT64_MIN, -1},
      {'/', INT64_MIN, 1},
      {'/', INT64_MAX, -1},
      {'/', -7, 2},
      {'/', 7, -2},
      {'%', INT64_MIN, -1},
      {'%', INT64_MIN, 7},
      {'%', -7, 2},
      {'%', 7, -2},
      {'n', INT64_MIN, 0},
      {'n', INT64_MAX, 0},
      {'n', -5, 0},
  };
  std::string input;
  for (const Case& c : cases) {
    char line[80];
    // The casts are needed because int64_t may be long rather than long long, and %lld accepts
    // only the latter.
    std::snprintf(line, sizeof line, "%c %lld %lld\n", c.operation, static_cast<long long>(c.a),
                  static_cast<long long>(c.b));
    input += line;
  }
  // Python's // rounds down, so -7 // 2 would be -4; quotient divides the magnitudes and then
  // applies the sign, giving -3, and the remainder follows as -7 - 2 * -3 = -1. The lambdas delay
  // evaluation, so a row with b = 0 never reaches a division it did not ask for.
  std::string output = RunPython(
      "import sys\n"
      "def clamp(v): return max(-2**63, min(2**63 - 1, v))\n"
      "def quotient(a, b): return (abs(a) // abs(b)) * (1 if (a < 0) == (b < 0) else -1)\n"
      "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
      "    op, a, b = line.split()\n"
      "    a, b = int(a), int(b)\n"
      "    v = {'+': lambda: a + b, '-': lambda: a - b, '*': lambda: a * b, 'n': lambda: -a,\n"
      "         '/': lambda: quotient(a, b), '%': lambda: a - b * quotient(a, b)}[op]()\n"
      "    print(clamp(v))\n",
      input);
  std::vector<std::string> lines = SplitLines(output);
  // Stops here on a mismatch, because the loop uses each line's index to pick its case.
  ASSERT_EQ(lines.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Case& c = cases[i];
    TimeInterval a(c.a), b(c.b), assigned(c.a);
    int64_t result = 0;
    switch (c.operation) {
      case '+':
        result = (a + b).Microseconds();
        assigned += b;
        break;
      case '-':
        result = (a - b).Microseconds();
        assigned -= b;
        break;
      case '*':
        result = (a * c.b).Microseconds();
        // A number may stand on either side of the product, and both orders must clamp alike.
        EXPECT_EQ((c.b * a).Microseconds(), result) << c.a << " * " << c.b;
        assigned *= c.b;
        break;
      case '/':
        result = (a / c.b).Microseconds();
        // The interval quotient must equal the microseconds left by dividing by the plain number,
        // including INT64_MIN / -1, which clamps to INT64_MAX.
        EXPECT_EQ(a / b, result) << c.a << " / " << c.b;
        assigned /= c.b;
        break;
      case '%':
        result = (a % b).Microseconds();
        assigned = a % b;
        break;
      case 'n':
        result = (-a).Microseconds();
        assigned = -a;
        break;
    }
    EXPECT_EQ(std::to_string(result), lines[i]) << c.operation << " " << c.a << " " << c.b;
    EXPECT_EQ(assigned.Microseconds(), result) << c.operation << "= " << c.a << " " << c.b;
  }
}

}  // namespace
