#include "app/cli.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <thread>
#include <initializer_list>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>

#include "app/cause.h"
#include "app/cli_hint.h"
#include "app/cli_options.h"
#include "app/file_walk.h"
#include "app/ordered_pool.h"
#include "app/standard_input.h"
#include "app/standard_streams.h"
#include "app/terminal_text.h"
#include "app/words.h"
#include "base/lead_byte.h"
#include "base/path.h"
#include "codepage/codepage.h"
#include "engine/ClsMemFile.h"
#include "engine/result_codes.h"
#include "platform/file.h"
#include "window/messages.h"

#ifndef QUILLBROOK_VERSION
#define QUILLBROOK_VERSION "unknown"
#endif

namespace quillbrook::cli {
namespace {

// How much of the practice file the report quotes, before and after the edits.
constexpr std::uint64_t kQuotedBytes = 1024;

// The help, in the user's language: %1 the practice's default head, %2 the
// bytes its report quotes, %3 the most occurrences a replace takes.
constexpr std::string_view kUsage =
    "usage: quillbrook-cli count FILE TEXT\n"
    "       quillbrook-cli count [-r] [-l] [--total] [-j N] [-E NAME] [FILTER...] [--] FILE... TEXT\n"
    "       quillbrook-cli replace SOURCE OUTPUT FROM TO\n"
    "       quillbrook-cli replace [-E NAME] [--] SOURCE OUTPUT FROM TO\n"
    "       quillbrook-cli replace --in-place [-r] [-l] [--total] [-j N] [-E NAME] [FILTER...] [--] FILE... FROM TO\n"
    "       quillbrook-cli practice FILE [HEAD]        (HEAD defaults to \"%1\")\n"
    "       quillbrook-cli --help | --version\n"
    "A command may be preceded by -q or --quiet: the result code alone, no message.\n"
    "\n"
    "Options follow the command name and come before its operands; -- ends them,\n"
    "so that a file or text may begin with -.\n"
    "  -q, --quiet          the result lines alone, no message\n"
    "  -r, --recursive      walk each folder given as FILE, depth first, in byte\n"
    "                       order of the paths; a link to a folder is not followed,\n"
    "                       and what is not a regular file inside it is skipped\n"
    "  -j, --jobs N         work on N files at once (default: one per core)\n"
    "  -l, --files-with-matches\n"
    "                       print only the path of each file found (with\n"
    "                       --in-place, each file replaced), one a line, in place\n"
    "                       of PATH:RESULT; with one file, its path when found\n"
    "      --total          end standard output with a line total:N, N the sum of\n"
    "                       the results (a failure adds nothing)\n"
    "      --in-place       replace: write each file's replaced content over itself,\n"
    "                       through the same commit; a file with no occurrence is\n"
    "                       not written; any number of occurrences, and the bytes\n"
    "                       behind the first zero byte written back as they are\n"
    "  -E, --encoding NAME  the files' encoding: cp932 (the default), utf-8,\n"
    "                       utf-16le, utf-16be, or auto (for each file, a byte-order\n"
    "                       mark chooses UTF-8 or UTF-16; else UTF-8 when the text\n"
    "                       is UTF-8 with a character beyond ASCII; else cp932);\n"
    "                       case, - and _ in a name do not matter\n"
    "cp932 is Shift_JIS as Windows writes it, with the NEC and IBM extensions; its\n"
    "other names are windows-31j, ms932, sjis and shift_jis.\n"
    "\n"
    "FILTER chooses the files inside a folder walked with -r; a FILE named on the\n"
    "command line is always taken. Each may be given more than once:\n"
    "      --include GLOB   take only the files that match any --include GLOB\n"
    "      --exclude GLOB   leave out the files that match GLOB\n"
    "      --exclude-dir GLOB\n"
    "                       do not enter the folders that match GLOB\n"
    "A GLOB is matched against a name, or against the path below the walked folder\n"
    "when it holds a /: * any characters, ? one, [...] one of a set, [!...] one\n"
    "not in it, \\ the next character as it is (on Windows a \\ is a /); none of\n"
    "them matches /.\n"
    "\n"
    "With several files, or with -r, standard output has one line PATH:RESULT per\n"
    "file, in the order given (inside a walked folder, in byte order of the paths);\n"
    "an empty file among them is 0.\n"
    "FILE or SOURCE - reads standard input (a pipe is read whole into memory).\n"
    "OUTPUT - writes the replaced content to standard output, and no result line:\n"
    "the exit status and the message on standard error say how it went. A replace\n"
    "that finds nothing writes its input through unchanged; any number of\n"
    "occurrences, and the bytes behind the first zero byte kept. Standard output\n"
    "has no commit: a failure while it is written is exit status 2, and what was\n"
    "written stays written. Every write to it is checked: a failed one ends the run\n"
    "with exit status 2 and one line naming the error.\n"
    "\n"
    "Texts are converted to code page 932 before they meet the file's bytes. A text\n"
    "with a character that code page 932 cannot hold is refused (-4) before any file\n"
    "is opened.\n"
    "Files are read only when they are regular files; anything else cannot be opened.\n"
    "A file's text ends at its first zero byte; when the file goes on behind it, one\n"
    "line on standard error says where, and how many bytes were not searched.\n"
    "Prints the result code on standard output and the message on standard error;\n"
    "after the message of -1 or -3, one line with the path and the system's reason;\n"
    "after a -4 in a file that auto read as cp932, one line saying why.\n"
    "A code page 932 count or in-place replace (the default, or auto's choice) that\n"
    "finds nothing in a file holding the text as UTF-8, or as UTF-16 behind a\n"
    "byte-order mark, adds one line saying how often it is there.\n"
    "practice edits FILE in place. Its report shows as 文字列① the first %2 bytes\n"
    "of FILE before the edits, as 文字列② the same bytes after them, zero bytes as #;\n"
    "behind a longer file's head it writes \"…（以下 N バイト省略）\", N the bytes left out.\n"
    "With several files the first that applies: 2 when any failed (under -q, 0 when\n"
    "any was found), 3 when any was refused, 0 when any was found, else 1.\n"
    "Exit status: 0 found or done, 1 not found, 2 cannot open, map or write, a text\n"
    "refused (or a usage error), 3 refused (more than %3 occurrences, replace\n"
    "SOURCE OUTPUT only).\n";

std::string Usage(Language language) {
  return Fill(Tr(language, kUsage),
              {messages::kPracticeHead.text, std::to_string(kQuotedBytes), std::to_string(kMaxReplaceHits)});
}

// One line naming what is wrong, and where to read more.
int UsageError(std::ostream& err, Language language, const std::string& why) {
  err << "quillbrook-cli: " << why << "\n" << Tr(language, "Try 'quillbrook-cli --help'.") << "\n";
  return kExitTrouble;
}

// A message of the window, its CR LF line breaks written as line feeds and
// what could drive a terminal escaped.
void PrintMessage(std::ostream& err, const std::string& message) { err << ShownMessage(message) << "\n"; }

// Where a head of code page 932 bytes cut off from a longer file ends on a
// character boundary: a lead byte whose trail byte was cut off is dropped.
std::size_t CharacterBoundary(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = base::IsLeadByte932(c) ? 2 : 1;
    if (i + length > bytes.size()) break;
    i += length;
  }
  return i;
}

// The head of the file as text for the practice report, with a mark when the
// file goes on behind it. False, with `error` saying why, for anything but a
// readable regular file, which is found without blocking and without reading
// more than the head.
bool ReadQuotedHead(codepage::AnsiCodePage& converter, const std::string& path, std::string& quoted,
                    os::Error& error) {
  std::string bytes;
  std::uint64_t size = 0;
  if (!os::ReadFileHead(path, kQuotedBytes, bytes, size, error)) return false;
  if (size > bytes.size()) bytes.resize(CharacterBoundary(bytes));
  const std::optional<std::string> text = converter.FromAnsi(bytes);
  if (!text) return false;
  quoted = messages::QuotedHead(*text, size - bytes.size());
  return true;
}

// What a command did, for its report.
struct Done {
  std::int64_t result = kCannotOpen;
  FailureReason failure = FailureReason::kNone;
  CallError error;      // the engine's first failed step
  int systemError = 0;  // the system's error right after the engine call (standard output's write, say)
  ClsMemFile::TextExtent extent;  // where the file's text ended, where the call read that far
  TextEncoding met = TextEncoding::kAuto;  // the encoding the engine read the file's text in, if it read it
};

// The files a command works on: where a failure to open (-1) or to write
// (-3) points. It refers to the command's arguments, so that making one
// after the engine's call allocates nothing.
struct Files {
  const std::string& source;
  const std::string& output;  // replace only: empty otherwise
  bool sourceForWriting = false;
  bool inPlace = false;  // the output is the source
  const std::string* shown = nullptr;  // how the lines name the source, where not by its path
  std::string_view sourceNote = {};    // added to the source's cause line, in English
};
const std::string kNoOutput;

// The folder an output lies in, as its path names it.
std::string FolderOf(const std::string& output) { return base::SplitPath(output).folder; }

// An error a step of the engine met, in words.
std::string ReasonOf(const os::Error& error) {
  switch (error.kind) {
    case os::Error::Kind::kNone:
      break;
    case os::Error::Kind::kSystem:
      return DescribeSystemError(error.system, error.atFolder);
    case os::Error::Kind::kIsFolder:
      return std::string(kIsFolder);
    case os::Error::Kind::kNotRegularFile:
      return std::string(kNotRegularFile);
    case os::Error::Kind::kReadOnly:
      return std::string(kReadOnly);
    case os::Error::Kind::kHeldElsewhere:
      return std::string(kHeldElsewhere);
    case os::Error::Kind::kEmpty:
      return std::string(kEmptyFile);
    case os::Error::Kind::kIsSource:
      return std::string(kIsSource);
    case os::Error::Kind::kChangedInWalk:
      return std::string(kChangedInWalk);
    case os::Error::Kind::kOutputAppeared:
      return std::string(kOutputAppeared);
    case os::Error::Kind::kOutputReplaced:
      return std::string(kOutputReplaced);
  }
  return std::string(kNoReasonGiven);
}

// Whether a result has a cause line: a failure to open or write, and a text
// refused once auto has read the file as code page 932 (with a named
// encoding a text is refused before any file is read).
bool HasCause(const Done& done) {
  return done.result == kCannotOpen || done.result == kCannotWrite ||
         (done.result == kTextOutsideCodePage && done.met == TextEncoding::kCodePage932);
}

// The path and reason behind a -1 or -3: the error the engine's failed step
// met, where one failed; else what the failure and the system say. Behind a
// -4, what auto saw.
Cause CauseOf(const Done& done, const Files& files) {
  if (done.result == kTextOutsideCodePage) {
    return {files.source, "read as code page 932: no byte-order mark, and not UTF-8 beyond ASCII"};
  }
  switch (done.error.at) {
    case CallError::At::kSource:
      return {files.source, ReasonOf(done.error.error)};
    case CallError::At::kOutput: {
      if (done.error.error.atScratch) {
        return {os::SystemTemporaryFolder(), ReasonOf(done.error.error),
                "the folder that held the scratch copy of the new content"};
      }
      const std::string& output = files.inPlace ? files.source : files.output;
      return {done.error.error.atFolder ? FolderOf(output) : output, ReasonOf(done.error.error)};
    }
    case CallError::At::kNone:
      break;
  }
  // Standard output (the replaced content's sink) written in part: the
  // error the system gave.
  if (done.failure == FailureReason::kOutputIncomplete) return {files.output, DescribeSystemError(done.systemError)};
  switch (done.failure) {
    case FailureReason::kNoConverter: {
      // The converter's own error where it fails again; else what the system left.
      const std::error_code again = codepage::AnsiCodePage().Error();
      return {codepage::kAnsiCodePage, DescribeSystemError(again ? again.value() : done.systemError)};
    }
    case FailureReason::kSourceChanged:
      if (files.output.empty()) return {files.source, "was written to by another program while it was being read"};
      return {files.source, "was changed or replaced while it was being replaced"};
    case FailureReason::kSourceInUse:
      return {files.source, std::string(kOpenForWriting)};
    case FailureReason::kNotSaved:
      return {files.source, DescribeSystemError(done.systemError)};
    case FailureReason::kNone:
    case FailureReason::kOutputIncomplete:
    case FailureReason::kNotDurable:
      break;
  }
  return {done.result == kCannotWrite ? files.output : files.source, DescribeSystemError(done.systemError)};
}

int StatusOf(messages::Outcome outcome) {
  switch (outcome) {
    case messages::Outcome::kDone:
      return kExitDone;
    case messages::Outcome::kNotFound:
      return kExitNotFound;
    case messages::Outcome::kRefused:
      return kExitRefused;
    case messages::Outcome::kTrouble:
      break;
  }
  return kExitTrouble;
}

// The exit status of a result whose message could not be composed: what its
// message's outcome would have been. `zeroIsDone` for the practice, whose
// success is 0.
int StatusOfResult(std::int64_t result, bool zeroIsDone) {
  if (result > 0 || (result == 0 && zeroIsDone)) return kExitDone;
  if (result == kNotFound) return kExitNotFound;
  if (result == kTooManyHits) return kExitRefused;
  return kExitTrouble;
}

// Prints the result line, then, unless quiet, the message `compose` makes,
// the cause of a failure to open or write, and the warning of a replace whose
// folder could not be flushed; gives the exit status of its outcome. The
// call's work is done by now: an allocation that fails here only shortens
// the report (the result line and its status stand), never ends the process.
// How a file's result line is printed: alone (one file), behind the file's
// name (several), or not at all (the replaced content went to standard
// output); under -l, the file's name alone where its result is above 0.
struct ResultLine {
  bool shown = true;
  const std::string* name = nullptr;    // several files: PATH: before the result
  const std::string* listed = nullptr;  // -l: this name in place of the line, for a file found
  std::int64_t* result = nullptr;       // where the file's result is kept, for --total
};

template <typename ComposeMessage>
int Report(const Options& options, std::ostream& out, std::ostream& err, const Done& done, const Files& files,
           bool zeroIsDone, ComposeMessage compose, const ResultLine& line = {}) {
  if (line.result) *line.result = done.result;
  if (line.listed) {
    if (done.result > 0) out << QuotedName(*line.listed) << "\n";
  } else {
    if (line.name) out << QuotedName(*line.name) << ':';
    if (line.shown) out << done.result << "\n";  // alone, no allocation: it always comes out
  }
  try {
    const messages::Message message = compose();
    if (!options.quiet) {
      PrintMessage(err, message.text);
      if (HasCause(done)) {
        Cause cause = CauseOf(done, files);
        const bool atSource = cause.path == files.source;
        if (files.shown && atSource) cause.path = *files.shown;
        err << "quillbrook-cli: " << QuotedName(cause.path) << ": " << Tr(options.language, cause.reason);
        if (!cause.note.empty()) {
          err << " (" << Tr(options.language, cause.note) << ")";
        } else if (atSource && !files.sourceNote.empty()) {
          err << " (" << Tr(options.language, files.sourceNote) << ")";
        }
        err << "\n";
      }
      if (done.result > 0 && done.failure == FailureReason::kNotDurable) {
        const std::string reason(Tr(options.language, ReasonOf(done.error.error)));
        err << "quillbrook-cli: "
            << Fill(Tr(options.language,
                       "warning: %1: the new output is in place, but the folder could not be flushed (%2); a power "
                       "loss may bring the old output back"),
                    {QuotedName(FolderOf(files.output)), reason})
            << "\n";
      }
    }
    return StatusOf(message.outcome);
  } catch (const std::bad_alloc&) {
    if (!options.quiet) err << "quillbrook-cli: " << Tr(options.language, "out of memory: the message is left out") << "\n";
    return StatusOfResult(done.result, zeroIsDone);
  }
}

// A file a command works on: what its lines name, and where its bytes are.
struct Target {
  std::string name;                    // as printed: the operand, a walked path, or "-"
  os::FileAt at;                       // what the engine opens; standard input's file where it is one
  const std::string* bytes = nullptr;  // standard input read whole, in place of a file
  bool unlisted = false;               // a folder the walk could not list (or standard input unread)
  os::Error error = {};                // why
};

// What the engine's `call` made of `target`, into `done`; for a folder the
// walk could not list, the error the walk met instead.
template <typename EngineCall>
void RunOn(const Target& target, const ClsMemFile& engine, Done& done, EngineCall call) {
  if (target.unlisted) {
    done.error = {CallError::At::kSource, target.error};
    return;
  }
  ClearSystemError();
  done.result = call();
  done.systemError = TakeSystemError();
  done.failure = engine.LastFailure();
  done.error = engine.LastError();
  done.extent = engine.LastTextExtent();
  done.met = engine.LastEncoding();
}

// An empty regular file among several files or in a walk: it holds nothing,
// so it is not found rather than a failure to map it.
bool EmptyAmongSeveral(const Done& done, const ResultLine& line) {
  return line.name != nullptr && done.result == kCannotOpen && done.error.at == CallError::At::kSource &&
         done.error.error.kind == os::Error::Kind::kEmpty;
}

// The line that says a file's text ended at a zero byte before the file
// did, so that a count lower than another tool's explains itself; `kept`
// where those bytes are written back as they are.
void NoteTextEnd(const Options& options, std::ostream& err, const std::string& name, const Done& done, bool kept) {
  if (options.quiet || done.result < 0 || !done.extent.EndsEarly()) return;
  const std::string_view pattern =
      kept ? "%1: the text ends at a zero byte at offset %2; the %3 bytes from there on were not searched and are "
             "kept as they were"
           : "%1: the text ends at a zero byte at offset %2; the %3 bytes from there on were not searched";
  err << "quillbrook-cli: "
      << Fill(Tr(options.language, pattern),
              {QuotedName(name), std::to_string(done.extent.textEnd),
               std::to_string(done.extent.size - done.extent.textEnd)})
      << "\n";
}

// The second count a miss asks for (in UTF-8, or as a byte-order mark
// says), for the hint; none where no hint is due. Decided once for all the
// files of a command.
using HintAsked = std::optional<ClsMemFile::CountIfNone>;
HintAsked HintAskedFor(const Options& options, const std::string& text) {
  if (options.quiet || !HintMayApply(options.encoding, options.encodingChosen)) return std::nullopt;
  return HintCount(text);
}

// An empty file among several: its line, `PATH:0` (none under -l), and no
// message; false for anything else, which is reported as usual.
bool AnsweredEmpty(std::ostream& out, const Done& done, const ResultLine& line) {
  if (!EmptyAmongSeveral(done, line)) return false;
  if (line.result) *line.result = kNotFound;
  if (!line.listed) out << QuotedName(*line.name) << ':' << kNotFound << "\n";
  return true;
}

// The last line of --total: the sum of the results above 0.
class Total {
 public:
  void Add(std::int64_t result) {
    if (result > 0) m_sum += result;
  }
  void Print(std::ostream& out) const { out << "total:" << m_sum << "\n"; }

