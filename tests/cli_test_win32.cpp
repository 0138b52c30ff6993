// The Windows half of the command-line suite: the Windows facts the shared
// tests use. Every test of the suite runs on Windows; the rows and tests that
// need a POSIX system are in cli_test_posix.cpp.
#include "cli_test.h"

#include <windows.h>

#include <cerrno>
#include <iostream>
#include <system_error>

namespace quillbrook::cli_test {

// A wide command line cannot carry malformed UTF-8; a lone surrogate is what
// it can carry that is no text.
const char* const kNotText = "\xed\xa0\x80";
const char* const kCharacterDevice = "NUL";
const int kDeviceError = ERROR_WRITE_FAULT;

void LeaveDeviceError() {
  errno = EIO;
  SetLastError(kDeviceError);
}

std::error_code TooManyOpenFiles() { return std::error_code(ERROR_TOO_MANY_OPEN_FILES, std::system_category()); }

// The peak working set of the ended process. Wine reports none (0); a real
// Windows does, and then the bound holds there too.
void ExpectPeakMemoryBelow(long peakKb, long boundKb) {
  if (peakKb == 0) {
    std::cout << "peak working set not reported: the memory bound is checked on POSIX only here\n";
  } else {
    EXPECT_LT(peakKb, boundKb) << "kilobytes";
  }
}

}  // namespace quillbrook::cli_test
