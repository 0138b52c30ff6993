// What the command-line suite's halves share: running a command in process
// and as the real executable, the fixtures and row types of the tables that
// have rows on one platform only, and the few facts each platform defines in
// its half (cli_test_posix.cpp, cli_test_win32.cpp).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "base/seams.h"
#include "engine/output/output.h"
#include "platform/file.h"
#include "window/messages.h"
#include "support/cli_run.h"
#include "support/test_support.h"
#include "support/text.h"

namespace quillbrook::cli_test {

namespace qbt = quillbrook::testing;

using qbt::Outcome;
using qbt::RunInProcess;

// Runs the real executable with its standard output and error in files in
// `folder`, and its peak memory in kilobytes in `maxRssKb`. A run that blocks
// (on a FIFO, say) is ended by the time-out and fails the test instead of
// hanging it. On Windows the arguments go through the wide command line and
// the output comes back as UTF-8.
Outcome RunExecutable(const std::vector<std::string>& args, const std::string& folder, long* maxRssKb = nullptr);

// The message texts come from the messages target, where messages_test pins
// each of them byte for byte; here they are compared whole, as the command
// line prints them. "{src}", "{out}" and "{dir}" are filled in by the row.
namespace messages = quillbrook::messages;
// The practice report; `head` is what line (1) quotes.
std::string PracticeReport(const std::string& before, const std::string& after,
                           messages::PracticeHead head = messages::kPracticeHead);
using qbt::kAlphabet;
// The message of a file that cannot be opened.
extern const std::string kOpenFailure;

// Replaces every "{name}" in a text by its value.
using qbt::Fill;

// Nothing in `text` can drive a terminal: well-formed UTF-8 without C0
// controls but line feeds and tabs, without DEL, C1 or bidirectional controls.
::testing::AssertionResult TerminalSafe(std::string_view text);

// ---------------------------------------------------------------------------
// Defined by each platform's half.

// An argument that is no text, as the platform's command line can carry it.
extern const char* const kNotText;
// The character device every platform has, named as a path.
extern const char* const kCharacterDevice;
// A device error, as the system reports it: errno on POSIX, the thread's last
// error on Windows.
extern const int kDeviceError;
// Leaves kDeviceError where the system leaves it (and EIO in errno).
void LeaveDeviceError();
// The system's error for a process with too many open files.
std::error_code TooManyOpenFiles();
// The peak memory of a run of the executable stays below `boundKb`, where the
// platform reports it.
void ExpectPeakMemoryBelow(long peakKb, long boundKb);

// ---------------------------------------------------------------------------
// Paths that are not regular files, for every file the command line reads.

struct ReadingCommand {
  std::string name;
  std::vector<std::string> args;  // {path}: the path under test, {dir}: the folder
};

struct IrregularPath {
  std::string name;
  // Makes the path in `dir` (or names one of the system's) and returns it.
  std::function<std::string(const std::string& dir)> make;
  std::string_view reason;              // the cause line's reason
  std::string_view reasonWriting = {};  // for the practice, which opens for writing, where it differs
};

void PrintTo(const ReadingCommand& c, std::ostream* os);
void PrintTo(const IrregularPath& p, std::ostream* os);

std::vector<ReadingCommand> ReadingCommands();

class IrregularPathTest : public ::testing::TestWithParam<std::tuple<ReadingCommand, IrregularPath>> {
 protected:
  qbt::TempDir dir;      // the paths under test, and the output
  qbt::TempDir streams;  // the executable's standard output and error
};

// "CountFifo": the command's name, then the path's.
std::string IrregularPathRowName(const ::testing::TestParamInfo<IrregularPathTest::ParamType>& info);

// ---------------------------------------------------------------------------
// The cause line after the message of -1 and -3.

struct CauseCase {
  std::string name;
  // Prepares {dir} and gives the arguments; may hold a file open in `holder`.
  std::function<std::vector<std::string>(const std::string& dir, std::unique_ptr<qbt::LockHolder>& holder)> prepare;
  std::string result;
  std::string message;  // with {dir}
  std::string path;     // the cause line's path, with {dir}
  std::string_view reason;
  // Runs the command somewhere other than this process (as another user, on a
  // file system of its own); it may skip the row where it cannot set that up.
  // None: in this process.
  std::function<Outcome(const std::vector<std::string>& args, const std::string& dir)> run = {};
};

void PrintTo(const CauseCase& c, std::ostream* os);

// Writes "ab-ab" to {dir}/source.txt and fills {dir} in `args`.
std::vector<std::string> WithSource(const std::string& dir, std::vector<std::string> args);

class CauseLineTest : public ::testing::TestWithParam<CauseCase> {
 protected:
  qbt::TempDir dir;
};

// ---------------------------------------------------------------------------
// Failures the engine explains beyond the result code, made to happen through
// the engine's seams (base/seams.h), each set for its test's scope.

class ExplainedFailureTest : public ::testing::Test {
 protected:
  qbt::TempDir dir;
};

}  // namespace quillbrook::cli_test
