#include "app/ordered_pool.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillbrook::cli {
namespace {

constexpr std::size_t kRing = 1024;

// The hand-off between the caller's thread and the workers, under one
// mutex taken once per batch: the caller queues tasks in order, each worker
// claims a batch of them at a time, runs them without the lock and puts
// their results into a ring of slots indexed by their place in the order.
// Workers wait only for an empty queue, the caller only for a full ring or
// queue or the next result: a wake-up is sent only to a side that waits.
class Pool {
 public:
  Pool(std::size_t ring, std::size_t queued, std::size_t workers)
      : m_slots(ring), m_mostQueued(queued), m_workers(workers) {}

  // A worker's loop: runs batches of queued tasks until the pool closes.
  void Work() {
    std::vector<std::pair<std::size_t, Task>> batch;
    std::vector<std::pair<std::size_t, Finished>> done;
    std::unique_lock lock(m_mutex);
    for (;;) {
      ++m_idle;
      m_work.wait(lock, [&] { return !m_queue.empty() || m_closed; });
      --m_idle;
      if (m_queue.empty()) return;
      // A fair share of what is queued, so that one worker does not take
      // the files the others could run meanwhile.
      const std::size_t take = std::clamp<std::size_t>(m_queue.size() / m_workers, 1, kMostInBatch);
      for (std::size_t i = 0; i < take; ++i) {
        batch.push_back(std::move(m_queue.front()));
        m_queue.pop_front();
      }
      if (m_callerWaits) m_ready.notify_one();  // room in the queue
      lock.unlock();
      for (auto& [index, task] : batch) {
        done.emplace_back(index, task());
        task = nullptr;  // what it holds (its folder) goes now
      }
      batch.clear();
      lock.lock();
      for (auto& [index, finished] : done) m_slots[index % m_slots.size()] = std::move(finished);
      done.clear();
      if (m_callerWaits) m_ready.notify_one();
    }
  }

  // Queues a task once it fits, delivering what is ready meanwhile.
  void Give(Task task, const std::function<void(Finished&)>& deliver) {
    std::unique_lock lock(m_mutex);
    for (;;) {
      DeliverReady(lock, deliver);
      if (m_given - m_delivered < m_slots.size() && m_queue.size() < m_mostQueued) break;
      WaitAsCaller(lock);
    }
    m_queue.emplace_back(m_given++, std::move(task));
    if (m_idle > 0) m_work.notify_one();
  }

  // Delivers every result still to come, then lets the workers go.
  void Drain(const std::function<void(Finished&)>& deliver) {
    std::unique_lock lock(m_mutex);
    for (;;) {
      DeliverReady(lock, deliver);
      if (m_delivered == m_given) break;
      WaitAsCaller(lock);
    }
    Close(lock);
  }

  void Close() {
    std::unique_lock lock(m_mutex);
    Close(lock);
  }

 private:
  static constexpr std::size_t kMostInBatch = 16;

  void Close(std::unique_lock<std::mutex>&) {
    m_closed = true;
    m_work.notify_all();
  }

  void WaitAsCaller(std::unique_lock<std::mutex>& lock) {
    m_callerWaits = true;
    m_ready.wait(lock);
    m_callerWaits = false;
  }

  // Delivers results in order for as long as the next one is there; the
  // lock is let go while each is printed.
  void DeliverReady(std::unique_lock<std::mutex>& lock, const std::function<void(Finished&)>& deliver) {
    for (;;) {
      std::optional<Finished>& slot = m_slots[m_delivered % m_slots.size()];
      if (m_delivered == m_given || !slot) return;
      Finished finished = std::move(*slot);
      slot.reset();
      ++m_delivered;
      lock.unlock();
      deliver(finished);
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_work;   // workers: a task queued, or the pool closed
  std::condition_variable m_ready;  // the caller: a result in, or room in the queue
  std::deque<std::pair<std::size_t, Task>> m_queue;
  std::vector<std::optional<Finished>> m_slots;
  std::size_t m_mostQueued;
  std::size_t m_workers;
  std::size_t m_given = 0;
  std::size_t m_delivered = 0;
  std::size_t m_idle = 0;
  bool m_callerWaits = false;
  bool m_closed = false;
};

// Joins the workers on every path out, after the pool has closed.
struct Workers {
  Pool& pool;
  std::vector<std::thread> threads;
  ~Workers() {
    pool.Close();
    for (std::thread& thread : threads) thread.join();
  }
};

}  // namespace

std::uint64_t FileTurns::Take(const std::string& identity) {
  std::lock_guard lock(m_mutex);
  return m_files[identity].taken++;
}

void FileTurns::Wait(const std::string& identity, std::uint64_t turn) {
  std::unique_lock lock(m_mutex);
  m_ended.wait(lock, [&] { return m_files[identity].serving == turn; });
}

void FileTurns::End(const std::string& identity) {
  std::lock_guard lock(m_mutex);
  Turns& turns = m_files[identity];
  if (++turns.serving == turns.taken) m_files.erase(identity);
  m_ended.notify_all();
}

void RunInOrder(unsigned workers, const std::function<bool(Task&)>& next,
                const std::function<void(Finished&)>& deliver) {
  const std::size_t threads = workers > 0 ? workers : 1;
  // Results wait in a ring of at least kRing, so that one large file holds
  // up the printing but not the work; tasks not yet started are fewer, since
  // each keeps its folder open.
  Pool pool(std::max(kRing, 2 * threads), std::max<std::size_t>(64, 4 * threads), threads);
  Workers running{pool, {}};
  if (workers > 1) {
    try {
      for (unsigned i = 0; i < workers; ++i) running.threads.emplace_back([&pool] { pool.Work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for: the ones started do the work.
    }
  }
  Task task;
  if (running.threads.empty()) {
    while (next(task)) {
      Finished finished = task();
      deliver(finished);
    }
    return;
  }
  while (next(task)) pool.Give(std::move(task), deliver);
  pool.Drain(deliver);
}

}  // namespace quillbrook::cli
