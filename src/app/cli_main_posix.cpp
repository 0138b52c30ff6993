// The command line application on POSIX: arguments and output are bytes.
#include <ostream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/standard_streams.h"
#include "platform/process.h"

int main(int argc, char* argv[]) {
  namespace cli = quillbrook::cli;
  quillbrook::os::PrepareProcess();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const cli::Language language = cli::UserLanguage();
  cli::StandardStreamBuffer outBuffer(cli::StandardStream::kOutput);
  cli::StandardStreamBuffer errBuffer(cli::StandardStream::kError);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  const int status = cli::Run(args, out, err, language);
  return cli::FinishStandardOutput(status, outBuffer, err, language);
}
