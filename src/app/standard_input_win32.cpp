/*
 * Answers the standard input questions on Windows: a disk file on the input handle yields its
 * normalized final path as UTF-8, and any other handle is read into memory block by block until
 * end of file or until the writer closes its pipe.
 */
#include <windows.h>

#include "app/standard_input.h"
#include "codepage/utf16_win32.h"

namespace quillbrook::cli {

bool StandardInputFile(std::string& path) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(input, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  wchar_t name[32768];
  const DWORD n = GetFinalPathNameByHandleW(input, name, static_cast<DWORD>(std::size(name)), FILE_NAME_NORMALIZED);
  // A result at or above the buffer's size is the size the name would need, so the name did not
  // fit and no path is given.
  if (n == 0 || n >= std::size(name)) return false;
  path = codepage::Utf8(std::wstring(name, n));
  return true;
}

bool ReadStandardInput(std::string& bytes, int& error) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return true;  // no standard input: nothing in it
  // A console gives what is typed in its input code page; a pipe, its bytes.
  constexpr DWORD kBlock = 1 << 20;
  for (;;) {
    const std::size_t had = bytes.size();
    // The string grows by one block before each read and shrinks back to what arrived, so a failed
    // read keeps only the earlier bytes.
    bytes.resize(had + kBlock);
    DWORD n = 0;
    const BOOL read = ReadFile(input, bytes.data() + had, kBlock, &n, nullptr);
    bytes.resize(had + n);
    if (!read) {
      const DWORD last = GetLastError();
      if (last == ERROR_BROKEN_PIPE || last == ERROR_HANDLE_EOF) return true;  // the writer is done
      error = static_cast<int>(last);
      return false;
    }
    if (n == 0) return true;
  }
}

}  // namespace quillbrook::cli
