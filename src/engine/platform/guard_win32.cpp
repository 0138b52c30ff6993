// The in-page error guard. With share mode 0 no other program can shorten a
// mapped file, but a network or removable volume can still fail under the
// view: the access then raises EXCEPTION_IN_PAGE_ERROR. While a guarded body
// runs, a vectored handler sends such a fault inside its view back to
// RunGuarded: it resumes the context RunGuarded captured, through the
// system's own continue path, so the dispatcher unwinds its state and no
// frame of this layer is jumped over. Any other exception goes on to the
// next handler.
#include <windows.h>

#include <atomic>

#include "platform/guard.h"

namespace quillbrook::os {
namespace {

struct GuardState {
  CONTEXT* resume = nullptr;
  volatile LONG* faulted = nullptr;
  const char* begin = nullptr;
  const char* end = nullptr;
};
thread_local GuardState t_guard;

LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  GuardState& guard = t_guard;
  if (!guard.resume || record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // ExceptionInformation[1] is the data address whose page could not be read.
  const char* address = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  if (address < guard.begin || address >= guard.end) return EXCEPTION_CONTINUE_SEARCH;
  *guard.faulted = 1;
  *pointers->ContextRecord = *guard.resume;
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

// The handler is added and removed by each guarded call.
void InstallFaultGuard() {}

bool RunGuarded(const void* view, std::uint64_t size, void (*body)(void*), void* context) {
  // The handler lives exactly as long as this call; first in line, so that no
  // other handler sees a fault that is ours.
  void* handler = AddVectoredExceptionHandler(1, OnException);
  if (!handler) return false;
  const GuardState saved = t_guard;
  volatile LONG faulted = 0;
  CONTEXT resume;
  // Returns twice: now, and again when the handler resumes this context after
  // a fault, with `faulted` set. Nothing below may live only in a register
  // across that: `faulted` is volatile, the rest is not changed after here.
  RtlCaptureContext(&resume);
  if (!faulted) {
    const char* begin = static_cast<const char*>(view);
    t_guard = {&resume, &faulted, begin, begin + size};
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the handler must see the guard armed
    body(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  t_guard = saved;
  RemoveVectoredExceptionHandler(handler);
  return faulted == 0;
}

}  // namespace quillbrook::os
