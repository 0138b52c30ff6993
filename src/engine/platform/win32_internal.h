// What the Windows platform files share: the handle's encoding, the owning
// handle (from base/), and the registry of temporary files that a console
// event ending the process removes first.
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "base/handle_win32.h"
#include "platform/file.h"

namespace quillbrook::os::win32 {

inline HANDLE ToNative(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
inline FileHandle ToHandle(HANDLE handle) { return reinterpret_cast<FileHandle>(handle); }
inline bool IsOpen(FileHandle file) { return file != kNoFile && file != kInvalidFile; }

// A handle closed with its owner (base/handle_win32.h).
using base::Handle;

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
