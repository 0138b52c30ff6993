/*
 * Reads a file's bytes into a string, up to a limit, with reads of at most 1 MiB each.
 */
#include "base/handle_win32.h"

#include <algorithm>
#include <utility>

namespace quillbrook::base {

DWORD ReadUpTo(HANDLE file, std::uint64_t limit, std::string& bytes) {
  constexpr DWORD kChunk = DWORD{1} << 20;
  std::string content(static_cast<std::size_t>(limit), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, kChunk));
    if (!ReadFile(file, content.data() + done, chunk, &got, nullptr)) return GetLastError();
    if (got == 0) break;  // the file ended early: take what is there
    done += got;
  }
  // Trims the buffer, which was sized to the limit up front, to the bytes actually read; a failed
  // read leaves `bytes` untouched.
  content.resize(done);
  bytes = std::move(content);
  return ERROR_SUCCESS;
}

}  // namespace quillbrook::base
