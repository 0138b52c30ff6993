// A Win32 handle closed with its owner, as every Windows room holds one,
// and the whole read every room makes through one.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>

namespace quillbrook::base {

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
  // Hands the handle over: this owner no longer closes it.
  HANDLE Release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
  // Closes now and reports whether the close succeeded, so that a failing
  // close is seen too.
  bool Close() {
    const HANDLE handle = std::exchange(m_handle, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || handle == nullptr || CloseHandle(handle) != 0;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// Reads from `file`'s position until its end or `limit` bytes, whichever
// comes first, into `bytes`. A file that ends early (it shrank meanwhile)
// gives what is there. ERROR_SUCCESS, or the error of the failed read.
DWORD ReadUpTo(HANDLE file, std::uint64_t limit, std::string& bytes);

}  // namespace quillbrook::base
