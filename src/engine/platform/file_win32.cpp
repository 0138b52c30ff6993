// Files and whole-file mappings on Windows: exclusive opens by share mode 0,
// file mapping objects, FlushViewOfFile and FlushFileBuffers, and file stamps.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/utf16_win32.h"
#include "base/seams.h"
#include "platform/file.h"
#include "platform/win32_internal.h"

namespace quillbrook::os {
namespace {

using win32::IsOpen;
using win32::IsRegularDiskFile;
using win32::ToHandle;
using win32::ToNative;
using base::ToWideStrict;

bool FlushViewCall(void* view, std::uint64_t size) {
  return FlushViewOfFile(view, static_cast<SIZE_T>(size)) != 0;
}
bool FlushFileCall(FileHandle file) { return FlushFileBuffers(ToNative(file)) != 0; }

// The flushes, or the tests' replacements from the seams' table.
bool FlushViewStep(void* view, std::uint64_t size) {
  const auto replaced = seams::Current().flushView;
  return replaced ? replaced(view, size) : FlushViewCall(view, size);
}
bool FlushFileStep(FileHandle file) {
  const auto replaced = seams::Current().flushFile;
  return replaced ? replaced(file) : FlushFileCall(file);
}

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Why an open of `wide` failed, as the open's own error says: a folder
// refuses an open without backup semantics, and a file with the read-only
// attribute refuses writing, both as "access denied".
Error OpenFailure(const std::wstring& wide, bool forWriting) {
  const Error error = LastSystemError();
  if (error.system != ERROR_ACCESS_DENIED) return error;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return error;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Refused(Error::Kind::kIsFolder);
  if (forWriting && (attributes & FILE_ATTRIBUTE_READONLY)) return Refused(Error::Kind::kReadOnly);
  return error;
}

// A path that is no valid UTF-8 names no file.
Error InvalidName() { return {Error::Kind::kSystem, ERROR_INVALID_NAME}; }

}  // namespace

Error LastSystemError(bool atFolder) { return {Error::Kind::kSystem, static_cast<int>(GetLastError()), atFolder}; }

// A regular file on a disk, not a folder, device, pipe or console.
bool win32::IsRegularDiskFile(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, info) &&
         (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string SystemTemporaryFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) return {};
  return base::Utf8(std::wstring_view(temp, n));  // shown in a message, never opened from here
}

HeldFolder::~HeldFolder() = default;  // holds nothing here: a walk's files are opened by path

FileHandle OpenExclusive(const FileAt& at, bool readOnly, Error& error, FileStamp* stamp) {
  const std::string& path = at.path;
  std::wstring wide;
  if (path.empty() || !ToWideStrict(path, wide)) {
    error = InvalidName();
    return kInvalidFile;
  }
  // Share mode 0: no other open of the file succeeds while we hold it. A
  // folder cannot be opened this way; a read-only file refuses write access.
  const DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // A listed file's reparse point is opened as itself, and refused below.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (at.listed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  win32::Handle file(CreateFileW(wide.c_str(), access, 0, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file) {
    error = OpenFailure(wide, !readOnly);
    return kInvalidFile;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // The read-only attribute refuses writing to everyone, also where the
  // system would let a privileged user through (Wine run as root).
  if (!IsRegularDiskFile(file.get(), &info)) {
    error = Refused(Error::Kind::kNotRegularFile);
  } else if (at.listed && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    error = Refused(Error::Kind::kChangedInWalk);
  } else if (!readOnly && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    error = Refused(Error::Kind::kReadOnly);
  } else if (stamp && !TakeStamp(ToHandle(file.get()), *stamp)) {
    error = LastSystemError();
  } else {
    return ToHandle(file.Release());
  }
  return kInvalidFile;
}

void CloseFile(FileHandle file) {
  if (IsOpen(file)) CloseHandle(ToNative(file));
}

MappingHandle CreateMapping(FileHandle file, bool readOnly, Error& error) {
  if (!IsOpen(file)) {
    error = {Error::Kind::kSystem, ERROR_INVALID_HANDLE};
    return {};
  }
  LARGE_INTEGER size;
  // A zero-length file cannot be mapped (CreateFileMappingW fails with
  // ERROR_FILE_INVALID): no mapping.
  if (!GetFileSizeEx(ToNative(file), &size)) {
    error = LastSystemError();
    return {};
  }
  if (size.QuadPart <= 0) {
    error = Refused(Error::Kind::kEmpty);
    return {};
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > SIZE_MAX) {
    error = {Error::Kind::kSystem, ERROR_NOT_ENOUGH_MEMORY};
    return {};
  }
  HANDLE object =
      CreateFileMappingW(ToNative(file), nullptr, readOnly ? PAGE_READONLY : PAGE_READWRITE, 0, 0, nullptr);
  if (!object) {
    error = LastSystemError();
    return {};
  }
  return {static_cast<std::uint64_t>(size.QuadPart), !readOnly, reinterpret_cast<std::intptr_t>(object), file};
}

