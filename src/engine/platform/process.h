// The process around a replace: what ends it (signals on POSIX, console
// events on Windows) removes a temporary output first, or waits while an
// output is rewritten in place; the scan's thread never takes those events;
// the umask new outputs get. One implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace quillbrook::os {

// The most temporary files the process may have at once, each removed by
// whatever ends the process: a replace has at most two (the output's and an
// in-place rewrite's scratch copy), and the command line runs at most
// kMostTemporaries / 2 replaces at once. A fixed table, since the handler
// that removes them may not allocate.
inline constexpr std::size_t kMostTemporaries = 2 * 1024 + 64;

// Prepares the process for the engine; call it once at start-up, while the
// process has one thread, before it opens anything. On POSIX opens closed
// descriptors 0, 1 and 2 on /dev/null (Windows never reuses a standard
// handle's value for another file). Reads the umask, ignores SIGXFSZ so that a write
// beyond the file-size limit fails with EFBIG instead of ending the process,
// and installs the clean-up of temporary files for every signal or console
// event that ends the process.
void PrepareProcess();
// Installs the clean-up again where it is missing (a library user that never
// called PrepareProcess, or a child that reset the dispositions): the commit
// calls it first. Signals the process ignores stay ignored.
void EnsureEndingCleanup();

// While one lives, what would end the process waits: it ends the process
// once the holder is gone. Held around the copy into an output rewritten in
// place, so that the output is all old or all new.
class EndingHeld {
 public:
  EndingHeld();
  ~EndingHeld();
  EndingHeld(const EndingHeld&) = delete;
  EndingHeld& operator=(const EndingHeld&) = delete;
};

// Runs `work` on a thread of its own that never takes what ends the process:
// that goes to the thread that writes the output.
std::thread StartWorker(std::function<void()> work);

#ifdef _WIN32
// The handler of the console events, for tests to call as the system would:
// it returns once an output rewritten in place is whole, with the temporary
// files deleted, and passes the event on (FALSE).
using ConsoleEventHandler = int(__stdcall*)(unsigned long event);
ConsoleEventHandler ConsoleEventHandlerForTesting();
#endif

// The umask read at start-up (0 where there is none).
std::uint32_t ProcessUmask();
// Reads the umask again, for tests that change it.
void ReadUmaskForTesting();

}  // namespace quillbrook::os
