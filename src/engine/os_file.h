// The operating-system layer of the engine: exclusive opens, whole-file
// mappings, the guard against a mapped file shrinking underneath us, the
// zero-filled output buffer and the committed output file. One implementation
// per platform (os_file_posix.cpp, os_file_win32.cpp); the engine itself has
// no #ifdef. File names are UTF-8; the Windows layer calls the wide API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

namespace quillbrook::os {

// An open file. 0 means "none"; kInvalidFile is what a failed open leaves.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = 0;
inline constexpr FileHandle kInvalidFile = -1;

// A whole-file mapping object: the size it maps and its access. A zero-length
// file cannot be mapped, so a zero size means "none". Where the platform has
// a mapping object of its own (Windows), `object` holds it and `file` the
// file it maps, from CreateMapping until CloseMapping; a view keeps what it
// needs of the object by itself.
struct MappingHandle {
  std::uint64_t size = 0;
  bool writable = false;
  std::intptr_t object = 0;
  FileHandle file = kNoFile;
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
// Releases the mapping object and leaves `mapping` as none. The view, if
// any, stays valid until UnmapView.
void CloseMapping(MappingHandle& mapping);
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

// A zero-filled block of memory owned by one call, released with it.
class ZeroedBuffer {
 public:
  ZeroedBuffer() = default;
  explicit ZeroedBuffer(std::size_t size);  // check valid() afterwards
  ~ZeroedBuffer();
  ZeroedBuffer(ZeroedBuffer&& other) noexcept;
  ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept;
  ZeroedBuffer(const ZeroedBuffer&) = delete;
  ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;

  bool valid() const { return !m_failed; }
  std::span<char> span() { return {m_data, m_size}; }

 private:
  void Release();
  char* m_data = nullptr;
  std::size_t m_size = 0;
  bool m_failed = false;
};

// Why an output file was not written.
enum class WriteStatus { kWritten, kIsSource, kCannotWrite };

// Writes `data` as the whole new content of `path`: into a temporary file in
// the output's folder, flushed, then renamed over the output, so a failure
// leaves the previous output as it was and no partial file behind. A symbolic
// link at `path` stays and its target receives the bytes; an existing output
// keeps its mode. Refused before anything is touched when the output is the
// file `source` holds open, or is read-only, or another program holds it.
WriteStatus WriteFileCommitted(const std::string& path, std::span<const char> data, FileHandle source);

// Test seam: the write call used for output files (default ::write), so that
// tests can make it return short counts and EINTR.
using WriteFunction = ssize_t (*)(int fd, const void* buffer, std::size_t count);
void SetWriteFunctionForTesting(WriteFunction write);

}  // namespace quillbrook::os

namespace quillbrook::os {

// Reads at most `limit` bytes from the start of `path` into `bytes`, and the
// file's size into `fileSize`, opening it as OpenExclusive does (without
// blocking, regular files only) but without taking its lock. False, with
// `bytes` empty, for anything but a readable regular file.
bool ReadFileHead(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& fileSize);

}  // namespace quillbrook::os
