// Signals that end the process during a replace, the registry of temporary
// files they remove first, the worker thread that never takes them, and the
// umask.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <atomic>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <sys/stat.h>

#include "platform/guard.h"
#include "platform/posix_internal.h"
#include "platform/process.h"

namespace quillbrook::os {
namespace posix {

// Every signal whose default action ends the process and that another
// process may send: the classic ones, ABRT, SYS and TRAP (which the process
// may also raise for a fault of its own), and every real-time signal. SIGXFSZ
// is ignored instead (a write beyond the file-size limit then fails with
// EFBIG); SIGSEGV, SIGBUS, SIGILL and SIGFPE are faults, which the fault
// guard and the system's default handle.
constexpr int kClassicEnding[] = {SIGHUP,  SIGINT,    SIGQUIT,   SIGTRAP, SIGABRT, SIGUSR1, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                                  SIGSYS};
constexpr std::size_t kMaxEnding = sizeof kClassicEnding / sizeof kClassicEnding[0] + 64;
struct EndingTable {
  int signals[kMaxEnding] = {};
  std::size_t count = 0;
};

EndingTable MakeEndingTable() {
  EndingTable table;
  for (int signal : kClassicEnding) table.signals[table.count++] = signal;
  // SIGRTMIN and SIGRTMAX are run-time values: the C library keeps the first
  // real-time signals for itself.
  for (int signal = SIGRTMIN; signal <= SIGRTMAX && table.count < kMaxEnding; ++signal) {
    table.signals[table.count++] = signal;
  }
  return table;
}

// Made before main() and never changed afterwards, so that a handler reads
// it with no lock and no guard of a function's static to pass.
const EndingTable g_ending = MakeEndingTable();

// Safe in a signal handler: reads a constant table.
const EndingTable& Ending() { return g_ending; }

struct sigaction g_previousEnding[kMaxEnding];

struct PendingTemporary {
  std::atomic<int> state{0};  // 0 free, 1 being filled in, 2 armed
  int folder = -1;
  char name[NAME_MAX + 1] = {};
};
PendingTemporary g_pending[kMostTemporaries];

// A break notice of the lease this thread holds has come. The notice is
// sent to the thread that took the lease (F_SETOWN_EX), and its handler runs
// there; set only while the thread holds a lease.
thread_local volatile std::sig_atomic_t t_leaseBreakNoticed = 0;

bool LeaseBreakNoticed() { return t_leaseBreakNoticed != 0; }
void ForgetLeaseBreak() { t_leaseBreakNoticed = 0; }

// How many EndingHeld live, and the signal that came meanwhile.
std::atomic<int> g_held{0};
std::atomic<int> g_heldSignal{0};

// Runs in a signal handler (and after one, from EndingHeld): calls only
// unlinkat, which is async-signal-safe, and reads lock-free atomics.
void RemoveTemporaries() {
  for (PendingTemporary& pending : g_pending) {
    if (pending.state.load(std::memory_order_acquire) == 2) unlinkat(pending.folder, pending.name, 0);
  }
}

// Runs in a signal handler: calls only sigaction, sigemptyset, sigaddset,
// pthread_sigmask and raise, all async-signal-safe.
void EndAsSignalWould(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

namespace {

// The handler of every ending signal. Runs in a signal handler, so it calls
// only what is async-signal-safe (RemoveTemporaries, EndAsSignalWould, the
// previous handler, which was the process's to make safe), touches errno
// only to restore it, and reads tables that no longer change and lock-free
// atomics.
void OnEndingSignal(int signal, siginfo_t* info, void* ucontext) {
  // A read lease's break notice (F_SETSIG SIGIO, POLL_MSG from the kernel;
  // no other process can send that code): the call that holds the lease sees
  // the break itself. Not an ending.
  if (signal == SIGIO && info && info->si_code == POLL_MSG) {
    t_leaseBreakNoticed = 1;
    return;
  }
  const int savedErrno = errno;
  const EndingTable& ending = Ending();
  std::size_t index = 0;
  while (index < ending.count && ending.signals[index] != signal) ++index;
  if (index == ending.count) return;
  const struct sigaction& previous = g_previousEnding[index];
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, ucontext);  // the process goes on: the replace cleans up itself
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else if (g_held.load(std::memory_order_acquire) > 0) {
    // An output is being rewritten in place: the last holder ends the process.
    int none = 0;
    g_heldSignal.compare_exchange_strong(none, signal, std::memory_order_acq_rel);
  } else {
    RemoveTemporaries();
    EndAsSignalWould(signal);
  }
  errno = savedErrno;
}

}  // namespace

PendingTemporary* RegisterTemporary(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return nullptr;
  for (PendingTemporary& pending : g_pending) {
    int expected = 0;
    if (pending.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      pending.folder = folder;
      std::memcpy(pending.name, name.c_str(), name.size() + 1);
      pending.state.store(2, std::memory_order_release);
      return &pending;
    }
  }
  return nullptr;
}

void Unregister(PendingTemporary* pending) {
  if (pending) pending->state.store(0, std::memory_order_release);
}

EndingSignalsBlocked::EndingSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  const EndingTable& ending = Ending();
  for (std::size_t i = 0; i < ending.count; ++i) sigaddset(&set, ending.signals[i]);
  pthread_sigmask(SIG_BLOCK, &set, &m_saved);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
}

}  // namespace posix

