// Every step a test may replace, in one table: the flushes of a view and of
// a file, the taking of a read lease, the gather call that writes an output,
// the common services' open, the code page converter's load, and the size
// from which a replace scans ahead of its writer. An empty entry means the
// real step, which its owner keeps; the owner asks the table each time it
// takes the step.
//
// Tests change an entry only through ScopedSeam, which puts the previous
// value back when it goes, on every path out of a test (a failed ASSERT
// included), so no test can leave one changed for the next.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <type_traits>
#include <utility>

namespace quillbrook::os {
using FileHandle = std::intptr_t;  // as platform/file.h declares it
enum class Lease;                  // platform/file.h
}  // namespace quillbrook::os
namespace quillbrook::output {
struct Piece;  // engine/output/output.h
}  // namespace quillbrook::output

namespace quillbrook::seams {

struct Table {
  // Writes a view's pages to the disk (os::FlushView); true when it did.
  bool (*flushView)(void* view, std::uint64_t size) = nullptr;
  // Writes a file's data to the disk (os::FlushFile, the folder's flush on
  // POSIX too); true when it did.
  bool (*flushFile)(os::FileHandle file) = nullptr;
  // Takes a source's read lease (os::TakeReadLease).
  os::Lease (*takeReadLease)(os::FileHandle file) = nullptr;
  // Writes a leading part of an output's pieces (output::GatherWrite).
  std::int64_t (*gatherWrite)(os::FileHandle file, std::span<const output::Piece> pieces) = nullptr;
  // The common services' open(2) of the sample files.
  int (*open)(const char* path, int flags, unsigned mode) = nullptr;
  // A load of the code page converter fails with this error when set.
  std::error_code codePageLoadFailure;
  // The mapped size from which a replace scans ahead of its writer
  // (ClsMemFile's default otherwise): 0 always, UINT64_MAX never.
  std::optional<std::uint64_t> scanAheadFrom;
  // The largest file a count with a read buffer reads rather than maps
  // (ClsMemFile::kReadWholeUpTo otherwise).
  std::optional<std::uint64_t> readWholeUpTo;
};

// A copy of the table as it is now: owners take the entry they need.
Table Current();

namespace detail {
// The table's one writer is ScopedSeam.
void Exchange(void (*swap)(Table& table, void* value), void* value);
}  // namespace detail

// Sets one entry of the table while it lives, then restores the previous
// value:  seams::ScopedSeam flush(&seams::Table::flushFile, FailingFlush);
template <class T>
class ScopedSeam {
 public:
  ScopedSeam(T Table::*entry, std::type_identity_t<T> value) : m_entry(entry), m_value(std::move(value)) { Swap(); }
  ~ScopedSeam() { Swap(); }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  void Swap() {
    detail::Exchange(
        [](Table& table, void* self) {
          auto& seam = *static_cast<ScopedSeam*>(self);
          std::swap(table.*seam.m_entry, seam.m_value);
        },
        this);
  }

  T Table::*m_entry;
  T m_value;  // the value to set, then the one to restore
};

}  // namespace quillbrook::seams
