#include "Platform/Universe/Basics/CaughtException.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
struct TransferFailed {
  int code;
};
struct NeverRegistered {};

AutoPtr<CaughtException> Capture(void (*thrower)()) {
  try {
    thrower();
  } catch (...) {
    return CopyCurrentException();
  }
  return nullptr;
}
}  // namespace

TEST(CaughtExceptionTest, CarriesACopyToAnotherThreadAndThrowsItThere) {
  RegisterExceptionCopier<TransferFailed>();
  RegisterExceptionCopier<TransferFailed>();  // once per process
  AutoPtr<CaughtException> caught = Capture([] { throw TransferFailed{42}; });
  ASSERT_TRUE(caught);
  int seen = 0;
  std::thread other([&] {
    try {
      ConsumeAndThrowACopy(std::move(caught));
    } catch (const TransferFailed& e) {
      seen = e.code;
    }
  });
  other.join();
  EXPECT_EQ(seen, 42);
  EXPECT_FALSE(caught);
}

TEST(CaughtExceptionTest, UnknownTypesBecomeExceptionCannotBeCopied) {
  RegisterExceptionCopier<DataOverflow>();
  AutoPtr<CaughtException> caught = Capture([] { throw NeverRegistered(); });
  EXPECT_THROW(ConsumeAndThrowACopy(std::move(caught)), ExceptionCannotBeCopied);
  AutoPtr<CaughtException> overflow = Capture([] { throw DataOverflow(); });
  EXPECT_THROW(ConsumeAndThrowACopy(std::move(overflow)), DataOverflow);
  EXPECT_NO_THROW(ConsumeAndThrowACopy(nullptr));
}

TEST(CaughtExceptionTest, RegistrationFromManyThreadsAtOnceIsSafe) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([] {
      RegisterExceptionCopier<FormatError>();
      RegisterExceptionCopier<StackFull>();
    });
  for (std::thread& t : threads)
    t.join();
  AutoPtr<CaughtException> caught = Capture([] { throw StackFull(); });
  EXPECT_THROW(ConsumeAndThrowACopy(std::move(caught)), StackFull);
}
