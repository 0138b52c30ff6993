/*
 * Buffers a standard stream 64 KiB at a time and writes it out through the platform's streams
 * functions, keeping the first write's error and writing nothing after it. overflow and xsputn
 * fill the buffer and call Drain when it is full, and on a terminal also after a line feed; Drain
 * holds back an unfinished UTF-8 sequence for a terminal until the rest of it arrives. Finish
 * writes out the rest, closes the stream and gives the first error, which FinishStandardOutput
 * turns into the exit status.
 */
#include "app/standard_streams.h"

#include <algorithm>
#include <cstring>

#include "app/cause.h"
#include "app/cli.h"

namespace quillbrook::cli {
namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that is not
// complete yet: a console is handed whole characters only.
std::size_t IncompleteTail(std::string_view bytes) {
  // Looks at most three bytes back for a lead byte whose sequence is longer than the bytes from it
  // to the end: a buffer ending E3 81 finds 0xE3 two back with length 3 > 2 and keeps 2; one
  // ending E3 81 82 gives 3 > 3, false, and keeps 0.
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
    const unsigned char c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace

StandardStreamBuffer::StandardStreamBuffer(StandardStream stream)
    : m_stream(stream), m_terminal(streams::IsTerminal(stream)) {
  setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
}

StandardStreamBuffer::~StandardStreamBuffer() {
  if (!m_finished) Drain(true);
}

bool StandardStreamBuffer::Drain(bool whole) {
  std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // Only an ordinary drain on a terminal holds bytes back; a whole drain, from Finish or the
  // destructor, writes even an unfinished sequence.
  const std::size_t kept = m_terminal && !whole ? IncompleteTail(pending) : 0;
  pending.remove_suffix(kept);
  if (m_error == 0 && !pending.empty()) m_error = streams::WriteAll(m_stream, pending);
  // What follows a failed write is dropped: the status says the output is incomplete.
  std::memmove(m_buffer.data(), pptr() - kept, kept);
  setp(m_buffer.data(), m_buffer.data() + m_buffer.size());
  pbump(static_cast<int>(kept));
  return m_error == 0;
}

StandardStreamBuffer::int_type StandardStreamBuffer::overflow(int_type c) {
  if (m_finished) return traits_type::eof();
  if (!Drain(false)) return traits_type::eof();
  // An eof argument only asks for a drain, which succeeds with not_eof; otherwise there is room
  // for the byte, since at most three bytes are kept.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  if (m_terminal && traits_type::to_char_type(c) == '\n' && !Drain(false)) return traits_type::eof();
  return c;
}

std::streamsize StandardStreamBuffer::xsputn(const char* data, std::streamsize size) {
  if (m_finished || m_error != 0) return 0;
  std::streamsize done = 0;
  while (done < size) {
    const std::streamsize room = epptr() - pptr();
    // Drains only a full buffer; a failure returns the count copied so far, which the stream sees
    // as a short write.
    if (room == 0 && !Drain(false)) return done;
    const std::streamsize chunk = std::min<std::streamsize>(size - done, epptr() - pptr());
    std::memcpy(pptr(), data + done, static_cast<std::size_t>(chunk));
    pbump(static_cast<int>(chunk));
    done += chunk;
  }
  // A terminal shows each line as soon as it is complete.
  if (m_terminal && std::memchr(data, '\n', static_cast<std::size_t>(size)) != nullptr && !Drain(false)) return done;
  return done;
}

// After Finish, sync reports success, since nothing more is written.
int StandardStreamBuffer::sync() { return m_finished || Drain(false) ? 0 : -1; }

int StandardStreamBuffer::Finish() {
  // A second Finish gives the same error without closing the stream again.
  if (m_finished) return m_error;
  Drain(true);
  m_finished = true;
  const int closed = streams::Close(m_stream);
  // The close's error counts only when no write failed before it, so the error given is always the
  // first one.
  if (m_error == 0) m_error = closed;
  return m_error;
}

int RunOnStandardStreams(const std::vector<std::string>& args, Language language) {
  StandardStreamBuffer outBuffer(StandardStream::kOutput);
  StandardStreamBuffer errBuffer(StandardStream::kError);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  const int status = Run(args, out, err, language);
  // Only standard output is finished here; err is flushed by FinishStandardOutput and errBuffer's
  // destructor drains whatever is left.
  return FinishStandardOutput(status, outBuffer, err, language);
}

int FinishStandardOutput(int status, StandardStreamBuffer& out, std::ostream& err, Language language) {
  const int error = out.Finish();
  if (error != 0) status = kExitTrouble;
  // A failed write makes the status kExitTrouble even when the command named the failure itself;
  // only the extra line is left out then.
  if (error != 0 && !out.ErrorReported()) {
    err << "quillbrook-cli: "
        << Fill(Tr(language, "write error on standard output: %1"), {Tr(language, DescribeSystemError(error))})
        << "\n";
  }
  err.flush();
  return status;
}

}  // namespace quillbrook::cli