 private:
  std::int64_t m_sum = 0;
};

int Count(const Options& options, const Target& target, const std::string& text, const HintAsked& hint, std::ostream& out,
          std::ostream& err, const ResultLine& line = {}, std::string* readBuffer = nullptr) {
  ClsMemFile engine;
  engine.SetTextEncoding(options.encoding);
  engine.SetReadBuffer(readBuffer);
  Done done;
  // A miss is counted again, in the same view, for the hint.
  ClsMemFile::CountIfNone second = hint.value_or(ClsMemFile::CountIfNone{});
  ClsMemFile::CountIfNone* const ifNone = hint ? &second : nullptr;
  RunOn(target, engine, done, [&] {
    return target.bytes ? engine.GetHitCountOf(*target.bytes, text, ifNone)
                        : engine.GetHitCountAt(target.at, text, ifNone);
  });
  if (AnsweredEmpty(out, done, line)) return kExitNotFound;
  // grep's order (the text first) names a file that cannot be opened while
  // the text names one that can: say which goes where.
  Files files{target.at.path, kNoOutput, false, false, &target.name};
  std::string textAsFile;
  if (line.name == nullptr && !target.bytes && !target.unlisted && done.result == kCannotOpen && done.error.at == CallError::At::kSource &&
      FileIdentity(text, textAsFile)) {
    files.sourceNote = "the text goes last: usage: count FILE TEXT";
  }
  const int status =
      Report(options, out, err, done, files, false,
             [&] { return messages::CountOutcome(QuotedName(target.name), QuotedControls(text), done.result, done.failure); },
             line);
  NoteTextEnd(options, err, target.name, done, false);
  if (ifNone && !target.unlisted) {
    err << EncodingHint(target.name, done.result, second, options.encoding, options.language);
  }
  return status;
}

// Writes pieces of replaced content to a stream: zeros for a piece without data.
bool WritePieces(std::ostream& out, std::span<const output::Piece> pieces) {
  static const char kZeros[4096] = {};
  for (const output::Piece& piece : pieces) {
    if (piece.data) {
      for (std::uint64_t done = 0; done < piece.size && out;) {
        const std::uint64_t chunk = std::min<std::uint64_t>(piece.size - done, std::uint64_t{1} << 30);
        out.write(piece.data + done, static_cast<std::streamsize>(chunk));
        done += chunk;
      }
    } else {
      for (std::uint64_t left = piece.size; left > 0 && out;) {
        const std::uint64_t chunk = std::min<std::uint64_t>(left, sizeof kZeros);
        out.write(kZeros, static_cast<std::streamsize>(chunk));
        left -= chunk;
      }
    }
    if (!out) return false;
  }
  return static_cast<bool>(out.flush());
}

// replace SOURCE OUTPUT FROM TO, either name "-" (standard input, standard
// output).
int Replace(const Options& options, const Target& source, const std::string& output, const std::string& from,
            const std::string& to, std::ostream& out, std::ostream& err) {
  ClsMemFile engine;
  engine.SetTextEncoding(options.encoding);
  Done done;
  const bool toStandardOutput = output == "-";
  // A pipe loses nothing: no limit, the bytes behind the text kept, and
  // the input passed through when there is nothing to replace.
  if (toStandardOutput) engine.SetOutputRules({true, true, true});
  RunOn(source, engine, done, [&]() -> ResultCode {
    if (toStandardOutput) {
      const ClsMemFile::PieceSink sink = [&out](std::span<const output::Piece> pieces) {
        return WritePieces(out, pieces);
      };
      return source.bytes ? engine.ReplaceTextOfInto(*source.bytes, from, to, sink)
                          : engine.ReplaceTextInto(source.at.path, from, to, sink);
    }
    return source.bytes ? engine.ReplaceTextOf(*source.bytes, output, from, to)
                        : engine.ReplaceTextInFile(source.at.path, output, from, to);
  });
  // The message and cause line say why standard output stopped (it failed,
  // or a writer broke the source's lease while it was blocked): the
  // program's closing check adds no second line for it.
  if ((done.failure == FailureReason::kOutputIncomplete || done.failure == FailureReason::kSourceChanged) &&
      toStandardOutput) {
    if (auto* standard = dynamic_cast<StandardStreamBuffer*>(out.rdbuf())) standard->MarkErrorReported();
  }
  ResultLine line;
  line.shown = !toStandardOutput;
  const int status = Report(options, out, err, done, {source.at.path, output, false, false, &source.name}, false,
                            [&] {
                              return messages::ReplaceOutcome(QuotedName(source.name), QuotedName(output),
                                                              QuotedControls(from), QuotedControls(to), done.result,
                                                              done.failure);
                            },
                            line);
  if (!options.quiet && done.result == kTooManyHits) {
    err << "quillbrook-cli: "
        << Fill(Tr(options.language,
                   "the limit of %1 occurrences is the window's replace into a new file; replace --in-place and an "
                   "OUTPUT of - take any number"),
                {std::to_string(kMaxReplaceHits)})
        << "\n";
  }
  NoteTextEnd(options, err, source.name, done, toStandardOutput);
  return status;
}

// replace --in-place: one file's replaced content over itself.
int ReplaceInPlace(const Options& options, const Target& target, const std::string& from, const std::string& to,
                   const HintAsked& hint, std::ostream& out, std::ostream& err, const ResultLine& line = {},
                   std::string* readBuffer = nullptr) {
  ClsMemFile engine;
  engine.SetTextEncoding(options.encoding);
  engine.SetReadBuffer(readBuffer);
  // The output is the user's own file: no byte it does not replace is lost,
  // and no number of occurrences is too many.
  engine.SetOutputRules({true, true, false});
  Done done;
  // A file left unchanged for want of an occurrence is counted in the same
  // view as UTF-8 (or as its byte-order mark says), for the hint a count gives.
  ClsMemFile::CountIfNone second = hint.value_or(ClsMemFile::CountIfNone{});
  ClsMemFile::CountIfNone* const ifNone = hint ? &second : nullptr;
  RunOn(target, engine, done, [&] { return engine.ReplaceTextInPlaceAt(target.at, from, to, ifNone); });
  if (AnsweredEmpty(out, done, line)) return kExitNotFound;
  const int status = Report(options, out, err, done, {target.at.path, target.at.path, true, true, &target.name}, false,
                            [&] {
                              const std::string name = QuotedName(target.name);
                              return messages::ReplaceOutcome(name, name, QuotedControls(from), QuotedControls(to),
                                                              done.result, done.failure);
                            },
                            line);
  NoteTextEnd(options, err, target.name, done, true);
  if (ifNone && !target.unlisted) {
    err << EncodingHint(target.name, done.result, second, options.encoding, options.language);
  }
  return status;
}

// Standard input as a target: its file where it is one, else its bytes,
// read once into `bytes`.
Target StandardInput(std::string& bytes, bool& read) {
  Target target{"-", "-"};
  std::string path;
  if (StandardInputFile(path)) {
    target.at = os::FileAt(path);
    return target;
  }
  if (!read) {
    read = true;
    int error = 0;
    if (!ReadStandardInput(bytes, error)) {
      target.unlisted = true;
      target.error = {os::Error::Kind::kSystem, error};
      return target;
    }
  }
  target.bytes = &bytes;
  return target;
}

// Combines the files' exit statuses: the first that applies of 2 when any
// failed (under -q, 0 instead when any was found), 3 when any was refused, 0
// when any was found or replaced, 1 otherwise.
class Statuses {
 public:
  void Add(int status) {
    m_trouble |= status == kExitTrouble;
    m_refused |= status == kExitRefused;
    m_done |= status == kExitDone;
  }
  int Combined(bool quiet) const {
    if (m_trouble) return quiet && m_done ? kExitDone : kExitTrouble;
    if (m_refused) return kExitRefused;
    return m_done ? kExitDone : kExitNotFound;
  }

