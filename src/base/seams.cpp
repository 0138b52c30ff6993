/*
 * Keeps the one seam table behind a mutex: readers get a copy, and ScopedSeam's swap runs under
 * the same lock.
 */
#include "base/seams.h"

#include <mutex>

namespace quillbrook::seams {
namespace {

std::mutex g_mutex;
Table g_table;  // under g_mutex

}  // namespace

Table Current() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_table;
}

void detail::Exchange(void (*swap)(Table& table, void* value), void* value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  swap(g_table, value);
}

}  // namespace quillbrook::seams
