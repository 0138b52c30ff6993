// The command line application on POSIX: arguments and output are bytes.
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/standard_streams.h"
#include "platform/process.h"

int main(int argc, char* argv[]) {
  quillbrook::os::PrepareProcess();
  const std::vector<std::string> args(argv + 1, argv + argc);
  return quillbrook::cli::RunOnStandardStreams(args, quillbrook::cli::UserLanguage());
}
