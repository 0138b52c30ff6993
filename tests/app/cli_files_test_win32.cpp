// The Windows half of the several-files suite: a walk joins names with the
// platform's separator. Links, FIFOs and users are the POSIX half's rows.
#include "app/cli_files_test.h"

namespace quillbrook::cli_files_test {

const char kSeparator = '\\';

}  // namespace quillbrook::cli_files_test
