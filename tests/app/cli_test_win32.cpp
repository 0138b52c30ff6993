// The Windows half of the command-line suite: the Windows facts the shared
// tests use, and a console event during a replace. Every test of the suite
// runs on Windows; the rows and tests that need a POSIX system are in
// cli_test_posix.cpp.
#include "cli_test.h"

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli.h"
#include "app/console_events.h"
#include "engine/output/output.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/console_event_win32.h"

namespace quillbrook::cli_test {

// A wide command line cannot carry malformed UTF-8; a lone surrogate is what
// it can carry that is no text.
const char* const kNotText = "\xed\xa0\x80";
const char* const kCharacterDevice = "NUL";
const int kDeviceError = ERROR_WRITE_FAULT;

void LeaveDeviceError() {
  errno = EIO;
  SetLastError(kDeviceError);
}

std::error_code TooManyOpenFiles() { return std::error_code(ERROR_TOO_MANY_OPEN_FILES, std::system_category()); }

// The peak working set of the ended process. Wine reports none (0); a real
// Windows does, and then the bound holds there too.
void ExpectPeakMemoryBelow(long peakKb, long boundKb) {
  if (peakKb == 0) {
    std::cout << "peak working set not reported: the memory bound is checked on POSIX only here\n";
  } else {
    EXPECT_LT(peakKb, boundKb) << "kilobytes";
  }
}

namespace {

namespace console_events = quillbrook::testing::console_events;

// ---------------------------------------------------------------------------
// Ctrl+C or closing the console during a replace: the handlers run as the
// system runs them (the engine's, registered last, first; then the command
// line's), on a thread of their own. The command line ends with the status a
// console interrupt gives and says so; the output is the old one, or whole.

constexpr int kInterruptedStatus = static_cast<int>(0xC000013A);
DWORD g_event = CTRL_C_EVENT;

// The handlers as the system calls them: the engine's, registered last,
// first; then, when it passes the event on, the command line's.
void HandleAsTheSystemWould() {
  if (!quillbrook::os::ConsoleEventHandlerForTesting()(g_event)) {
    quillbrook::cli::ConsoleEventHandlerForTesting()(g_event);
  }
}

struct InterruptRow {
  const char* name;
  DWORD event;
  bool inPlace;
  bool insideTheCopy;
};

class CliInterrupted : public ::testing::TestWithParam<InterruptRow> {};

constexpr char kFolderVariable[] = "QUILLBROOK_CLI_INTERRUPT_FOLDER";

TEST_P(CliInterrupted, EndsWithTheInterruptStatusAndSaysSo) {
  const InterruptRow& row = GetParam();
  const console_events::RowFiles files(kFolderVariable, row.inPlace);
  ASSERT_TRUE(files.made());

  EXPECT_EXIT(
      {
        g_event = row.event;
        console_events::g_deliver = HandleAsTheSystemWould;
        quillbrook::cli::EndOnConsoleEvents();
        quillbrook::os::PrepareProcess();
        const console_events::DeliveringAtTheRowsMoment delivering(row.insideTheCopy);
        std::ostringstream out;
        std::ostringstream err;
        quillbrook::cli::Run({"replace", files.source, files.output, "ab", "X"}, out, err);
        Sleep(INFINITE);  // only the event ends the child
      },
      ::testing::ExitedWithCode(kInterruptedStatus), "quillbrook-cli: interrupted");
  EXPECT_EQ(qbt::ReadBytes(files.output), row.insideTheCopy ? console_events::Lines("X") : "old output");
  const std::vector<std::string> names =
      row.inPlace ? std::vector<std::string>{"output.txt", "second.txt", "source.txt"}
                  : std::vector<std::string>{"output.txt", "source.txt"};
  EXPECT_EQ(qbt::Listing(files.folder), names);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliInterrupted,
    ::testing::Values(InterruptRow{"CtrlCDuringARenameReplace", CTRL_C_EVENT, false, false},
                      InterruptRow{"CtrlCInsideTheInPlaceCopy", CTRL_C_EVENT, true, true},
                      InterruptRow{"CloseTheConsoleDuringARenameReplace", CTRL_CLOSE_EVENT, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace quillbrook::cli_test
