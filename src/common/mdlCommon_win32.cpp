// Win32 implementation of mdlCommon's whole-file I/O.
#include <windows.h>

#include <string>

#include "base/handle_win32.h"
#include "base/utf16_win32.h"
#include "common/mdlCommon_file.h"

namespace quillbrook::mdlCommon::file {
namespace {

std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }
std::error_code Error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }

// Holds a handle for one call and closes it on every path.
using base::Handle;

}  // namespace

const std::string_view kSeparators = "\\/";

std::string Describe(std::error_code error) {
  // Errors of the C library's numbering (a text the code page cannot hold)
  // have their own words; the system's numbering has the system's.
  if (error.category() != std::system_category()) return error.message();
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                 nullptr);
  std::wstring wide = n ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
  return wide.empty() ? "error " + std::to_string(error.value()) : base::Utf8(wide);
}

bool ExistsAsNonFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(base::Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::error_code WriteWhole(const std::string& path, std::string_view bytes) {
  // A read-only file is refused before it is opened, as Windows refuses it:
  // under Wine a process of the superuser could otherwise rewrite it.
  const std::wstring wide = base::Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return Error(ERROR_ACCESS_DENIED);
  }
  // Another program's handle without sharing refuses this open, as the
  // engine's own open is refused.
  Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return LastError();
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return Error(ERROR_INVALID_FUNCTION);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return LastError();
    if (written == 0) return Error(ERROR_DISK_FULL);
    done += written;
  }
  if (!file.Close()) return LastError();
  return {};
}

std::error_code ReadWhole(const std::string& path, std::string& bytes) {
  Handle file(CreateFileW(base::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return LastError();
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return Error(ERROR_INVALID_FUNCTION);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return LastError();
  if (const DWORD failed = base::ReadUpTo(file.get(), static_cast<std::uint64_t>(size.QuadPart), bytes);
      failed != ERROR_SUCCESS) {
    return Error(failed);
  }
  return {};
}

}  // namespace quillbrook::mdlCommon::file
