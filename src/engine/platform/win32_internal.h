// What the Windows platform files share: the handle's encoding, an owning
// handle, wide names, and the registry of temporary files that a console
// event ending the process removes first.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "platform/file.h"

namespace quillbrook::os::win32 {

inline HANDLE ToNative(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
inline FileHandle ToHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }
inline bool IsOpen(FileHandle file) { return file != kNoFile && file != kInvalidFile; }

// A handle closed with its owner.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() { Reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return m_handle; }
  explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (*this) CloseHandle(m_handle);
    m_handle = handle;
  }
  // Closes and reports whether the close succeeded.
  bool Close() {
    const HANDLE handle = std::exchange(m_handle, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || handle == nullptr || CloseHandle(handle) != 0;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// A regular file on a disk, not a folder, device, pipe or console.
bool IsRegularDiskFile(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);

inline bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// A temporary file's slot: while armed, a console event that ends the
// process deletes the file first. Returns nullptr when all are taken.
struct PendingTemporary;
PendingTemporary* RegisterTemporary(const std::wstring& path);
void Unregister(PendingTemporary* pending);

}  // namespace quillbrook::os::win32
