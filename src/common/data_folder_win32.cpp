// Windows half of the data-folder rule: the local application data folder.
#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <memory>

#include "base/utf16_win32.h"
#include "common/data_folder.h"

namespace quillbrook::data_folder {
namespace {

using base::Utf8;
using base::Wide;

bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         path.rfind(L"\\\\", 0) == 0;
}

std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

}  // namespace

std::string PerUserFolder() {
  // The variable first, as every program that honours a redirected profile reads it.
  if (const wchar_t* value = _wgetenv(L"LOCALAPPDATA"); value && IsAbsolute(value)) {
    std::wstring folder = value;
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return Utf8(folder + L"Quillbrook");
  }
  PWSTR known = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) != S_OK) {
    CoTaskMemFree(known);
    return {};
  }
  const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owner(known, CoTaskMemFree);
  return Utf8(std::wstring(known) + L"\\Quillbrook");
}

bool IsInstalledFolder(const std::string& appFolder) {
  // The installer leaves its uninstaller beside the program; a portable copy
  // (the zip) has none.
  const DWORD attributes = GetFileAttributesW((Wide(appFolder) + L"\\Uninstall.exe").c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Ownership and the others' rights are access lists on Windows: a folder the
// user may write is taken as the user's own, and the per-user folder under
// the user's profile as private.
bool OwnsFolder(const std::string& folder) { return CanWriteFolder(folder); }
bool IsPrivateFolder(const std::string& folder) {
  const DWORD attributes = GetFileAttributesW(Wide(folder).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
bool OthersMayWrite(const std::string&) { return false; }

EntryKind KindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::kMissing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kOther : EntryKind::kRegularFile;
}

bool CanWriteFolder(const std::string& folder) {
  // Access rules on Windows are lists, virtualised for old programs and
  // changed by elevation: only a real file says whether one can be made.
  const std::wstring probe = Wide(folder) + L"\\.quillbrook-write-probe";
  const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(file);
  return true;
}

std::error_code CreateFolders(const std::string& folder) {
  const std::wstring wide = Wide(folder);
  // Every missing component, parents first; a drive or share root exists.
  for (std::size_t end = wide.find_first_of(L"\\/", 3);; end = wide.find_first_of(L"\\/", end + 1)) {
    const std::wstring part = wide.substr(0, end);
    if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS &&
        GetLastError() != ERROR_ACCESS_DENIED)
      return LastError();
    if (end == std::wstring::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

}  // namespace quillbrook::data_folder
