#include "app/cli.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <new>
#include <optional>
#include <string_view>

#include "app/cause.h"
#include "app/cli_hint.h"
#include "app/terminal_text.h"
#include "app/words.h"
#include "base/lead_byte.h"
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
    "       quillbrook-cli replace SOURCE OUTPUT FROM TO\n"
    "       quillbrook-cli practice FILE [HEAD]        (HEAD defaults to \"%1\")\n"
    "       quillbrook-cli --help | --version\n"
    "A command may be preceded by -q or --quiet: the result code alone, no message.\n"
    "\n"
    "Texts are converted to code page 932 before they meet the file's bytes. A text\n"
    "with a character that code page 932 cannot hold is refused (-4) before any file\n"
    "is opened.\n"
    "Files are read only when they are regular files; anything else cannot be opened.\n"
    "Prints the result code on standard output and the message on standard error;\n"
    "after the message of -1 or -3, one line with the path and the system's reason.\n"
    "practice edits FILE in place. Its report shows as 文字列① the first %2 bytes\n"
    "of FILE before the edits, as 文字列② the same bytes after them, zero bytes as #;\n"
    "behind a longer file's head it writes \"…（以下 N バイト省略）\", N the bytes left out.\n"
    "Exit status: 0 found or done, 1 not found, 2 cannot open, map or write, a text\n"
    "refused (or a usage error), 3 refused (more than %3 occurrences).\n";

std::string Usage(Language language) {
  return Fill(Tr(language, kUsage),
              {messages::kPracticeHead.text, std::to_string(kQuotedBytes), std::to_string(kMaxReplaceHits)});
}

struct Options {
  bool quiet = false;  // the result line alone
  Language language = Language::kEnglish;
  std::optional<TextEncoding> encoding;  // -E NAME: chosen, else code page 932
};

// -E NAME or --encoding NAME right behind count or replace.
bool TakeEncoding(std::vector<std::string>& args, Options& options, std::string& why) {
  if (args.size() < 2 || (args[1] != "-E" && args[1] != "--encoding")) return true;
  if (args.size() < 3) {
    why = "-E takes an encoding";
    return false;
  }
  const std::string& name = args[2];
  if (name == "cp932") {
    options.encoding = TextEncoding::kCodePage932;
  } else if (name == "utf-8") {
    options.encoding = TextEncoding::kUtf8;
  } else if (name == "utf-16le") {
    options.encoding = TextEncoding::kUtf16Le;
  } else if (name == "utf-16be") {
    options.encoding = TextEncoding::kUtf16Be;
  } else if (name == "auto") {
    options.encoding = TextEncoding::kAuto;
  } else {
    why = "unknown encoding '" + QuotedName(name) + "'";
    return false;
  }
  args.erase(args.begin() + 1, args.begin() + 3);
  return true;
}


