#include <windows.h>

#include <string>
#include <utility>

#include "app/folder_listing.h"
#include "base/utf16_win32.h"

namespace quillbrook::cli {

const char kPathSeparator = '\\';

namespace {

EntryKind KindOfAttributes(DWORD attributes) {
  // A reparse point is a link or a junction: never followed inside a walk.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kOther;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::kOther;
  return EntryKind::kFile;
}

// Closes the search on every path.
struct Search {
  HANDLE handle;
  ~Search() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

}  // namespace

// Paths go to the system through the strict conversion: bytes that are not
// UTF-8 name no file, and a near name must never be opened instead.
EntryKind KindOf(const std::string& path) {
  std::wstring wide;
  if (!base::ToWideStrict(path, wide)) return EntryKind::kOther;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::kOther;
  return KindOfAttributes(attributes);
}

bool FileIdentity(const std::string& path, std::string& identity) {
  std::wstring wide;
  if (!base::ToWideStrict(path, wide)) return false;
  // No access asked: a file held without sharing can still be asked who it is.
  const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  if (!known) return false;
  identity = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
             std::to_string(info.nFileIndexLow);
  return true;
}

bool ListFolder(const os::HeldFolder*, const std::string& folder, const std::string&,
                std::shared_ptr<const os::HeldFolder>&, std::vector<FolderEntry>& entries, os::Error& error) {
  // Listed by path: FindFirstFileExW takes no folder handle. A reparse point
  // among the entries is skipped, and a listed file is opened as itself.
  std::wstring pattern;
  if (!base::ToWideStrict(folder, pattern)) {
    error = {os::Error::Kind::kSystem, ERROR_INVALID_NAME};
    return false;
  }
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  Search search{FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0)};
  if (search.handle == INVALID_HANDLE_VALUE) {
    error = os::LastSystemError();
    // An empty folder has no entry at all, not even "." at a drive's root.
    return error.system == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // A name no UTF-8 path can name again is left out, as what is no
    // regular file is: a near name must never be opened in its place.
    std::string utf8;
    const EntryKind kind = base::ToUtf8Strict(name, utf8) ? KindOfAttributes(data.dwFileAttributes) : EntryKind::kOther;
    entries.push_back({std::move(utf8), kind, 0});
  } while (FindNextFileW(search.handle, &data));
  return GetLastError() == ERROR_NO_MORE_FILES || os::Failed(error);
}

}  // namespace quillbrook::cli
