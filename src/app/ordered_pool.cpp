#include "app/ordered_pool.h"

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

// The hand-off between the caller's thread and the workers, all under one
// mutex: queued tasks go out in order, results come back into a ring of
// slots indexed by their place in the order.
class Pool {
 public:
  explicit Pool(std::size_t window) : m_slots(window) {}

  // A worker's loop: runs queued tasks until the pool closes.
  void Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [&] { return !m_queue.empty() || m_closed; });
      if (m_queue.empty()) return;
      auto [index, task] = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      Finished finished = task();
      lock.lock();
      m_slots[index % m_slots.size()] = std::move(finished);
      m_changed.notify_all();
    }
  }

  // Queues a task once it fits in the window, delivering what is ready meanwhile.
  void Give(Task task, const std::function<void(Finished&)>& deliver) {
    std::unique_lock lock(m_mutex);
    for (;;) {
      DeliverReady(lock, deliver);
      if (m_given - m_delivered < m_slots.size()) break;
      m_changed.wait(lock);
    }
    m_queue.emplace_back(m_given++, std::move(task));
    m_changed.notify_all();
  }

  // Delivers every result still to come, then lets the workers go.
  void Drain(const std::function<void(Finished&)>& deliver) {
    std::unique_lock lock(m_mutex);
    for (;;) {
      DeliverReady(lock, deliver);
      if (m_delivered == m_given) break;
      m_changed.wait(lock);
    }
    Close(lock);
  }

  void Close() {
    std::unique_lock lock(m_mutex);
    Close(lock);
  }

 private:
  void Close(std::unique_lock<std::mutex>&) {
    m_closed = true;
    m_changed.notify_all();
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
  std::condition_variable m_changed;
  std::deque<std::pair<std::size_t, Task>> m_queue;
  std::vector<std::optional<Finished>> m_slots;
  std::size_t m_given = 0;
  std::size_t m_delivered = 0;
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
  Pool pool(2 * static_cast<std::size_t>(workers > 0 ? workers : 1));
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
