#include "app/console_events.h"

#include <windows.h>

namespace quillbrook::cli {
namespace {

// STATUS_CONTROL_C_EXIT, as the C runtime's own handler ends a process.
constexpr UINT kInterruptedStatus = 0xC000013A;

BOOL WINAPI EndOnEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  // The engine's handler ran before this one: the output is old or whole.
  static const char kMessage[] = "quillbrook-cli: interrupted\n";
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != nullptr && err != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(err, kMessage, sizeof kMessage - 1, &written, nullptr);
  }
  // At once, on this thread: the main thread may be inside a call, and
  // ending the process from here must run none of its clean-up beside it.
  TerminateProcess(GetCurrentProcess(), kInterruptedStatus);
  return TRUE;
}

}  // namespace

void EndOnConsoleEvents() { SetConsoleCtrlHandler(EndOnEvent, TRUE); }

ConsoleEventHandler ConsoleEventHandlerForTesting() { return EndOnEvent; }

}  // namespace quillbrook::cli
