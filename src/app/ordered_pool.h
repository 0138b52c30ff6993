// Work on several files at once with the results in the order the work was
// given: a bounded pool. The caller's thread hands out the tasks and delivers
// every result; the workers only run tasks. At most twice as many tasks as
// workers are in flight (queued, running, or done and waiting for an earlier
// one), so memory is bounded by the files in flight, not by their number.
#pragma once

#include <functional>
#include <string>

namespace quillbrook::cli {

// What one file's task leaves for the caller to print.
struct Finished {
  std::string out;
  std::string err;
  int status = 0;
};

using Task = std::function<Finished()>;

// Runs each task `next` gives (false when there is none left) on up to
// `workers` threads and passes each result to `deliver`, in the order the
// tasks were given, on the caller's thread. With one worker, or where no
// thread can be started, the tasks run on the caller's thread one by one.
void RunInOrder(unsigned workers, const std::function<bool(Task&)>& next,
                const std::function<void(Finished&)>& deliver);

}  // namespace quillbrook::cli
