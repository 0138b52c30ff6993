// Standard output and error as the command line writes them: buffered, each
// write's failure kept, never dropped. A terminal gets each line as it is
// written; a pipe or file gets blocks. The platform steps are
// standard_streams_posix.cpp and standard_streams_win32.cpp; the buffering
// and the error rule are here, once.
#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "app/words.h"

namespace quillbrook::cli {

enum class StandardStream { kOutput, kError };

// The platform's steps, no policy.
namespace streams {
// Whether the stream is a terminal (a console on Windows).
bool IsTerminal(StandardStream stream);
// Writes all of `bytes`: 0, or the system's error of the write that failed
// (a console on Windows gets whole characters: the caller hands it only
// complete UTF-8 sequences).
int WriteAll(StandardStream stream, std::string_view bytes);
// Closes the stream, so that an error the system reports only then (a
// delayed write on a network file system) is seen: 0 or its error.
int Close(StandardStream stream);
}  // namespace streams

class StandardStreamBuffer final : public std::streambuf {
 public:
  explicit StandardStreamBuffer(StandardStream stream);
  ~StandardStreamBuffer() override;
  StandardStreamBuffer(const StandardStreamBuffer&) = delete;
  StandardStreamBuffer& operator=(const StandardStreamBuffer&) = delete;

  // Writes what is buffered and closes the stream: 0, or the system's error
  // of the first write (or the close) that failed. Nothing is written after it.
  int Finish();
  // The first write's error so far, 0 while every write succeeded.
  int Error() const { return m_error; }
  // The command has said itself that its output failed (a replace to
  // standard output names it in its cause line): no second line for it.
  void MarkErrorReported() { m_errorReported = m_error != 0; }
  bool ErrorReported() const { return m_errorReported; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  // Writes the buffer out, keeping an incomplete UTF-8 sequence at its end
  // for the next write when the stream is a terminal. False once a write failed.
  bool Drain(bool whole);

  StandardStream m_stream;
  bool m_terminal;
  bool m_finished = false;
  int m_error = 0;
  bool m_errorReported = false;
  std::array<char, 64 * 1024> m_buffer;
};

// The exit status once standard output is written out and closed: `status`,
// or kExitTrouble with one line on `err` naming the error when any write to
// it failed, so that a result that never arrived is no success.
int FinishStandardOutput(int status, StandardStreamBuffer& out, std::ostream& err, Language language);

// Runs the command line (cli::Run) on the process's standard output and
// error through these buffers: its exit status, FinishStandardOutput's rule
// included. What main() of each platform calls once it has the arguments.
int RunOnStandardStreams(const std::vector<std::string>& args, Language language);

}  // namespace quillbrook::cli
