// Causes on Windows: the path's attributes, then an open with share mode 0,
// as the engine opens it.
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/cause.h"
#include "base/path.h"
#include "base/utf16_win32.h"

namespace quillbrook::cli {
namespace {

using base::Wide;

std::string FolderOf(const std::string& path) { return base::SplitPath(path).folder; }

// The identity and type of what a path names, read without data access, so
// that no share mode stands in the way.
struct Found {
  bool exists = false;
  bool regular = false;
  bool folder = false;
  bool readOnly = false;
  std::uint64_t size = 0;
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD error = 0;
};

Found Look(const std::string& path) {
  Found found;
  HANDLE probe = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    found.error = GetLastError();
    return found;
  }
  found.exists = true;
  const bool disk = GetFileType(probe) == FILE_TYPE_DISK;
  if (disk && GetFileInformationByHandle(probe, &found.info)) {
    found.folder = (found.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found.regular = !found.folder;
    found.readOnly = (found.info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    found.size = (static_cast<std::uint64_t>(found.info.nFileSizeHigh) << 32) | found.info.nFileSizeLow;
  }
  CloseHandle(probe);
  return found;
}

// What an existing regular file refuses to the engine's open. Empty when
// it refuses nothing.
std::string Refusal(const std::string& path, const Found& found, bool forWriting) {
  if (forWriting && found.readOnly) return std::string(kReadOnly);
  const DWORD access = forWriting ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  HANDLE file = CreateFileW(Wide(path).c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return DescribeSystemError(static_cast<int>(GetLastError()));
  CloseHandle(file);
  return {};
}

}  // namespace

void ClearSystemError() { SetLastError(0); }
int TakeSystemError() { return static_cast<int>(GetLastError()); }

std::string DescribeSystemError(int error) {
  switch (static_cast<DWORD>(error)) {
    case 0:
      return std::string(kNoReasonGiven);
    case ERROR_FILE_NOT_FOUND:
      return std::string(kNoSuchFile);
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
      return std::string(kEmptyFile);
    default:
      break;
  }
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                 reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n > 0 && text ? base::Utf8(std::wstring_view(text, n)) : std::string();
  if (text) LocalFree(text);
  // The system's text ends with a full stop and a line break; the line has its own.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) reason.pop_back();
  if (!reason.empty() && reason.back() == '.') reason.pop_back();
  if (reason.empty()) reason = "system error " + std::to_string(error);
  return reason;
}

Cause SourceCause(const std::string& path, bool forWriting, int error) {
  const Found found = Look(path);
  if (!found.exists) return {path, DescribeSystemError(static_cast<int>(found.error))};
  if (found.folder) return {path, std::string(kIsFolder)};
  if (!found.regular) return {path, std::string(kNotRegularFile)};
  if (std::string reason = Refusal(path, found, forWriting); !reason.empty()) return {path, reason};
  if (found.size == 0) return {path, std::string(kEmptyFile)};
  return {path, DescribeSystemError(error)};
}

Cause OutputCause(const std::string& output, const std::string& source, int error) {
  const Found found = Look(output);
  if (found.exists) {
    const Found src = Look(source);
    if (src.exists && src.info.dwVolumeSerialNumber == found.info.dwVolumeSerialNumber &&
        src.info.nFileIndexHigh == found.info.nFileIndexHigh && src.info.nFileIndexLow == found.info.nFileIndexLow &&
        found.regular) {
      return {output, std::string(kIsSource)};
    }
    if (found.folder) return {output, std::string(kIsFolder)};
    if (!found.regular) return {output, std::string(kNotRegularFile)};
    if (std::string reason = Refusal(output, found, true); !reason.empty()) return {output, reason};
  } else if (found.error == ERROR_FILE_NOT_FOUND) {
    const std::string folder = FolderOf(output);
    const Found dir = Look(folder);
    if (!dir.exists) return {folder, std::string(kNoSuchFolder)};
    if (!dir.folder) return {folder, DescribeSystemError(ERROR_DIRECTORY)};
  } else if (found.error == ERROR_PATH_NOT_FOUND) {
    return {FolderOf(output), std::string(kNoSuchFolder)};
  } else {
    return {output, DescribeSystemError(static_cast<int>(found.error))};
  }
  return {output, DescribeSystemError(error)};
}

}  // namespace quillbrook::cli
