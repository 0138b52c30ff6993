// The Windows counterpart of a source that fails under its view: the in-page
// error guard (the POSIX half tests the SIGBUS guard with files shortened
// under the view). Wine reports a page lost under a view as an access
// violation, not as EXCEPTION_IN_PAGE_ERROR, so the fault is raised as the
// system raises it for a failing volume: the exception record carries the
// data address.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

#include "platform/guard.h"

namespace {

namespace os = quillbrook::os;

// Raises the exception a failed page-in of `address` gives.
[[noreturn]] void RaiseInPageError(const void* address) {
  const ULONG_PTR info[3] = {0, reinterpret_cast<ULONG_PTR>(address), static_cast<ULONG_PTR>(0xC000009CL)};
  RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
  std::abort();
}

TEST(InPageGuard, AFaultInTheViewEndsTheBodyWithFalse) {
  char view[64] = {};
  int reached = 0;
  const bool intact = os::Guarded(view, sizeof view, [&] {
    reached = 1;
    RaiseInPageError(view + 40);
    reached = 2;
  });
  EXPECT_FALSE(intact);
  EXPECT_EQ(reached, 1);
}

TEST(InPageGuard, ABodyWithoutFaultRunsToItsEnd) {
  char view[64] = {};
  int sum = 0;
  EXPECT_TRUE(os::Guarded(view, sizeof view, [&] {
    for (char c : view) sum += c + 1;
  }));
  EXPECT_EQ(sum, 64);
}

TEST(InPageGuard, GuardsOneCallAfterAnotherAndLeavesNoHandler) {
  char view[64] = {};
  for (int i = 0; i < 100; ++i) {
    ASSERT_FALSE(os::Guarded(view, sizeof view, [&] { RaiseInPageError(view + i % 64); })) << i;
    ASSERT_TRUE(os::Guarded(view, sizeof view, [] {})) << i;
  }
}

// Faults that are not ours go on: an in-page error outside the view, and an
// access violation inside it, still end the process. The child ends through
// its unhandled-exception filter with the exception's code, so that no
// debugger is started for it.
LONG CALLBACK ExitWithCode(EXCEPTION_POINTERS* pointers) {
  ExitProcess(pointers->ExceptionRecord->ExceptionCode);
}

TEST(InPageGuardDeathTest, AFaultOutsideTheViewIsNotCaught) {
  char view[64] = {};
  char other[64] = {};
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(ExitWithCode);
        os::Guarded(view, sizeof view, [&] { RaiseInPageError(other + 8); });
      },
      ::testing::ExitedWithCode(EXCEPTION_IN_PAGE_ERROR), "");
}

TEST(InPageGuardDeathTest, AnAccessViolationIsNotCaught) {
  char view[64] = {};
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(ExitWithCode);
        os::Guarded(view, sizeof view, [&] {
          const ULONG_PTR info[2] = {0, reinterpret_cast<ULONG_PTR>(view + 8)};
          RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 2, info);
        });
      },
      ::testing::ExitedWithCode(EXCEPTION_ACCESS_VIOLATION), "");
}

TEST(InPageGuardDeathTest, AFaultAfterTheGuardedCallIsNotCaught) {
  char view[64] = {};
  ASSERT_TRUE(os::Guarded(view, sizeof view, [] {}));
  EXPECT_EXIT(
      {
        SetUnhandledExceptionFilter(ExitWithCode);
        RaiseInPageError(view + 8);
      },
      ::testing::ExitedWithCode(EXCEPTION_IN_PAGE_ERROR), "");
}

}  // namespace
