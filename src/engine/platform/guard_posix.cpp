// The SIGBUS guard. Touching a page of a mapping beyond the end of a file
// that another program shortened raises SIGBUS (BUS_ADRERR). While a guarded
// body runs, such a fault inside its view jumps back to RunGuarded; every
// other SIGBUS goes to the disposition the process had before. The handler
// stays installed for the life of the process: nothing that arrives from
// outside takes it down.
#include <csetjmp>
#include <csignal>

#include <atomic>
#include <mutex>

#include <pthread.h>

#include "platform/guard.h"
#include "platform/posix_internal.h"

namespace quillbrook::os {
namespace {

struct GuardState {
  sigjmp_buf* jump = nullptr;
  const char* begin = nullptr;
  const char* end = nullptr;
};
thread_local GuardState t_guard;
struct sigaction g_previousBusHandler;

// Runs in a signal handler: reads this thread's guard (plain thread-local
// data, constant-initialised) and calls only siglongjmp, the previous
// handler or EndAsSignalWould.
void OnBusError(int signal, siginfo_t* info, void* ucontext) {
  const char* addr = static_cast<const char*>(info->si_addr);
  GuardState& guard = t_guard;
  if (info->si_code == BUS_ADRERR && guard.jump && addr >= guard.begin && addr < guard.end) {
    siglongjmp(*guard.jump, 1);
  }
  const struct sigaction& previous = g_previousBusHandler;
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, ucontext);
  } else if (previous.sa_handler == SIG_IGN && info->si_code <= 0) {
    // Sent by a process and ignored before: ignored still.
  } else if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
  } else {
    // A fault the kernel would not let be ignored, or the default action.
    posix::EndAsSignalWould(signal);
  }
}

}  // namespace

// Installs the handler, or installs it again where someone replaced it.
void InstallFaultGuard() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  struct sigaction current {};
  if (sigaction(SIGBUS, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnBusError) return;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  g_previousBusHandler = current;
  sigaction(SIGBUS, &action, nullptr);
}

bool RunGuarded(const void* view, std::uint64_t size, void (*body)(void*), void* context) {
  InstallFaultGuard();
  sigjmp_buf jump;
  GuardState saved = t_guard;
  // Save the signal mask (second argument 1): the jump leaves the handler,
  // and SIGBUS must not stay blocked for the next fault. The mask saved here
  // also has SIGBUS blocked again after a jump, where the process had it
  // blocked.
  if (sigsetjmp(jump, 1) != 0) {
    t_guard = saved;
    return false;
  }
  // A blocked SIGBUS would not reach the handler: the kernel would end the
  // process instead. A blocked mask is inherited across exec.
  sigset_t bus;
  sigset_t previousMask;
  sigemptyset(&bus);
  sigaddset(&bus, SIGBUS);
  pthread_sigmask(SIG_UNBLOCK, &bus, &previousMask);
  const char* begin = static_cast<const char*>(view);
  t_guard = {&jump, begin, begin + size};
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the handler must see the guard armed
  body(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = saved;
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  return true;
}

}  // namespace quillbrook::os
