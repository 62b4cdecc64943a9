#include "Platform/Universe/Basics/CaughtException.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
struct TransferFailed {
  int code;
};
struct NeverRegistered {};
// Only the test of single registration registers these.
struct WideFailure {
  int code;
};
struct NarrowFailure : WideFailure {};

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
  for (std::thread& t : threads) t.join();
  AutoPtr<CaughtException> caught = Capture([] { throw StackFull(); });
  EXPECT_THROW(ConsumeAndThrowACopy(std::move(caught)), StackFull);
}

// Copiers are tried newest first, and a copier for a base class also takes a derived
// exception (as the base). A second registration of the base after the derived one
// must do nothing: were it added again, it would be the newest and cut the derived
// exception down to its base.
TEST(CaughtExceptionTest, ATypeRegisteredAgainKeepsItsFirstPlace) {
  RegisterExceptionCopier<WideFailure>();
  RegisterExceptionCopier<NarrowFailure>();
  RegisterExceptionCopier<WideFailure>();
  AutoPtr<CaughtException> caught = Capture([] {
    NarrowFailure failure;
    failure.code = 7;
    throw failure;
  });
  int narrowCode = 0;
  bool wideOnly = false;
  try {
    ConsumeAndThrowACopy(std::move(caught));
  } catch (const NarrowFailure& e) {
    narrowCode = e.code;
  } catch (const WideFailure&) {
    wideOnly = true;
  }
  EXPECT_EQ(narrowCode, 7);
  EXPECT_FALSE(wideOnly);
}
