// The command line run in this process, for both of its suites (cli_test,
// cli_files_test): what it printed and its exit status.
#pragma once

#include <string>
#include <vector>

namespace quillbrook::testing {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

// Runs the command through cli::Run, its streams caught in strings.
Outcome RunInProcess(const std::vector<std::string>& args);

}  // namespace quillbrook::testing
