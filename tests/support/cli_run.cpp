/*
 * Runs the command line in this process through cli::Run, catches its output and error in string
 * streams, and returns both with the status.
 */
#include "support/cli_run.h"

#include <sstream>

#include "app/cli.h"

namespace quillbrook::testing {

Outcome RunInProcess(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.status = cli::Run(args, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

}  // namespace quillbrook::testing
