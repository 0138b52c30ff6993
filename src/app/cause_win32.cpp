// The system's errors in words on Windows.
#include <windows.h>

#include <string>

#include "app/cause.h"
#include "base/utf16_win32.h"

namespace quillbrook::cli {

void ClearSystemError() { SetLastError(0); }
int TakeSystemError() { return static_cast<int>(GetLastError()); }

std::string DescribeSystemError(int error, bool atFolder) {
  // The DWORD codes come through the int that TakeSystemError returns, so the switch casts back
  // before it matches them.
  switch (static_cast<DWORD>(error)) {
    case 0:
      return std::string(kNoReasonGiven);
    case ERROR_FILE_NOT_FOUND:
      // Unlike ERROR_PATH_NOT_FOUND, which is always a folder, ERROR_FILE_NOT_FOUND leans on
      // atFolder.
      return std::string(atFolder ? kNoSuchFolder : kNoSuchFile);
    case ERROR_PATH_NOT_FOUND:
      return std::string(kNoSuchFolder);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return std::string(kHeldElsewhere);
    case ERROR_ACCESS_DENIED:
      return std::string(kPermissionDenied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::string(kDiskFull);
    case ERROR_FILE_INVALID:
      // ERROR_FILE_INVALID is worded as the empty file that cannot be mapped.
      return std::string(kEmptyFile);
    default:
      break;
  }
  wchar_t* text = nullptr;
  // FormatMessageW allocates the text itself, in English, and returns its length in wide
  // characters (0 on failure); the buffer goes back through LocalFree.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                 reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n > 0 && text ? base::Utf8(std::wstring_view(text, n)) : std::string();
  if (text) LocalFree(text);
  // The system's text ends with a full stop and a line break; the line has its own.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  // A code with no system text still gets a line, naming the number itself as "system error N".
  if (reason.empty()) reason = "system error " + std::to_string(error);
  return reason;
}

}  // namespace quillbrook::cli