void CloseMapping(MappingHandle& mapping) {
  if (mapping.object) CloseHandle(reinterpret_cast<HANDLE>(mapping.object));
  mapping = {};
}

void* MapView(FileHandle file, const MappingHandle& mapping, Error& error) {
  if (!IsOpen(file) || !mapping || !mapping.object) {
    error = {Error::Kind::kSystem, ERROR_INVALID_HANDLE};
    return nullptr;
  }
  const DWORD access = mapping.writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
  void* view = MapViewOfFile(reinterpret_cast<HANDLE>(mapping.object), access, 0, 0, 0);  // 0: the whole file
  if (!view) error = LastSystemError();
  return view;
}

void UnmapView(void* view, const MappingHandle& mapping) {
  if (view && mapping) UnmapViewOfFile(view);
}

bool FlushView(void* view, const MappingHandle& mapping, Error& error) {
  if (!view || !mapping) return true;
  // The view's dirty pages to the file, then the file's buffers to the disk.
  if (FlushViewStep(view, mapping.size) && (!IsOpen(mapping.file) || FlushFileStep(mapping.file))) return true;
  return Failed(error);
}

bool FlushFile(FileHandle file, Error& error) {
  if (!IsOpen(file)) {
    error = {Error::Kind::kSystem, ERROR_INVALID_HANDLE};
    return false;
  }
  if (FlushFileStep(file)) return true;
  return Failed(error);
}

bool ReadFromStart(FileHandle file, char* data, std::uint64_t capacity, std::uint64_t& got, Error& error) {
  got = 0;
  while (got < capacity) {
    const DWORD ask = static_cast<DWORD>(std::min<std::uint64_t>(capacity - got, DWORD{1} << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(got);
    at.OffsetHigh = static_cast<DWORD>(got >> 32);
    DWORD n = 0;
    if (!ReadFile(ToNative(file), data + got, ask, &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return Failed(error);
    }
    got += n;
    if (n < ask) break;  // the end of the file
  }
  return true;
}

bool TakeStamp(FileHandle file, FileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!IsOpen(file) || !GetFileInformationByHandle(ToNative(file), &info)) return false;
  stamp.volume = info.dwVolumeSerialNumber;
  stamp.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.modified = Ticks(info.ftLastWriteTime);
  FILE_BASIC_INFO basic;
  stamp.changed = GetFileInformationByHandleEx(ToNative(file), FileBasicInfo, &basic, sizeof basic)
                      ? basic.ChangeTime.QuadPart
                      : 0;
  return true;
}

bool TakeStampOfPath(const FileAt& at, FileStamp& stamp) {
  std::wstring wide;
  if (at.path.empty() || !ToWideStrict(at.path, wide)) return false;
  // No data access: this open never conflicts with a share mode.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (at.listed ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  win32::Handle probe(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  flags, nullptr));
  return probe && TakeStamp(ToHandle(probe.get()), stamp);
}

// The exclusive open shares no writing: no writer can come while it is held.
Lease TakeReadLease(FileHandle file) {
  const auto replaced = seams::Current().takeReadLease;
  return replaced ? replaced(file) : Lease::kNone;
}
bool LeaseBroken(FileHandle) { return false; }
bool LeaseBreakNoticed() { return false; }
void ReleaseReadLease(FileHandle) {}

bool ReadFileHead(const std::string& path, std::uint64_t limit, std::string& bytes, std::uint64_t& fileSize,
                  Error& error) {
  bytes.clear();
  fileSize = 0;
  std::wstring wide;
  if (path.empty() || !ToWideStrict(path, wide)) {
    error = InvalidName();
    return false;
  }
  // Shared with every other reader and writer: this read holds nothing.
  win32::Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    error = OpenFailure(wide, false);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  if (!IsRegularDiskFile(file.get(), &info)) {
    error = Refused(Error::Kind::kNotRegularFile);
    return false;
  }
  if (!GetFileSizeEx(file.get(), &size)) return Failed(error);
  const std::uint64_t total = static_cast<std::uint64_t>(size.QuadPart);
  if (const DWORD failed = base::ReadUpTo(file.get(), std::min<std::uint64_t>(limit, total), bytes);
      failed != ERROR_SUCCESS) {
    error = {Error::Kind::kSystem, static_cast<int>(failed)};
    return false;
  }
  fileSize = std::max<std::uint64_t>(total, bytes.size());
  return true;
}

}  // namespace quillbrook::os
