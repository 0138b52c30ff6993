// Windows implementation of the engine's operating-system layer: exclusive
// opens by share mode 0, file mapping objects, a vectored exception handler
// as the guard against in-page errors, and outputs committed by
// ReplaceFileW / MoveFileExW.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <utility>

#include "engine/os_file.h"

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

// Writes go out in chunks, as on POSIX; one WriteFile moves at most 4 GiB - 1.
constexpr DWORD kWriteChunk = DWORD{1} << 20;

bool WriteAll(HANDLE file, std::span<const char> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, kWriteChunk));
    DWORD written = 0;
    if (!WriteFile(file, data.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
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

void FlushView(void* view, const MappingHandle& mapping) {
  if (!view || !mapping) return;
  // The view's dirty pages to the file, then the file's buffers to the disk.
  FlushViewOfFile(view, 0);
  if (IsOpen(mapping.file)) FlushFileBuffers(ToNative(mapping.file));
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

ZeroedBuffer::ZeroedBuffer(std::size_t size) : m_size(size) {
  if (size == 0) return;
  // Committed pages arrive zero-filled from the system.
  void* data = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!data) {
    m_size = 0;
    m_failed = true;
    return;
  }
  m_data = static_cast<char*>(data);
}

ZeroedBuffer::~ZeroedBuffer() { Release(); }

ZeroedBuffer::ZeroedBuffer(ZeroedBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_failed(std::exchange(other.m_failed, false)) {}

ZeroedBuffer& ZeroedBuffer::operator=(ZeroedBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_failed = std::exchange(other.m_failed, false);
  }
  return *this;
}

void ZeroedBuffer::Release() {
  if (m_data) VirtualFree(m_data, 0, MEM_RELEASE);
  m_data = nullptr;
  m_size = 0;
}

WriteStatus WriteFileCommitted(const std::string& requestedPath, std::span<const char> data, FileHandle source) {
  std::wstring path;
  if (requestedPath.empty() || !ToWide(requestedPath, path)) return WriteStatus::kCannotWrite;

  // An existing output: refuse the source itself (by volume serial number and
  // file index, so that another spelling or a hard link is caught), anything
  // but a regular disk file, a read-only file, and a file another program
  // holds. Nothing is truncated here.
  HANDLE existing = INVALID_HANDLE_VALUE;
  DWORD outputAttributes = FILE_ATTRIBUTE_NORMAL;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    // No data access: this open never conflicts with a share mode.
    HANDLE probe = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return WriteStatus::kCannotWrite;
    BY_HANDLE_FILE_INFORMATION out;
    const bool regular = IsRegularDiskFile(probe, &out);
    CloseHandle(probe);
    BY_HANDLE_FILE_INFORMATION src;
    if (regular && IsOpen(source) && GetFileInformationByHandle(ToNative(source), &src) &&
        src.dwVolumeSerialNumber == out.dwVolumeSerialNumber && src.nFileIndexHigh == out.nFileIndexHigh &&
        src.nFileIndexLow == out.nFileIndexLow) {
      return WriteStatus::kIsSource;
    }
    if (!regular || (out.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) return WriteStatus::kCannotWrite;
    outputAttributes = out.dwFileAttributes;
    // Share mode 0 fails while any other program has the output open, and
    // keeps others out while the new content is written.
    existing = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) return WriteStatus::kCannotWrite;
  } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    return WriteStatus::kCannotWrite;  // a missing folder, a bad name, no access
  }

  std::wstring temp;
  HANDLE file = CreateTemporary(path, temp);
  bool ok = file != INVALID_HANDLE_VALUE;
  if (ok) {
    ok = WriteAll(file, data) && FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    if (existing != INVALID_HANDLE_VALUE) {
      // ReplaceFileW opens the output itself: let go of it only now.
      CloseHandle(existing);
      existing = INVALID_HANDLE_VALUE;
      // Keeps the output's attributes and security descriptor. Wine's
      // ReplaceFileW leaves the attributes behind: set them again.
      ok = ok && ReplaceFileW(path.c_str(), temp.c_str(), nullptr, 0, nullptr, nullptr);
      if (ok) SetFileAttributesW(path.c_str(), outputAttributes);
    } else {
      // No MOVEFILE_REPLACE_EXISTING: a file that appeared meanwhile is not ours to replace.
      ok = ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    if (!ok) DeleteFileW(temp.c_str());
  }
  if (existing != INVALID_HANDLE_VALUE) CloseHandle(existing);
  return ok ? WriteStatus::kWritten : WriteStatus::kCannotWrite;
}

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
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(head.size() - done, kWriteChunk));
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
