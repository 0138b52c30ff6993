// The operating-system layer of the engine: exclusive opens, whole-file
// mappings, the guard against a mapped file shrinking underneath us and the
// committed output file, written by gather calls straight from its pieces.
// One implementation per platform (os_file_posix.cpp, os_file_win32.cpp); the
// engine itself has no #ifdef. File names are UTF-8; the Windows layer calls
// the wide API with them.
//
// Lifetimes: a FileHandle lives from OpenExclusive to CloseFile and holds the
// file exclusively all that time. A MappingHandle lives from CreateMapping to
// CloseMapping and is meaningful only while the file is open: on POSIX it is a
// plain value that holds nothing of its own, on Windows it holds the file
// mapping object. A view lives from MapView to UnmapView, which must come
// before CloseFile. ClsMemFile opens all three and releases them, in reverse
// order, within one public call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>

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
// Writes the view's changed pages to the file and waits for them. False when
// they could not be written: the file may then hold only some of the edits.
bool FlushView(void* view, const MappingHandle& mapping);

// Runs body(context) while faults on [view, view + size) are caught. Returns
// false when the body touched a page that the file no longer has (another
// program shortened it), true otherwise. SIGBUS is unblocked for the call,
// even when the process started with it blocked. The body must not own
// objects with destructors: a fault leaves its frames without unwinding them.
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

// Why an output file was not written. kSourceChanged: nothing was written,
// because the source path no longer names the mapped file or a piece could no
// longer be read (the file it is mapped from was shortened). kIncomplete: a
// rewrite in place failed after its first byte; the output may hold part of
// the bytes.
enum class WriteStatus { kWritten, kIsSource, kCannotWrite, kSourceChanged, kIncomplete };

// Writes the pieces, one after the other, as the whole new content of `path`,
// keeping the output the same file: its owner, group, mode, extended
// attributes and other names. `size` is the exact size the pieces add up to;
// a file of any other size is never committed. Where a rename reproduces the
// file (no output yet, or a regular file with one link whose owner, group,
// mode and attributes the new file can take), the bytes go to a temporary
// file in the output's folder, flushed, renamed over the output, and the
// folder is flushed: a failure leaves the previous output as it was and no
// partial file. Otherwise the output is rewritten in place after its full
// size is reserved, so a full disk fails before a byte changes. The kernel
// resolves a symbolic link at `path` (and may refuse to follow it); the link
// stays and its target receives the bytes. Refused before anything is touched
// when the output is the file `source` holds open, or is read-only, or
// another program holds it. Right before the commit, `sourcePath` must still
// name the file `source` holds.
WriteStatus WriteFileCommitted(const std::string& path, std::span<const OutputPiece> pieces, std::uint64_t size,
                               FileHandle source, const std::string& sourcePath);

// The pieces of an output whose occurrences a scan on another thread is still
// finding while the output is written.
class PieceFeed {
 public:
  virtual ~PieceFeed() = default;
  // The next pieces, in order, waiting until the scan has passed them; they
  // stay valid until the next call. Empty once the output is complete or the
  // scan failed.
  virtual std::span<const OutputPiece> Next() = 0;
  // Starts the pieces again from the output's first byte.
  virtual void Rewind() = 0;
  // Waits for the scan's end. True, with the output's exact size, when the
  // scan completed and its output is to be committed; false when nothing may
  // be committed.
  virtual bool Finish(std::uint64_t& size) = 0;
  // True, with the output's exact size, when it is known before a piece is
  // written.
  virtual bool SizeAhead(std::uint64_t& size) {
    (void)size;
    return false;
  }
};

// WriteFileCommitted for an output whose size is known only once the feed's
// scan has ended. A temporary file is written while the scan goes on and
// committed after Finish, only when it holds exactly the size Finish gives; a
// rewrite in place waits for Finish before it reserves the size.
WriteStatus WriteFileCommitted(const std::string& path, PieceFeed& feed, FileHandle source,
                               const std::string& sourcePath);

// Runs `work` on a thread of its own that never takes the signals that end
// the process (SIGINT, SIGTERM, SIGHUP): they go to the thread that writes the
// output, which removes its temporary file or holds them back until a rewrite
// in place is whole.
std::thread StartWorker(std::function<void()> work);

// Prepares the process for the engine; call it once at start-up, while the
// process has one thread. Reads the umask that new outputs are given (once:
// changing it is process-wide), ignores SIGXFSZ so that a write beyond the
// file-size limit fails with EFBIG instead of ending the process, and lets
// SIGINT, SIGTERM and SIGHUP remove a replace's temporary file before they end
// the process as they would have. The engine checks the signal dispositions
// again before each commit, so a library user that never calls it is covered.
void PrepareProcess();
// The umask read at start-up.
std::uint32_t ProcessUmask();
// Reads the umask again, for tests that change it.
void ReadUmaskForTesting();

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

// Test seams: the calls that write a view's pages (default: the platform's
// synchronous flush of a view) and a file's data (default: the platform's
// file flush) to the disk, true when they did. nullptr restores the default.
using FlushViewFunction = bool (*)(void* view, std::uint64_t size);
using FlushFileFunction = bool (*)(FileHandle file);
void SetFlushViewForTesting(FlushViewFunction flush);
void SetFlushFileForTesting(FlushFileFunction flush);

}  // namespace quillbrook::os

namespace quillbrook::os {

// Reads at most `limit` bytes from the start of `path` into `bytes`, and the
// file's size into `fileSize`, opening it as OpenExclusive does (without
// blocking, regular files only) but without taking its lock. False, with
// `bytes` empty, for anything but a readable regular file.
bool ReadFileHead(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& fileSize);

}  // namespace quillbrook::os
