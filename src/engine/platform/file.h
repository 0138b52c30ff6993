// Files and whole-file mappings: exclusive opens, the mapping and its view,
// flushes, a file's stamp and a plain read of a file's head. One
// implementation per platform (file_posix.cpp, file_win32.cpp). File names
// are UTF-8; the Windows layer calls the wide API with them.
//
// Lifetimes: a FileHandle lives from OpenExclusive to CloseFile and holds the
// file exclusively all that time. A MappingHandle lives from CreateMapping to
// CloseMapping and is meaningful only while the file is open: on POSIX it is a
// plain value that holds nothing of its own, on Windows it holds the file
// mapping object. A view lives from MapView to UnmapView, which must come
// before CloseFile. ClsMemFile opens all three and releases them, in reverse
// order, within one public call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace quillbrook::os {

// Why a step failed: the system's own error (errno on POSIX, GetLastError
// on Windows), or a refusal of this layer's rules the system would not make;
// and whether it was met at the folder an output goes into rather than at
// the file. A step that fails fills one in; a call keeps the first it meets.
struct Error {
  enum class Kind : std::uint8_t {
    kNone,
    kSystem,          // `system` says what
    kIsFolder,
    kNotRegularFile,  // a FIFO, a socket, a device
    kReadOnly,        // the read-only rule below
    kHeldElsewhere,   // another exclusive open holds it
    kEmpty,           // a file of length zero cannot be mapped
    kIsSource,        // the output named is the source itself
    kChangedInWalk,   // a walk's file is no longer what its folder listed
    kOutputAppeared,  // a new output's name was taken by another program meanwhile
    kOutputReplaced,  // the output's name names another file now
  };
  Kind kind = Kind::kNone;
  int system = 0;
  bool atFolder = false;
  bool atScratch = false;  // met at the scratch copy in the system's temporary folder
  explicit operator bool() const { return kind != Kind::kNone; }
};
// The error the system call that just failed on this thread left (errno,
// GetLastError): taken at once, before another call can change it.
Error LastSystemError(bool atFolder = false);
inline Error Refused(Error::Kind kind, bool atFolder = false) { return {kind, 0, atFolder}; }
// A step's false return with the error the system call behind it left, for
// the platform's own code: `return Failed(error);`.
inline bool Failed(Error& error, bool atFolder = false) {
  error = LastSystemError(atFolder);
  return false;
}
// The folder temporary files go to when no other can take them: TMPDIR (or
// /tmp) on POSIX, the user's temporary folder on Windows.
std::string SystemTemporaryFolder();
// Keeps the first error of a call.
inline void KeepFirst(Error& first, const Error& now) {
  if (!first) first = now;
}

// A folder held open for the files a walk lists in it: on POSIX its
// descriptor, which each file of it is opened relative to, so that nothing
// is looked up by a path again; it closes when the last FileAt naming a file
// in it goes. Windows holds nothing here and opens by path.
class HeldFolder {
 public:
  HeldFolder(std::intptr_t handle, std::uint64_t volume) : m_handle(handle), m_volume(volume) {}
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  std::intptr_t handle() const { return m_handle; }
  std::uint64_t volume() const { return m_volume; }  // the device the folder is on

 private:
  std::intptr_t m_handle;
  std::uint64_t m_volume;
};

// Where a file is: a path as the system resolves it (a link followed, as
// for a file the user names), or a file a walk listed. A listed file is
// opened by its name relative to its held folder, a link in its place is
// refused rather than followed (Windows: a reparse point), and a file other
// than the one listed is refused (kChangedInWalk): nothing of a walk is
// reached through a name its owner swapped meanwhile.
struct FileAt {
  FileAt() = default;
  FileAt(std::string p) : path(std::move(p)) {}  // NOLINT: a path is a place
  FileAt(const char* p) : path(p) {}              // NOLINT
  std::string path;                          // how the user sees it; what Windows opens
  std::shared_ptr<const HeldFolder> folder;  // POSIX: the folder `name` is listed in
  std::string name;
  std::uint64_t listedIndex = 0;  // the file number the listing gave; 0: none
  bool listed = false;
};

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
// kInvalidFile on failure, with `error` saying why. `stamp`, where given,
// gets the file's stamp as it was opened.
struct FileStamp;
FileHandle OpenExclusive(const FileAt& file, bool readOnly, Error& error, FileStamp* stamp = nullptr);
void CloseFile(FileHandle file);

