// The command line application on Windows. The arguments come from the wide
// command line as UTF-8, whatever the ANSI code page; the output reaches a
// console as Unicode (WriteConsoleW) and a pipe or file as UTF-8 bytes, line
// feeds unchanged, exactly as on POSIX.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/console_events.h"
#include "app/standard_streams.h"
#include "codepage/codepage.h"
#include "platform/process.h"

namespace {

// UTF-16 to UTF-8. A lone surrogate (a name can hold one) becomes its
// three-byte form, which is not UTF-8: the command line then refuses it as a
// text, as it refuses malformed bytes on POSIX.
std::string Utf8(const wchar_t* wide) {
  std::string out;
  for (const wchar_t* p = wide; *p; ++p) {
    std::uint32_t cp = static_cast<std::uint16_t>(*p);
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint16_t>(p[1]) - 0xDC00);
      ++p;
    }
    quillbrook::codepage::AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

int main() {
  // Ctrl+C, Ctrl+Break and closing the console remove a replace's temporary
  // file (the engine's handler, registered last, runs first), then end the
  // command line with the status of an interrupt and a line that says so.
  quillbrook::cli::EndOnConsoleEvents();
  quillbrook::os::PrepareProcess();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; argv && i < argc; ++i) args.push_back(Utf8(argv[i]));
  if (argv) LocalFree(argv);

  // Written as Run writes it, every write checked, as on POSIX.
  return quillbrook::cli::RunOnStandardStreams(args, quillbrook::cli::UserLanguage());
}
