// Standard input as "-" names it. A regular file there is mapped like any
// other, through a path that names it; anything else (a pipe, a console, a
// device) is read whole into memory. One implementation per platform
// (standard_input_posix.cpp, standard_input_win32.cpp); no policy.
#pragma once

#include <string>

namespace quillbrook::cli {

// A path that names the regular file on standard input; false when standard
// input is no regular file (or none).
bool StandardInputFile(std::string& path);

// Reads standard input to its end into `bytes`. False, with the system's
// error, when a read fails.
bool ReadStandardInput(std::string& bytes, int& error);

}  // namespace quillbrook::cli
