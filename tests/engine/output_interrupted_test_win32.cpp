// Ctrl+C, Ctrl+Break and closing the console during a replace, the Windows
// counterpart of the ending signals: the temporary file is gone, and an
// output rewritten in place is whole.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/seams.h"
#include "engine/ClsMemFile.h"
#include "engine/output/output.h"
#include "platform/file.h"
#include "platform/process.h"
#include "support/console_event_win32.h"
#include "support/same_bytes.h"
#include "support/test_support.h"
#include "support/text.h"

namespace {

namespace os = quillbrook::os;
namespace qbt = quillbrook::testing;
namespace console_events = quillbrook::testing::console_events;

// ---------------------------------------------------------------------------
// Ctrl+C, Ctrl+Break and closing the console during a replace. The child
// calls the console handler as the system would, on a thread of its own, and
// ends the process as the system's default handler does once it returns: the
// temporary file is gone, and an output rewritten in place is whole.

constexpr UINT kEndedByTheEvent = 7;
DWORD g_event = CTRL_C_EVENT;

// What the system does for a console event: the handler, then the end of
// the process. The system would call ExitProcess; ending at once keeps the
// loader out of it.
void HandleThenEnd() {
  if (!os::ConsoleEventHandlerForTesting()(g_event)) TerminateProcess(GetCurrentProcess(), kEndedByTheEvent);
}

struct ConsoleRow {
  const char* name;
  DWORD event;
  bool inPlace;
  bool insideTheCopy;
};

class ConsoleEventDuringAReplace : public ::testing::TestWithParam<ConsoleRow> {};

constexpr char kFolderVariable[] = "QUILLBROOK_CONSOLE_EVENT_FOLDER";

TEST_P(ConsoleEventDuringAReplace, EndsTheProcessWithNoTemporaryFileAndNoPartialOutput) {
  const ConsoleRow& row = GetParam();
  const console_events::RowFiles files(kFolderVariable, row.inPlace);
  ASSERT_TRUE(files.made());

  EXPECT_EXIT(
      {
        g_event = row.event;
        console_events::g_deliver = HandleThenEnd;
        const console_events::DeliveringAtTheRowsMoment delivering(row.insideTheCopy);
        quillbrook::ClsMemFile engine;
        engine.ReplaceTextInFile(files.source, files.output, "ab", "X");
        Sleep(INFINITE);  // only the event ends the child
      },
      ::testing::ExitedWithCode(kEndedByTheEvent), "");
  const std::string now = qbt::ReadBytes(files.output);
  EXPECT_TRUE(qbt::SameBytes(now, row.insideTheCopy ? console_events::Lines("X") : "old output"));
  if (row.inPlace) {
    EXPECT_TRUE(qbt::SameBytes(qbt::ReadBytes(files.folder + "/second.txt"), now));
  }
  const std::vector<std::string> names =
      row.inPlace ? std::vector<std::string>{"output.txt", "second.txt", "source.txt"}
                  : std::vector<std::string>{"output.txt", "source.txt"};
  EXPECT_EQ(qbt::Listing(files.folder), names);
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