namespace {

// ---- The umask ------------------------------------------------------------
// Read without changing it where the kernel reports it; otherwise by setting
// and restoring it, which is safe only while the process has one thread: at
// start-up, during static initialisation.
mode_t ReadUmaskNow() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

std::atomic<mode_t> g_umask{ReadUmaskNow()};

}  // namespace

namespace {

std::mutex g_setUpMutex;

// Installs the ending signals' handler for the table's `index`-th signal
// where it is missing; a signal the process ignores stays ignored. Called
// with g_setUpMutex held.
void EnsureHandlerAt(std::size_t index) {
  using namespace posix;
  const EndingTable& ending = Ending();
  struct sigaction current {};
  if (sigaction(ending.signals[index], nullptr, &current) != 0) return;
  const bool ours = (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == OnEndingSignal;
  const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
  if (ours || ignored) return;
  struct sigaction action {};
  action.sa_sigaction = OnEndingSignal;
  // SIGIO without SA_RESTART: a lease's break notice interrupts a write that
  // blocks (a full pipe), so that the call can end and let the writer go.
  action.sa_flags = SA_SIGINFO | (ending.signals[index] == SIGIO ? 0 : SA_RESTART);
  sigemptyset(&action.sa_mask);
  for (std::size_t other = 0; other < ending.count; ++other) sigaddset(&action.sa_mask, ending.signals[other]);
  g_previousEnding[index] = current;
  sigaction(ending.signals[index], &action, nullptr);
}

}  // namespace

void EnsureEndingCleanup() {
  std::lock_guard<std::mutex> lock(g_setUpMutex);
  struct sigaction current {};
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
      current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
  }
  for (std::size_t i = 0; i < posix::Ending().count; ++i) EnsureHandlerAt(i);
}

void posix::EnsureLeaseNoticeHandled() {
  // Once per process: a count over a tree takes a lease per file, and the
  // handler stays (nothing here or in the toolkit takes SIGIO over).
  static std::atomic<bool> s_handled{false};
  if (s_handled.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_setUpMutex);
  const EndingTable& ending = Ending();
  for (std::size_t i = 0; i < ending.count; ++i) {
    if (ending.signals[i] == SIGIO) EnsureHandlerAt(i);
  }
  s_handled.store(true, std::memory_order_release);
}

EndingHeld::EndingHeld() { posix::g_held.fetch_add(1, std::memory_order_acq_rel); }

EndingHeld::~EndingHeld() {
  if (posix::g_held.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const int signal = posix::g_heldSignal.exchange(0, std::memory_order_acq_rel);
  if (signal == 0) return;
  posix::RemoveTemporaries();
  posix::EndAsSignalWould(signal);
}

std::thread StartWorker(std::function<void()> work) {
  // The new thread starts with the mask of the thread that makes it.
  posix::EndingSignalsBlocked blocked;
  return std::thread(std::move(work));
}

namespace {

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, in turn,
// so that each takes its own number: no file the process opens later can
// take one of them and get the lines meant for standard output or error.
// Each is opened for the other direction, so that a write to a closed
// standard output still fails (EBADF) instead of vanishing.
void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
    if (opened != fd) {
      // No /dev/null to be had: better no run than lines in another file.
      static constexpr char kWhy[] = "quillbrook: cannot open /dev/null for a closed standard descriptor\n";
      if (fd != 2) (void)!write(2, kWhy, sizeof kWhy - 1);
      _exit(2);
    }
  }
}

}  // namespace

void PrepareProcess() {
  OpenClosedStandardDescriptors();
  g_umask.store(ReadUmaskNow());
  EnsureEndingCleanup();
  InstallFaultGuard();
}

std::uint32_t ProcessUmask() { return g_umask.load(); }

void ReadUmaskForTesting() { g_umask.store(ReadUmaskNow()); }

}  // namespace quillbrook::os
