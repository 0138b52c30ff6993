// The Windows platform layer's own rows: the in-page error guard, which has
// no POSIX counterpart here (the SIGBUS guard is tested in the reliability
// suite), and the console events that end the process during a replace. Wine reports a page lost under a view as an access violation, not
// as EXCEPTION_IN_PAGE_ERROR, so the fault is raised as the system raises it
// for a failing volume: the exception record carries the data address.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/ClsMemFile.h"
#include "engine/output.h"
#include "platform/file.h"
#include "platform/guard.h"
#include "platform/process.h"
#include "support/text.h"
#include "support/test_support.h"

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

// ---------------------------------------------------------------------------
// Ctrl+C, Ctrl+Break and closing the console during a replace. The child
// calls the console handler as the system would, on a thread of its own, and
// ends the process as the system's default handler does once it returns: the
// temporary file is gone, and an output rewritten in place is whole.

namespace qbt = quillbrook::testing;

constexpr UINT kEndedByTheEvent = 7;
DWORD g_event = CTRL_C_EVENT;

// What the system does for a console event: the handler on a new thread,
// then the end of the process.
void DeliverTheEvent() {
  std::thread([] {
    const auto handler = os::ConsoleEventHandlerForTesting();
    // The system would call ExitProcess; ending at once keeps the loader out of it.
    if (!handler(g_event)) TerminateProcess(GetCurrentProcess(), kEndedByTheEvent);
  }).detach();
}

std::int64_t DeliveringGather(os::FileHandle file, std::span<const quillbrook::output::Piece> pieces) {
  DeliverTheEvent();
  quillbrook::output::SetGatherWriteForTesting(nullptr);
  Sleep(200);  // the event ends the process while the new content is written
  return quillbrook::output::GatherWrite(file, pieces);
}

int g_flushes = 0;
bool DeliveringAtTheSecondFlush(os::FileHandle) {
  // The second flush is the output's own, inside the copy over it.
  if (++g_flushes == 2) {
    DeliverTheEvent();
    Sleep(200);  // the handler waits until the output is whole
  }
  return true;
}

struct ConsoleRow {
  const char* name;
  DWORD event;
  bool inPlace;
  bool insideTheCopy;
};

class ConsoleEventDuringAReplace : public ::testing::TestWithParam<ConsoleRow> {};

// A Windows death test runs the test again in a new process: the child
// finds the parent's folder in this variable instead of making its own.
constexpr char kFolderVariable[] = "QUILLBROOK_CONSOLE_EVENT_FOLDER";

std::string Lines(const char* replacement) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " " + replacement + "\r\n";
  return text;
}

TEST_P(ConsoleEventDuringAReplace, EndsTheProcessWithNoTemporaryFileAndNoPartialOutput) {
  const ConsoleRow& row = GetParam();
  qbt::TempDir dir;
  const char* inherited = std::getenv(kFolderVariable);
  const std::string folder = inherited && *inherited ? inherited : dir.path();
  const std::string source = folder + "/source.txt";
  const std::string output = folder + "/output.txt";
  if (folder == dir.path()) {
    qbt::WriteBytes(source, Lines("ab"));
    qbt::WriteBytes(output, "old output");
    if (row.inPlace) {
      ASSERT_TRUE(qbt::MakeHardLink(output, folder + "/second.txt"));
    }
    ASSERT_EQ(_putenv_s(kFolderVariable, folder.c_str()), 0);
  }

  EXPECT_EXIT(
      {
        g_event = row.event;
        if (row.insideTheCopy) {
          os::SetFlushFileForTesting(DeliveringAtTheSecondFlush);
        } else {
          quillbrook::output::SetGatherWriteForTesting(DeliveringGather);
        }
        quillbrook::ClsMemFile engine;
        engine.ReplaceTextInFile(source, output, "ab", "X");
        Sleep(INFINITE);  // only the event ends the child
      },
      ::testing::ExitedWithCode(kEndedByTheEvent), "");
  _putenv_s(kFolderVariable, "");
  // Compared by size and then by bytes, so that a failure prints no megabytes.
  const std::string now = qbt::ReadBytes(output);
  const std::string expected = row.insideTheCopy ? Lines("X") : "old output";
  EXPECT_EQ(now.size(), expected.size());
  EXPECT_TRUE(now == expected) << now.substr(0, 40);
  if (row.inPlace) {
    EXPECT_TRUE(qbt::ReadBytes(folder + "/second.txt") == now);
  }
  const std::vector<std::string> names =
      row.inPlace ? std::vector<std::string>{"output.txt", "second.txt", "source.txt"}
                  : std::vector<std::string>{"output.txt", "source.txt"};
  EXPECT_EQ(qbt::Listing(folder), names);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleEventDuringAReplace,
    ::testing::Values(ConsoleRow{"CtrlC", CTRL_C_EVENT, false, false},
                      ConsoleRow{"CtrlBreak", CTRL_BREAK_EVENT, false, false},
                      ConsoleRow{"CloseTheConsole", CTRL_CLOSE_EVENT, false, false},
                      ConsoleRow{"CtrlCInPlace", CTRL_C_EVENT, true, false},
                      ConsoleRow{"CtrlCInsideTheInPlaceCopy", CTRL_C_EVENT, true, true},
                      ConsoleRow{"CloseTheConsoleInsideTheInPlaceCopy", CTRL_CLOSE_EVENT, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