 private:
  bool m_trouble = false;
  bool m_refused = false;
  bool m_done = false;
};

// count or replace --in-place over several files, or a walk: one line per
// file, in order, the files worked on by the pool.
int RunOnFiles(const Command& command, std::ostream& out, std::ostream& err) {
  const Options& options = command.options;
  const std::vector<std::string>& operands = command.operands;
  const bool counting = command.kind == CommandKind::kCount;
  const std::size_t texts = counting ? 1 : 2;
  const std::vector<std::string> files(operands.begin(), operands.end() - static_cast<std::ptrdiff_t>(texts));
  const std::string& text = operands[operands.size() - texts];
  const std::string& replacement = operands.back();
  const HintAsked hint = HintAskedFor(options, text);

  FileWalk walk(files, options.recursive, options.filter);
  std::string standardInput;
  bool standardInputRead = false;
  FileTurns turns;
  auto next = [&](Task& task) {
    WalkStep step;
    if (!walk.Next(step)) return false;
    Target target{step.file.path, std::move(step.file), nullptr, step.unlisted, step.error};
    if (!step.unlisted && !target.at.listed && target.name == "-") {
      target = StandardInput(standardInput, standardInputRead);
    }
    std::string identity;
    const bool known = !step.unlisted && !target.bytes && IdentityOf(target.at, identity);
    const std::uint64_t turn = known ? turns.Take(identity) : 0;
    task = [&options, &text, &replacement, &turns, counting, &hint, known, turn, identity = std::move(identity),
            target = std::move(target)] {
      if (known) turns.Wait(identity, turn);
      // The turn ends however the task does.
      struct EndTurn {
        FileTurns& turns;
        const std::string& identity;
        bool known;
        ~EndTurn() {
          if (known) turns.End(identity);
        }
      } endTurn{turns, identity, known};
      Finished finished;
      try {
        std::ostringstream lineOut;
        std::ostringstream lineErr;
        ResultLine line;
        line.name = &target.name;
        if (options.listFiles) line.listed = &target.name;
        line.result = &finished.result;
        // Each worker reads the files it is given into one buffer of its own.
        thread_local std::string readBuffer;
        finished.status = counting ? Count(options, target, text, hint, lineOut, lineErr, line, &readBuffer)
                                   : ReplaceInPlace(options, target, text, replacement, hint, lineOut, lineErr, line,
                                                    &readBuffer);
        finished.out = lineOut.str();
        finished.err = lineErr.str();
      } catch (const std::bad_alloc&) {
        finished.err = "quillbrook-cli: " + std::string(Tr(options.language, "out of memory")) + "\n";
        finished.status = kExitTrouble;
      }
      return finished;
    };
    return true;
  };
  Statuses statuses;
  Total total;
  auto deliver = [&](Finished& finished) {
    out << finished.out;
    err << finished.err;
    statuses.Add(finished.status);
    total.Add(finished.result);
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  RunInOrder(options.jobs ? options.jobs : cores, next, deliver);
  if (options.total) total.Print(out);
  return statuses.Combined(options.quiet);
}

int Practice(const Options& options, const std::string& file, const std::string& head, std::ostream& out,
             std::ostream& err) {
  ClsMemFile engine;
  Done done;
  // The head is converted before the file's head is read for the report,
  // so a head the engine would refuse opens nothing at all.
  codepage::AnsiCodePage converter;
  std::optional<codepage::Unheld> unheld;
  const std::optional<std::string> headBytes = converter.ToAnsi(head, &unheld);
  std::string before;
  ClearSystemError();
  if (!headBytes) {
    done.failure = FailureReason::kNoConverter;
  } else if (unheld) {
    done.result = kTextOutsideCodePage;
  } else if (os::Error unread; ReadQuotedHead(converter, file, before, unread)) {
    // A path that is not a readable regular file is refused before the edits.
    done.result = engine.Practice(file, head);
    done.failure = engine.LastFailure();
    done.error = engine.LastError();
  } else {
    done.error = {CallError::At::kSource, unread};
  }
  done.systemError = TakeSystemError();
  return Report(options, out, err, done, {file, kNoOutput, true}, true, [&] {
    std::string after;
    os::Error unread;
    const bool readBackDone = done.result == kPracticeDone && ReadQuotedHead(converter, file, after, unread);
    const messages::PracticeReadBack report{before, after};
    const std::string shownHead = QuotedControls(head);
    return messages::PracticeOutcome(QuotedName(file), done.result, done.failure, readBackDone ? &report : nullptr,
                                     {shownHead, headBytes ? headBytes->size() : 0});
  });
}

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Language language) {
  Command command;
  command.options.language = language;
  std::string why;
  if (!ParseCommand(args, command, why, language)) return UsageError(err, language, why);
  const Options& options = command.options;
  const std::vector<std::string>& operands = command.operands;
  switch (command.kind) {
    case CommandKind::kHelp:
      out << Usage(language);  // asked for, not a diagnostic: a pager or grep reads it from standard output
      return kExitDone;
    case CommandKind::kVersion:
      out << "quillbrook-cli " << QUILLBROOK_VERSION << "\n";
      return kExitDone;
    case CommandKind::kPractice:
      return Practice(options, operands[0],
                      std::string(operands.size() == 2 ? operands[1] : messages::kPracticeHead.text), out, err);
    case CommandKind::kCount:
    case CommandKind::kReplace:
      break;
  }
  const std::size_t files = command.kind == CommandKind::kCount ? operands.size() - 1 : operands.size() - 2;
  if (options.recursive || (files > 1 && (command.kind == CommandKind::kCount || options.inPlace))) {
    return RunOnFiles(command, out, err);
  }
  // One file: its result line alone, as it always was; under -l its name
  // where it was found, and nothing else; under --total the total after it.
  std::string standardInput;
  bool read = false;
  const Target target = operands[0] == "-" ? StandardInput(standardInput, read) : Target{operands[0], operands[0]};
  if (command.kind == CommandKind::kCount || options.inPlace) {
    std::int64_t result = 0;
    ResultLine line;
    if (options.listFiles) line.listed = &target.name;
    line.result = &result;
    const int status =
        command.kind == CommandKind::kCount
            ? Count(options, target, operands[1], HintAskedFor(options, operands[1]), out, err, line)
            : ReplaceInPlace(options, target, operands[1], operands[2], HintAskedFor(options, operands[1]), out, err,
                             line);
    if (options.total) {
      Total total;
      total.Add(result);
      total.Print(out);
    }
    return status;
  }
  return Replace(options, target, operands[1], operands[2], operands[3], out, err);
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, Language language) {
  try {
    return RunCommand(args, out, err, language);
  } catch (const std::bad_alloc&) {
    // Before any file was touched: a finished call reports itself above.
    err << "quillbrook-cli: " << Tr(language, "out of memory") << "\n";
    return kExitTrouble;
  }
}

}  // namespace quillbrook::cli
