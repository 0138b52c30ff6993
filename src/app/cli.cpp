#include "app/cli.h"

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string_view>

#include "codepage/codepage.h"
#include "engine/ClsMemFile.h"
#include "platform/file.h"
#include "window/messages.h"

#ifndef QUILLBROOK_VERSION
#define QUILLBROOK_VERSION "unknown"
#endif

namespace quillbrook::cli {
namespace {

// How much of the practice file the report quotes, before and after the edits.
constexpr std::uint64_t kQuotedBytes = 1024;

std::string Usage() {
  const std::string quoted = std::to_string(kQuotedBytes);
  return "usage: quillbrook-cli count FILE TEXT\n"
         "       quillbrook-cli replace SOURCE OUTPUT FROM TO\n"
         "       quillbrook-cli practice FILE [HEAD]        (HEAD defaults to \"" +
         std::string(messages::kPracticeHead.text) +
         "\")\n"
         "       quillbrook-cli --help | --version\n"
         "\n"
         "Texts are converted to code page 932 before they meet the file's bytes.\n"
         "Files are read only when they are regular files; anything else cannot be opened.\n"
         "Prints the result code on standard output and the message on standard error.\n"
         "practice edits FILE in place. Its report shows as 文字列① the first " + quoted + " bytes\n"
         "of FILE before the edits, as 文字列② the same bytes after them, zero bytes as #;\n"
         "behind a longer file's head it writes \"…（以下 N バイト省略）\", N the bytes left out.\n"
         "Exit status: 0 found or done, 1 not found, 2 cannot open, map or write\n"
         "(or a usage error), 3 refused (more than 11600 occurrences).\n";
}

int UsageError(std::ostream& err, const std::string& why) {
  err << "quillbrook-cli: " << why << "\n" << Usage();
  return kExitTrouble;
}

// A message of the window, its CR LF line breaks written as line feeds.
void PrintMessage(std::ostream& err, const std::string& message) {
  std::string text;
  text.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    text.push_back(message[i]);
  }
  err << text << "\n";
}

// Where a head of code page 932 bytes cut off from a longer file ends on a
// character boundary: a lead byte whose trail byte was cut off is dropped.
std::size_t CharacterBoundary(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 2 : 1;
    if (i + length > bytes.size()) break;
    i += length;
  }
  return i;
}

// The head of the file as text for the practice report, with a mark when the
// file goes on behind it. False for anything but a readable regular file,
// which is found without blocking and without reading more than the head.
bool ReadQuotedHead(const std::string& path, std::string& quoted) {
  std::string bytes;
  std::uint64_t size = 0;
  if (!os::ReadFileHead(path, kQuotedBytes, bytes, size)) return false;
  if (size > bytes.size()) bytes.resize(CharacterBoundary(bytes));
  quoted = messages::QuotedHead(codepage::FromAnsi(bytes), size - bytes.size());
  return true;
}

// Prints the command's message and gives the exit status of its outcome.
int Report(std::ostream& err, const messages::Message& message) {
  PrintMessage(err, message.text);
  switch (message.outcome) {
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

int Count(const std::string& file, const std::string& text, std::ostream& out, std::ostream& err) {
  const std::int64_t result = ClsMemFile().GetHitCount(file, text);
  out << result << "\n";
  return Report(err, messages::CountOutcome(file, text, result));
}

int Replace(const std::string& source, const std::string& output, const std::string& from, const std::string& to,
            std::ostream& out, std::ostream& err) {
  ClsMemFile engine;
  const ResultCode result = engine.ReplaceTextInFile(source, output, from, to);
  out << result << "\n";
  return Report(err, messages::ReplaceOutcome(source, output, from, to, result, engine.LastFailure()));
}

int Practice(const std::string& file, const std::string& head, std::ostream& out, std::ostream& err) {
  // A path that is not a readable regular file is refused before the edits.
  std::string before;
  ClsMemFile engine;
  const ResultCode result = ReadQuotedHead(file, before) ? engine.Practice(file, head) : kCannotOpen;
  out << result << "\n";
  std::string after;
  const bool readBackDone = result == kPracticeDone && ReadQuotedHead(file, after);
  const messages::PracticeReadBack report{before, after};
  return Report(err, messages::PracticeOutcome(file, result, engine.LastFailure(), readBackDone ? &report : nullptr,
                                               {head, codepage::ToAnsi(head).size()}));
}

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return UsageError(err, "no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    out << Usage();  // asked for, not a diagnostic: a pager or grep reads it from standard output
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
        std::ostringstream why;
        why << "argument " << i + 1 << " is not valid UTF-8";
        return why.str();
      }
    }
    return {};
  };
  if (command == "count") {
    if (args.size() != 3) return UsageError(err, "count takes FILE and TEXT");
    if (const std::string why = invalidText({2}); !why.empty()) return UsageError(err, why);
    if (args[2].empty()) return UsageError(err, "the search text is empty");
    return Count(args[1], args[2], out, err);
  }
  if (command == "replace") {
    if (args.size() != 5) return UsageError(err, "replace takes SOURCE, OUTPUT, FROM and TO");
    if (const std::string why = invalidText({3, 4}); !why.empty()) return UsageError(err, why);
    if (args[3].empty()) return UsageError(err, "the search text is empty");
    return Replace(args[1], args[2], args[3], args[4], out, err);
  }
  if (command == "practice") {
    if (args.size() != 2 && args.size() != 3) return UsageError(err, "practice takes FILE and an optional HEAD");
    if (const std::string why = invalidText({2}); !why.empty()) return UsageError(err, why);
    return Practice(args[1], std::string(args.size() == 3 ? args[2] : messages::kPracticeHead.text), out, err);
  }
  return UsageError(err, "unknown command '" + command + "'");
}

}  // namespace quillbrook::cli
