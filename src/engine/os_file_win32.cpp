// Windows implementation of the engine's operating-system layer: exclusive
// opens by share mode 0, file mapping objects, a vectored exception handler
// as the guard against in-page errors, and outputs written by gather calls
// into a temporary file committed by ReplaceFileW / MoveFileExW, or rewritten
// in place where a replace would not keep the file's identity.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/os_file.h"
#include "engine/piece_writer.h"

namespace quillbrook::os {
namespace {

HANDLE ToNative(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle ToHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }
bool IsOpen(FileHandle file) { return file != kNoFile && file != kInvalidFile; }

// UTF-8 to UTF-16; false for bytes that are not UTF-8 (no file has such a name).
bool ToWide(const std::string& utf8, std::wstring& wide) {
  wide.clear();
  if (utf8.empty()) return true;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                             n) == n;
}

// A regular file on a disk, not a folder, device, pipe or console.
bool IsRegularDiskFile(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, info) &&
         (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// ---- The in-page error guard ------------------------------------------------
// With share mode 0 no other program can shorten a mapped file, but a network
// or removable volume can still fail under the view: the access then raises
// EXCEPTION_IN_PAGE_ERROR. While a guarded body runs, a vectored handler sends
// such a fault inside its view back to RunGuarded: it resumes the context
// RunGuarded captured, through the system's own continue path, so the
// dispatcher unwinds its state and no frame of this layer is jumped over.
// Any other exception goes on to the next handler.

struct GuardState {
  CONTEXT* resume = nullptr;
  volatile LONG* faulted = nullptr;
  const char* begin = nullptr;
  const char* end = nullptr;
};
thread_local GuardState t_guard;

LONG CALLBACK OnException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  GuardState& guard = t_guard;
  if (!guard.resume || record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  // ExceptionInformation[1] is the data address whose page could not be read.
  const char* address = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  if (address < guard.begin || address >= guard.end) return EXCEPTION_CONTINUE_SEARCH;
  *guard.faulted = 1;
  *pointers->ContextRecord = *guard.resume;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// ---- Output files -------------------------------------------------------------

bool FlushViewCall(void* view, std::uint64_t size) {
  return FlushViewOfFile(view, static_cast<SIZE_T>(size)) != 0;
}
bool FlushFileCall(FileHandle file) { return FlushFileBuffers(ToNative(file)) != 0; }

FlushViewFunction g_flushView = FlushViewCall;
FlushFileFunction g_flushFile = FlushFileCall;
GatherWriteFunction g_gather = GatherWrite;

// Writes the feed's pieces, from the output's first byte on, to `file`.
WriteStatus WriteFeed(HANDLE file, PieceFeed& feed) { return writer::WriteFeed(ToHandle(file), feed, g_gather); }

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// What a path names, without data access: this open never conflicts with a
// share mode.
bool InfoOfPath(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info, bool& regular) {
  HANDLE probe = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  regular = IsRegularDiskFile(probe, &info);
  if (!regular) GetFileInformationByHandle(probe, &info);
  CloseHandle(probe);
  return true;
}

// The source path still names the mapped file, and the output is not it.
bool SourceUnchanged(FileHandle source, const std::wstring& sourcePath, const std::wstring& outputPath) {
  if (!IsOpen(source)) return true;
  BY_HANDLE_FILE_INFORMATION mapped;
  BY_HANDLE_FILE_INFORMATION named;
  bool regular = false;
  if (!GetFileInformationByHandle(ToNative(source), &mapped)) return false;
  if (!InfoOfPath(sourcePath, named, regular) || !SameFile(named, mapped)) return false;
  BY_HANDLE_FILE_INFORMATION output;
  return !InfoOfPath(outputPath, output, regular) || !SameFile(output, mapped);
}

bool SeekTo(HANDLE file, std::uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
}

std::uint64_t Position(HANDLE file) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER at{};
  return SetFilePointerEx(file, zero, &at, FILE_CURRENT) ? static_cast<std::uint64_t>(at.QuadPart) : 0;
}

// Rewrites the output in place: the full size reserved first, so that a full
// disk fails before a byte changes, then written from offset 0, cut to its
// size and flushed.
WriteStatus RewriteInPlace(HANDLE output, std::uint64_t oldSize, PieceFeed& feed, std::uint64_t size,
                           FileHandle source, const std::wstring& sourcePath, const std::wstring& outputPath) {
  if (!SourceUnchanged(source, sourcePath, outputPath)) return WriteStatus::kSourceChanged;
  bool grown = false;
  FILE_ALLOCATION_INFO reserve;
  reserve.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (size > 0 && !SetFileInformationByHandle(output, FileAllocationInfo, &reserve, sizeof reserve) &&
      oldSize < size) {
    // No reservation without a size change here: reserve by growing.
    grown = true;
    if (!SeekTo(output, size) || !SetEndOfFile(output)) {
      if (SeekTo(output, oldSize)) SetEndOfFile(output);
      return WriteStatus::kCannotWrite;
    }
  }
  if (!SeekTo(output, 0)) return WriteStatus::kCannotWrite;
  const WriteStatus written = WriteFeed(output, feed);
  if (written != WriteStatus::kWritten) {
    if (Position(output) > 0) return WriteStatus::kIncomplete;
    if (grown && SeekTo(output, oldSize)) SetEndOfFile(output);
    return written;
  }
  if (Position(output) != size) return WriteStatus::kIncomplete;
  if (!SeekTo(output, size) || !SetEndOfFile(output) || !g_flushFile(ToHandle(output))) {
    return WriteStatus::kIncomplete;
  }
  return WriteStatus::kWritten;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  return path.substr(0, slash + 1 == 3 && path[1] == L':' ? slash + 1 : slash);  // keep "C:\"
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Creates the temporary file: "." + the output's name + "." + six random
// letters, in the output's folder, so that the final move stays on one volume.
// A name near the 255-character limit is clipped, never inside a surrogate pair.
HANDLE CreateTemporary(const std::wstring& path, std::wstring& temp) {
  constexpr std::size_t kMaxName = 255;
  constexpr std::size_t kAdded = 8;  // "." and ".XXXXXX"
  std::wstring name = NameOf(path);
  if (name.size() > kMaxName - kAdded) {
    std::size_t cut = kMaxName - kAdded;
    if (cut > 0 && IS_HIGH_SURROGATE(name[cut - 1])) --cut;
    name.resize(cut);
  }
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring suffix;
    for (int i = 0; i < 6; ++i) suffix.push_back(kLetters[random() % 36]);
    temp = FolderOf(path) + L"\\." + name + L"." + suffix;
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

FileHandle OpenExclusive(const std::string& path, bool readOnly) {
  std::wstring wide;
  if (path.empty() || !ToWide(path, wide)) return kInvalidFile;
  // Share mode 0: no other open of the file succeeds while we hold it. A
  // folder cannot be opened this way; a read-only file refuses write access.
  const DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  HANDLE file = CreateFileW(wide.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kInvalidFile;
  BY_HANDLE_FILE_INFORMATION info;
  // The read-only attribute refuses writing to everyone, also where the
  // system would let a privileged user through (Wine run as root).
  if (!IsRegularDiskFile(file, &info) || (!readOnly && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))) {
    CloseHandle(file);
    return kInvalidFile;
  }
  return ToHandle(file);
}

void CloseFile(FileHandle file) {
  if (IsOpen(file)) CloseHandle(ToNative(file));
}

MappingHandle CreateMapping(FileHandle file, bool readOnly) {
  if (!IsOpen(file)) return {};
  LARGE_INTEGER size;
  // A zero-length file cannot be mapped (CreateFileMappingW fails with
  // ERROR_FILE_INVALID): no mapping.
  if (!GetFileSizeEx(ToNative(file), &size) || size.QuadPart <= 0) return {};
  if (static_cast<std::uint64_t>(size.QuadPart) > SIZE_MAX) return {};
  HANDLE object =
      CreateFileMappingW(ToNative(file), nullptr, readOnly ? PAGE_READONLY : PAGE_READWRITE, 0, 0, nullptr);
  if (!object) return {};
  return {static_cast<std::uint64_t>(size.QuadPart), !readOnly, reinterpret_cast<std::intptr_t>(object), file};
}

void CloseMapping(MappingHandle& mapping) {
  if (mapping.object) CloseHandle(reinterpret_cast<HANDLE>(mapping.object));
  mapping = {};
}

void* MapView(FileHandle file, const MappingHandle& mapping) {
  if (!IsOpen(file) || !mapping || !mapping.object) return nullptr;
  const DWORD access = mapping.writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
  return MapViewOfFile(reinterpret_cast<HANDLE>(mapping.object), access, 0, 0, 0);  // 0: the whole file
}

void UnmapView(void* view, const MappingHandle& mapping) {
  if (view && mapping) UnmapViewOfFile(view);
}

bool FlushView(void* view, const MappingHandle& mapping) {
  if (!view || !mapping) return true;
  // The view's dirty pages to the file, then the file's buffers to the disk.
  return g_flushView(view, mapping.size) && (!IsOpen(mapping.file) || g_flushFile(mapping.file));
}

bool RunGuarded(const void* view, std::uint64_t size, void (*body)(void*), void* context) {
  // The handler lives exactly as long as this call; first in line, so that no
  // other handler sees a fault that is ours.
  void* handler = AddVectoredExceptionHandler(1, OnException);
  if (!handler) return false;
  const GuardState saved = t_guard;
  volatile LONG faulted = 0;
  CONTEXT resume;
  // Returns twice: now, and again when the handler resumes this context after
  // a fault, with `faulted` set. Nothing below may live only in a register
  // across that: `faulted` is volatile, the rest is not changed after here.
  RtlCaptureContext(&resume);
  if (!faulted) {
    const char* begin = static_cast<const char*>(view);
    t_guard = {&resume, &faulted, begin, begin + size};
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the handler must see the guard armed
    body(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  t_guard = saved;
  RemoveVectoredExceptionHandler(handler);
  return faulted == 0;
}

std::int64_t GatherWrite(FileHandle file, std::span<const OutputPiece> pieces) {
  if (!IsOpen(file)) {
    errno = EBADF;
    return -1;
  }
  const char* block = nullptr;
  const std::int64_t used = writer::FillBlock(pieces, block);
  if (used <= 0) return used;
  DWORD written = 0;
  if (!WriteFile(ToNative(file), block, static_cast<DWORD>(used), &written, nullptr)) {
    const DWORD error = GetLastError();
    errno = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
    return -1;
  }
  return written;
}

namespace {

// Writes the feed's pieces as the whole new content of `requestedPath`.
WriteStatus Commit(const std::string& requestedPath, PieceFeed& feed, FileHandle source,
                   const std::string& requestedSourcePath) {
  std::wstring path;
  std::wstring sourcePath;
  if (requestedPath.empty() || !ToWide(requestedPath, path) || !ToWide(requestedSourcePath, sourcePath)) {
    return WriteStatus::kCannotWrite;
  }

  // An existing output: refuse the source itself (by volume serial number and
  // file index, so that another spelling or a hard link is caught), anything
  // but a regular disk file, a read-only file, and a file another program
  // holds. Nothing is truncated here.
  HANDLE existing = INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION out{};
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    bool regular = false;
    if (!InfoOfPath(path, out, regular)) return WriteStatus::kCannotWrite;
    BY_HANDLE_FILE_INFORMATION src;
    if (regular && IsOpen(source) && GetFileInformationByHandle(ToNative(source), &src) && SameFile(src, out)) {
      return WriteStatus::kIsSource;
    }
    if (!regular || (out.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) return WriteStatus::kCannotWrite;
    // Share mode 0 fails while any other program has the output open, and
    // keeps others out while the new content is written.
    existing = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return WriteStatus::kCannotWrite;
    BY_HANDLE_FILE_INFORMATION opened;
    if (!GetFileInformationByHandle(existing, &opened) || !SameFile(opened, out)) {  // changed meanwhile
      CloseHandle(existing);
      return WriteStatus::kCannotWrite;
    }
    out = opened;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return WriteStatus::kCannotWrite;  // a missing folder, a bad name, no access
  }
  const std::uint64_t oldSize = (static_cast<std::uint64_t>(out.nFileSizeHigh) << 32) | out.nFileSizeLow;

  // A replace reproduces a file with one name (it keeps the attributes and
  // the security descriptor); a file with more names is rewritten in place,
  // so that every name keeps seeing it.
  if (existing == INVALID_HANDLE_VALUE || out.nNumberOfLinks == 1) {
    std::wstring temp;
    HANDLE file = CreateTemporary(path, temp);
    if (file == INVALID_HANDLE_VALUE) {
      if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
      return WriteStatus::kCannotWrite;
    }
    WriteStatus status = WriteFeed(file, feed);
    std::uint64_t size = 0;
    if (status == WriteStatus::kWritten && !feed.Finish(size)) status = WriteStatus::kCannotWrite;
    LARGE_INTEGER tempSize{};
    if (status == WriteStatus::kWritten &&
        (!GetFileSizeEx(file, &tempSize) || static_cast<std::uint64_t>(tempSize.QuadPart) != size)) {
      status = WriteStatus::kCannotWrite;  // the file must hold exactly `size` bytes
    }
    if (status == WriteStatus::kWritten && !g_flushFile(ToHandle(file))) status = WriteStatus::kCannotWrite;
    if (!CloseHandle(file) && status == WriteStatus::kWritten) status = WriteStatus::kCannotWrite;
    if (status == WriteStatus::kWritten && !SourceUnchanged(source, sourcePath, path)) {
      status = WriteStatus::kSourceChanged;
    }
    if (status != WriteStatus::kWritten) {
      DeleteFileW(temp.c_str());
      if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
      return status;
    }
    if (existing == INVALID_HANDLE_VALUE) {
      // No MOVEFILE_REPLACE_EXISTING: a file that appeared meanwhile is not ours to replace.
      if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return WriteStatus::kWritten;
      DeleteFileW(temp.c_str());
      return WriteStatus::kCannotWrite;
    }
    // ReplaceFileW opens the output itself: let go of it only now. It keeps
    // the output's attributes and security descriptor; Wine's leaves the
    // attributes behind, so they are set again.
    CloseHandle(existing);
    if (ReplaceFileW(path.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr)) {
      SetFileAttributesW(path.c_str(), out.dwFileAttributes);
      return WriteStatus::kWritten;
    }
    DeleteFileW(temp.c_str());
    // The replace was refused (no right to delete the output, say): rewrite
    // it in place instead, if it is still ours to hold.
    existing = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    BY_HANDLE_FILE_INFORMATION reopened;
    if (existing == INVALID_HANDLE_VALUE) return WriteStatus::kCannotWrite;
    if (!GetFileInformationByHandle(existing, &reopened) || !SameFile(reopened, out)) {
      CloseHandle(existing);
      return WriteStatus::kCannotWrite;
    }
  }
  // The size must be known before the output is reserved and rewritten.
  std::uint64_t size = 0;
  WriteStatus status = WriteStatus::kCannotWrite;
  if (feed.Finish(size)) status = RewriteInPlace(existing, oldSize, feed, size, source, sourcePath, path);
  CloseHandle(existing);
  return status;
}

}  // namespace

WriteStatus WriteFileCommitted(const std::string& path, PieceFeed& feed, FileHandle source,
                               const std::string& sourcePath) {
  return Commit(path, feed, source, sourcePath);
}

// Windows delivers Ctrl+C on a thread of its own; a worker needs no mask.
std::thread StartWorker(std::function<void()> work) { return std::thread(std::move(work)); }

// Nothing to prepare on Windows: no umask, no signals that end the process
// (see the README's limits for Ctrl+C during a replace).
void PrepareProcess() {}
std::uint32_t ProcessUmask() { return 0; }
void ReadUmaskForTesting() {}

void SetFlushViewForTesting(FlushViewFunction flush) { g_flushView = flush ? flush : FlushViewCall; }
void SetFlushFileForTesting(FlushFileFunction flush) { g_flushFile = flush ? flush : FlushFileCall; }
void SetGatherWriteForTesting(GatherWriteFunction write) { g_gather = write ? write : GatherWrite; }

constexpr DWORD kReadChunk = DWORD{1} << 20;

bool ReadFileHead(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& fileSize) {
  bytes.clear();
  fileSize = 0;
  std::wstring wide;
  if (path.empty() || !ToWide(path, wide)) return false;
  // Shared with every other reader and writer: this read holds nothing.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  if (!IsRegularDiskFile(file, &info) || !GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return false;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(size.QuadPart);
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(limit, total)), '\0');
  std::size_t done = 0;
  bool ok = true;
  while (done < head.size()) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(head.size() - done, kReadChunk));
    if (!ReadFile(file, head.data() + done, chunk, &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;  // the file shrank: take what is there
    done += got;
  }
  CloseHandle(file);
  if (!ok) return false;
  head.resize(done);
  bytes = std::move(head);
  fileSize = std::max<std::uint64_t>(total, done);
  return true;
}

}  // namespace quillbrook::os
