// The operating-system layer of the engine: exclusive opens, whole-file
// mappings, the guard against a mapped file shrinking underneath us and the
// committed output file, written by gather calls straight from its pieces. One implementation
// per platform (os_file_posix.cpp here); the engine itself has no #ifdef.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quillbrook::os {

// An open file. 0 means "none"; kInvalidFile is what a failed open leaves.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = 0;
inline constexpr FileHandle kInvalidFile = -1;

// A whole-file mapping object: the size it maps and its access. A zero-length
// file cannot be mapped, so a zero size means "none".
struct MappingHandle {
  std::uint64_t size = 0;
  bool writable = false;
  explicit operator bool() const { return size != 0; }
};

// Opens an existing regular file and holds it exclusively: a second open of
// the same file through this layer, by this or another process, fails at once.
// Folders, FIFOs, sockets and devices are refused without blocking. A file
// with no write permission bit at all is read-only for everyone. Returns
// kInvalidFile on failure.
FileHandle OpenExclusive(const std::string& path, bool readOnly);
void CloseFile(FileHandle file);

// A mapping of the file's whole current size; none for an empty file.
MappingHandle CreateMapping(FileHandle file, bool readOnly);
// The view of the whole mapping, or nullptr.
void* MapView(FileHandle file, const MappingHandle& mapping);
void UnmapView(void* view, const MappingHandle& mapping);
// Writes the view's changed pages to the file and waits for them.
void FlushView(void* view, const MappingHandle& mapping);

// Runs body(context) while faults on [view, view + size) are caught. Returns
// false when the body touched a page that the file no longer has (another
// program shortened it), true otherwise. The body must not own objects with
// destructors: a fault leaves its frames without unwinding them.
bool RunGuarded(const void* view, std::uint64_t size, void (*body)(void*), void* context);

template <typename Body>
bool Guarded(const void* view, std::uint64_t size, Body&& body) {
  return RunGuarded(view, size, [](void* ctx) { (*static_cast<Body*>(ctx))(); }, &body);
}

// One piece of an output: `size` bytes from `data`, or `size` zero bytes
// when `data` is nullptr.
struct OutputPiece {
  const char* data = nullptr;
  std::uint64_t size = 0;
};

// Why an output file was not written. kSourceChanged: a piece could no longer
// be read because the file it is mapped from was shortened.
enum class WriteStatus { kWritten, kIsSource, kCannotWrite, kSourceChanged };

// Writes the pieces, one after the other, as the whole new content of `path`:
// into a temporary file in the output's folder, flushed, then renamed over the
// output, so a failure leaves the previous output as it was and no partial
// file behind. `size` is the exact size the pieces add up to; a file of any
// other size is never committed. A symbolic link at `path` stays and its
// target receives the bytes; an existing output keeps its mode. Refused before
// anything is touched when the output is the file `source` holds open, or is
// read-only, or another program holds it.
WriteStatus WriteFileCommitted(const std::string& path, std::span<const OutputPiece> pieces, std::uint64_t size,
                               FileHandle source);

// One gather call: writes a leading part of `pieces` to `file` at its current
// position, at most a cache-sized block of it. Returns the bytes written, which
// may be fewer than the pieces hold, or -1 with errno set (EINTR: nothing
// written, try again; EFAULT: a piece's memory cannot be read, as when the
// file it is mapped from was shortened).
std::int64_t GatherWrite(FileHandle file, std::span<const OutputPiece> pieces);

// Test seam: the gather call used for output files (default GatherWrite), so
// that tests can make it return short counts and EINTR. nullptr restores it.
using GatherWriteFunction = std::int64_t (*)(FileHandle file, std::span<const OutputPiece> pieces);
void SetGatherWriteForTesting(GatherWriteFunction write);

}  // namespace quillbrook::os
