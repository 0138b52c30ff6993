// The system's errors in words on POSIX.
#include <cerrno>
#include <cstring>

#include "app/cause.h"

namespace quillbrook::cli {

// Zeroing errno first lets a failure that sets nothing read back as 0, which is worded as no
// reason given.
void ClearSystemError() { errno = 0; }
int TakeSystemError() { return errno; }

std::string DescribeSystemError(int error, bool atFolder) {
  switch (error) {
    case 0:
      return std::string(kNoReasonGiven);
    case ENOENT:
      // ENOENT serves both a missing file and a missing folder, so atFolder picks the wording.
      return std::string(atFolder ? kNoSuchFolder : kNoSuchFile);
    case EISDIR:
      return std::string(kIsFolder);
    case EACCES:
    case EPERM:
      return std::string(kPermissionDenied);
    case ENOSPC:
      return std::string(kDiskFull);
    default:
      return std::strerror(error);
  }
}

}  // namespace quillbrook::cli