// A mapping of the file's whole current size; none for an empty file
// (kEmpty) or on failure, with `error` saying why.
MappingHandle CreateMapping(FileHandle file, bool readOnly, Error& error);
// Releases the mapping object and leaves `mapping` as none. The view, if
// any, stays valid until UnmapView.
void CloseMapping(MappingHandle& mapping);
// The view of the whole mapping, or nullptr with `error` saying why.
void* MapView(FileHandle file, const MappingHandle& mapping, Error& error);
void UnmapView(void* view, const MappingHandle& mapping);
// Writes the view's changed pages to the file and waits for them. False when
// they could not be written, with `error` saying why: the file may then hold
// only some of the edits.
bool FlushView(void* view, const MappingHandle& mapping, Error& error);
// Writes a file's data to the disk and waits for it; false with `error`
// saying why.
bool FlushFile(FileHandle file, Error& error);

// Reads up to `capacity` bytes from the start of the file into `data`, and
// into `got` how many there were: fewer where the file ends sooner (a read
// of a regular file is short only at its end, so asking one byte more than
// its size sees the end at once). False with `error` saying why.
bool ReadFromStart(FileHandle file, char* data, std::uint64_t capacity, std::uint64_t& got, Error& error);

// What tells a file and its content apart: which file it is, its size and
// the times of its last write and last change. Two stamps that differ mean
// the file was replaced, rewritten or resized in between.
struct FileStamp {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds, or the platform's ticks
  std::int64_t changed = 0;
  bool operator==(const FileStamp&) const = default;
};
// False with the system's error left for LastSystemError.
bool TakeStamp(FileHandle file, FileStamp& stamp);
// The stamp of what `file` names now, without holding it (a listed file's
// name: not through a link).
bool TakeStampOfPath(const FileAt& file, FileStamp& stamp);

// A read lease on a source opened for reading. While one is held the kernel
// tells this process when another program opens the file for writing or
// truncates it, and holds that program back until the lease goes with the
// file's close (or the system's break time runs out). kInUse: another
// program has the file open for writing now. kNone: no lease to be had (not
// the file's owner and no CAP_LEASE, a file system without leases; on
// Windows the exclusive open itself keeps writers out), so only the file's
// stamp can tell a change.
enum class Lease { kHeld, kInUse, kNone };
Lease TakeReadLease(FileHandle file);
// The lease taken on `file` was broken: a writer came since it was taken.
bool LeaseBroken(FileHandle file);
// The lease this thread holds has been broken: its break notice came. A
// write the notice interrupted (EINTR) ends instead of going on, so that a
// writer held back by the lease waits a moment, not the kernel's whole break
// time, when the lease's holder is blocked on a pipe or a terminal. Always
// false on Windows, where no lease is taken.
bool LeaseBreakNoticed();
// Gives the lease up, so that a writer held back goes on; before CloseFile,
// since a child that inherited the descriptor would keep the lease alive.
void ReleaseReadLease(FileHandle file);

// Reads at most `limit` bytes from the start of `path` into `bytes`, and the
// file's size into `fileSize`, opening it as OpenExclusive does (without
// blocking, regular files only) but without taking its lock. False, with
// `bytes` empty and `error` saying why, for anything but a readable regular
// file.
bool ReadFileHead(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& fileSize,
                  Error& error);

// FlushView, FlushFile and TakeReadLease are steps tests may replace
// (base/seams.h). A lease holds back a writer in this very process until the
// call ends, so a test that changes a source from inside a call replaces
// TakeReadLease by one that takes none, as for a file it may not lease.

}  // namespace quillbrook::os
