// The console events that end the process during a replace (Ctrl+C,
// Ctrl+Break, closing the console, logging off, shutting down) and the
// registry of temporary files they delete first. Windows delivers them on a
// thread of its own, so a worker needs no mask and an event that comes while
// an output is rewritten in place waits on that thread until it is whole.
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <mutex>

#include "platform/process.h"
#include "platform/win32_internal.h"

namespace quillbrook::os {
namespace win32 {

struct PendingTemporary {
  std::atomic<int> state{0};  // 0 free, 1 being filled in, 2 armed
  wchar_t path[1024] = {};
};

namespace {

PendingTemporary g_pending[kMostTemporaries];
std::atomic<int> g_held{0};

// Runs on the thread the system starts for the event, not in a signal
// handler: it may wait for an in-place rewrite and delete files.
BOOL WINAPI OnConsoleEvent(DWORD event) {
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
  // An output being rewritten in place is finished first.
  while (g_held.load(std::memory_order_acquire) > 0) Sleep(1);
  for (PendingTemporary& pending : g_pending) {
    // Opened with FILE_SHARE_DELETE: the file goes when its handle closes,
    // as the process ends.
    if (pending.state.load(std::memory_order_acquire) == 2) DeleteFileW(pending.path);
  }
  return FALSE;  // the next handler, at last the system's, ends the process
}

}  // namespace

PendingTemporary* RegisterTemporary(const std::wstring& path) {
  if (path.size() >= sizeof g_pending[0].path / sizeof(wchar_t)) return nullptr;
  for (PendingTemporary& pending : g_pending) {
    int expected = 0;
    if (pending.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      wmemcpy(pending.path, path.c_str(), path.size() + 1);
      pending.state.store(2, std::memory_order_release);
      return &pending;
    }
  }
  return nullptr;
}

void Unregister(PendingTemporary* pending) {
  if (pending) pending->state.store(0, std::memory_order_release);
}

}  // namespace win32

void EnsureEndingCleanup() {
  static std::once_flag once;
  std::call_once(once, [] { SetConsoleCtrlHandler(win32::OnConsoleEvent, TRUE); });
}

void PrepareProcess() { EnsureEndingCleanup(); }

EndingHeld::EndingHeld() { win32::g_held.fetch_add(1, std::memory_order_acq_rel); }
EndingHeld::~EndingHeld() { win32::g_held.fetch_sub(1, std::memory_order_acq_rel); }

std::thread StartWorker(std::function<void()> work) { return std::thread(std::move(work)); }

// Windows has no umask.
std::uint32_t ProcessUmask() { return 0; }
void ReadUmaskForTesting() {}

ConsoleEventHandler ConsoleEventHandlerForTesting() { return win32::OnConsoleEvent; }

}  // namespace quillbrook::os
