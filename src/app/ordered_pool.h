// Work on several files at once with the results in the order the work was
// given: a bounded pool. The caller's thread hands out the tasks and delivers
// every result; the workers claim tasks in batches and only run them. At
// most 1,024 tasks (or twice the workers) are in flight (queued, running, or
// done and waiting for an earlier one), and of those at most 64 (or four a
// worker) are not yet started, so memory and open folders are bounded by the
// files in flight, not by their number.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quillbrook::cli {

// What one file's task leaves for the caller to print.
struct Finished {
  std::string out;
  std::string err;
  int status = 0;
  std::int64_t result = 0;  // the file's result, for a total
};

using Task = std::function<Finished()>;

// Turns on one file: tasks on the same file (two names of it, or one named
// twice) run one after another in the order they were given, never at once,
// since the engine holds each file exclusively and a second hold would fail.
// The caller's thread takes a turn for each task as it gives it; the task
// waits for its turn and ends it. Tasks start in the order they are given,
// so the turn a task waits for belongs to a task already started.
class FileTurns {
 public:
  // The turn of the next task on `identity`.
  std::uint64_t Take(const std::string& identity);
  void Wait(const std::string& identity, std::uint64_t turn);
  void End(const std::string& identity);

 private:
  struct Turns {
    std::uint64_t taken = 0;
    std::uint64_t serving = 0;
  };
  std::mutex m_mutex;
  std::condition_variable m_ended;
  std::map<std::string, Turns> m_files;  // only files with a task in flight
};

// Runs each task `next` gives (false when there is none left) on up to
// `workers` threads and passes each result to `deliver`, in the order the
// tasks were given, on the caller's thread. With one worker, or where no
// thread can be started, the tasks run on the caller's thread one by one.
void RunInOrder(unsigned workers, const std::function<bool(Task&)>& next,
                const std::function<void(Finished&)>& deliver);

}  // namespace quillbrook::cli