int UsageError(std::ostream& err, Language language, std::string_view why) {
  err << "quillbrook-cli: " << why << "\n" << Usage(language);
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
// file goes on behind it. False for anything but a readable regular file,
// which is found without blocking and without reading more than the head.
bool ReadQuotedHead(codepage::AnsiCodePage& converter, const std::string& path, std::string& quoted) {
  std::string bytes;
  std::uint64_t size = 0;
  if (!os::ReadFileHead(path, kQuotedBytes, bytes, size)) return false;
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
  int systemError = 0;  // the system's error right after the engine call
};

// The files a command works on: where a failure to open (-1) or to write
// (-3) points. It refers to the command's arguments, so that making one
// after the engine's call allocates nothing.
struct Files {
  const std::string& source;
  const std::string& output;  // replace only: empty otherwise
  bool sourceForWriting = false;
};
const std::string kNoOutput;

// The path and reason behind a -1 or -3, as the system gives them.
Cause CauseOf(const Done& done, const Files& files) {
  if (done.result == kCannotWrite) {
    // Written in part: the error the system gave.
    if (done.failure == FailureReason::kOutputIncomplete) return {files.output, DescribeSystemError(done.systemError)};
    return OutputCause(files.output, files.source, done.systemError);
  }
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
  return SourceCause(files.source, files.sourceForWriting, done.systemError);
}

// The folder an output lies in, as its path names it.
std::string FolderOf(const std::string& output) {
  const std::string folder = std::filesystem::path(output).parent_path().string();
  return folder.empty() ? "." : folder;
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
template <typename ComposeMessage>
int Report(const Options& options, std::ostream& out, std::ostream& err, const Done& done, const Files& files,
           bool zeroIsDone, ComposeMessage compose) {
  out << done.result << "\n";  // no allocation: it always comes out
  try {
    const messages::Message message = compose();
    if (!options.quiet) {
      PrintMessage(err, message.text);
      if (done.result == kCannotOpen || done.result == kCannotWrite) {
        const Cause cause = CauseOf(done, files);
        err << "quillbrook-cli: " << QuotedName(cause.path) << ": " << Tr(options.language, cause.reason) << "\n";
      }
      if (done.result > 0 && done.failure == FailureReason::kNotDurable) {
        const std::string reason(Tr(options.language, DescribeSystemError(done.systemError)));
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

int Count(const Options& options, const std::string& file, const std::string& text, std::ostream& out,
          std::ostream& err) {
  ClsMemFile engine;
  engine.SetTextEncoding(options.encoding.value_or(TextEncoding::kCodePage932));
  Done done;
  ClearSystemError();
  done.result = engine.GetHitCount(file, text);
  done.systemError = TakeSystemError();
  done.failure = engine.LastFailure();
  const int status =
      Report(options, out, err, done, {file, kNoOutput, false}, false,
             [&] { return messages::CountOutcome(QuotedName(file), QuotedControls(text), done.result, done.failure); });
  if (!options.quiet) err << Utf8Hint(file, text, done.result, options.encoding.has_value());
  return status;
}

int Replace(const Options& options, const std::string& source, const std::string& output, const std::string& from,
            const std::string& to, std::ostream& out, std::ostream& err) {
  ClsMemFile engine;
  engine.SetTextEncoding(options.encoding.value_or(TextEncoding::kCodePage932));
  Done done;
  ClearSystemError();
  done.result = engine.ReplaceTextInFile(source, output, from, to);
  done.systemError = TakeSystemError();
  done.failure = engine.LastFailure();
  return Report(options, out, err, done, {source, output, false}, false,
                [&] {
                  return messages::ReplaceOutcome(QuotedName(source), QuotedName(output), QuotedControls(from),
                                                  QuotedControls(to), done.result, done.failure);
                });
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
  } else if (ReadQuotedHead(converter, file, before)) {
    // A path that is not a readable regular file is refused before the edits.
    done.result = engine.Practice(file, head);
    done.failure = engine.LastFailure();
  }
  done.systemError = TakeSystemError();
  return Report(options, out, err, done, {file, kNoOutput, true}, true, [&] {
    std::string after;
    const bool readBackDone = done.result == kPracticeDone && ReadQuotedHead(converter, file, after);
    const messages::PracticeReadBack report{before, after};
    const std::string shownHead = QuotedControls(head);
    return messages::PracticeOutcome(QuotedName(file), done.result, done.failure, readBackDone ? &report : nullptr,
                                     {shownHead, headBytes ? headBytes->size() : 0});
  });
}

int RunCommand(const std::vector<std::string>& allArgs, std::ostream& out, std::ostream& err, Language language) {
  // Options stand before the command, so that a text such as "-q" stays a text.
  Options options;
  options.language = language;
  auto usageError = [&](std::string_view why) { return UsageError(err, language, why); };
  std::vector<std::string> args(allArgs);
  while (!args.empty() && (args[0] == "-q" || args[0] == "--quiet")) {
    options.quiet = true;
    args.erase(args.begin());
  }
  if (args.empty()) return usageError(Tr(language, "no command given"));
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    out << Usage(language);  // asked for, not a diagnostic: a pager or grep reads it from standard output
    return kExitDone;
  }
  if (command == "--version") {
    out << "quillbrook-cli " << QUILLBROOK_VERSION << "\n";
    return kExitDone;
  }
  // Texts must be UTF-8 to be converted; file names are bytes and pass as they are.
  auto invalidText = [&](std::initializer_list<std::size_t> texts) -> std::string {
    for (std::size_t i : texts) {
      if (i < args.size() && !codepage::IsValidUtf8(args[i])) {
        return Fill(Tr(language, "argument %1 is not valid UTF-8"), {std::to_string(i + 1)});
      }
    }
    return {};
  };
  if (command == "count" || command == "replace") {
    if (std::string why; !TakeEncoding(args, options, why)) return usageError(why);
  }
  if (command == "count") {
    if (args.size() != 3) return usageError(Tr(language, "count takes FILE and TEXT"));
    if (const std::string why = invalidText({2}); !why.empty()) return usageError(why);
    if (args[2].empty()) return usageError(Tr(language, "the search text is empty"));
    return Count(options, args[1], args[2], out, err);
  }
  if (command == "replace") {
    if (args.size() != 5) return usageError(Tr(language, "replace takes SOURCE, OUTPUT, FROM and TO"));
    if (const std::string why = invalidText({3, 4}); !why.empty()) return usageError(why);
    if (args[3].empty()) return usageError(Tr(language, "the search text is empty"));
    return Replace(options, args[1], args[2], args[3], args[4], out, err);
  }
  if (command == "practice") {
    if (args.size() != 2 && args.size() != 3) return usageError(Tr(language, "practice takes FILE and an optional HEAD"));
    if (const std::string why = invalidText({2}); !why.empty()) return usageError(why);
    return Practice(options, args[1], std::string(args.size() == 3 ? args[2] : messages::kPracticeHead.text), out, err);
  }
  return usageError(Fill(Tr(language, "unknown command '%1'"), {QuotedName(command)}));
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
