// What the halves of the command line's several-files suite share
// (cli_files_test.cpp, cli_files_test_posix.cpp, cli_files_test_win32.cpp).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/cli_run.h"
#include "support/test_support.h"
#include "support/text.h"

namespace quillbrook::cli_files_test {

namespace qbt = quillbrook::testing;

using qbt::Outcome;
using qbt::RunInProcess;

// "ab " `n` times: n occurrences of "ab".
std::string ManyOccurrences(std::size_t n);

// Every regular file under `root`, by its path below it, with its bytes.
std::map<std::string, std::string> TreeBytes(const std::string& root);

// Replaces every "{name}" in a text by its value.
using qbt::Fill;

// Defined by each platform's half: the separator a walk joins names with.
extern const char kSeparator;

}  // namespace quillbrook::cli_files_test
