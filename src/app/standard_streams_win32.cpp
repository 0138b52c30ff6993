#include <windows.h>

#include <algorithm>
#include <string>

#include "app/standard_streams.h"
#include "base/utf16_win32.h"

namespace quillbrook::cli::streams {
namespace {

// The stream's handle; null when the process has none (it was started
// without one), which takes what is written as a null device would.
HANDLE HandleOf(StandardStream stream) {
  HANDLE handle = GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

}  // namespace

bool IsTerminal(StandardStream stream) { return IsConsole(HandleOf(stream)); }

int WriteAll(StandardStream stream, std::string_view bytes) {
  HANDLE handle = HandleOf(stream);
  if (handle == nullptr) return 0;
  if (IsConsole(handle)) {
    // A console shows Unicode: the UTF-8 bytes as UTF-16.
    const std::wstring wide = base::Wide(std::string(bytes));
    for (std::size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr)) return static_cast<int>(GetLastError());
      if (written == 0) return ERROR_WRITE_FAULT;
      done += written;
    }
    return 0;
  }
  for (std::size_t done = 0; done < bytes.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(handle, bytes.data() + done, chunk, &written, nullptr)) return static_cast<int>(GetLastError());
    if (written == 0) return ERROR_HANDLE_DISK_FULL;
    done += written;
  }
  return 0;
}

// Windows reports a write's failure when it is made; the handle stays the
// process's until it ends.
int Close(StandardStream) { return 0; }

}  // namespace quillbrook::cli::streams
