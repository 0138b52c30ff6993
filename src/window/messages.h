// Every message text of the application, composed in one place for the
// window and the command line alike. UTF-8; line breaks are CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/codepage.h"
#include "engine/result_codes.h"

namespace quillbrook::messages {

inline constexpr std::string_view kCrLf = "\r\n";

// The file cannot be opened or mapped.
std::string OpenFailure(std::string_view path);
// The search text does not occur in the file.
std::string NotFound(std::string_view path, std::string_view searchText);
// The count command's answer.
std::string Found(std::string_view path, std::string_view searchText, std::int64_t count);
// A replace that wrote its output.
std::string ReplaceSuccess(std::string_view sourcePath, std::string_view searchText, std::string_view replacementText,
                           std::int64_t count, std::string_view outputPath);
// A replace refused for too many occurrences.
std::string TooManyHits(std::string_view sourcePath, std::string_view searchText, std::int64_t limit);
// A replace whose output file could not be written.
std::string CannotWrite(std::string_view outputPath);
// A replace that stopped because its source changed while it was being
// replaced (or between the count and the replace); no output was written.
std::string SourceChanged(std::string_view sourcePath);
// A replace whose rewrite of the output in place failed after its first byte.
std::string OutputIncomplete(std::string_view outputPath);

// The texts a command converts to the code page: a refusal names the text
// and what the command left undone.
enum class RefusedText { kCountSearch, kReplaceSearch, kReplacement, kPracticeHead };
// A text refused before any file was opened, because code page 932 cannot
// hold `unheld`, the first of its characters that it lacks.
std::string TextOutsideCodePage(RefusedText which, std::string_view text, const codepage::Unheld& unheld);
// The code page converter could not be loaded, so nothing was converted or opened.
std::string NoConverter();
// The sample files' folder may not be used: it is not the user's own, or
// others may write it. Nothing was written.
std::string ForeignSampleFolder(std::string_view folder);
// A sample file is a link or no regular file where it may not be one.
// Nothing was written.
std::string UnsafeSampleFile(std::string_view path);

// The practice text written before the edits.
inline constexpr std::string_view kPracticeText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The text the practice writes at the start of the file, as line (1) of the
// report quotes it, and its length in the file's code page.
struct PracticeHead {
  std::string_view text;
  std::size_t bytes;
};
// A head of ASCII characters, each one byte in the code page: its byte count
// is its length. Any other character stops the build here.
consteval PracticeHead AsciiPracticeHead(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) throw "an ASCII head only: count its bytes in the code page";
  }
  return {text, text.size()};
}
// The window's head.
inline constexpr PracticeHead kPracticeHead = AsciiPracticeHead("012");
// The practice report on the text before and the text read back after the
// edits; zero characters in either show as "#". Line (1) quotes `head` and
// the bytes it covers.
std::string PracticeReport(std::string_view path, std::string_view practiceText, std::string_view readBack,
                           PracticeHead head = kPracticeHead);
// A text quoted from the head of a longer file, followed by a mark that says
// how many bytes of the file are left out; the text alone when none are.
std::string QuotedHead(std::string_view text, std::uint64_t omittedBytes);
// The practice file was edited but could not be read back.
std::string ReadBackFailure(std::string_view path);
// The practice edits could not be written to the file.
std::string NotSaved(std::string_view path);

// ---- A command's outcome, from its engine result -------------------------
// Each command's result is turned into its message here and nowhere else: the
// window shows the text with the icon of its kind, the command line prints it
// and ends with the status of its outcome.

enum class Kind { kWarning, kInformation };
enum class Outcome { kDone, kNotFound, kRefused, kTrouble };

struct Message {
  std::string text;
  Kind kind;
  Outcome outcome;
};

// The count command: GetHitCount's result and the reason of its failure.
Message CountOutcome(std::string_view path, std::string_view searchText, std::int64_t result,
                     FailureReason failure = FailureReason::kNone);

// Both replace commands: ReplaceTextInFile's result and the reason of its
// failure.
Message ReplaceOutcome(std::string_view sourcePath, std::string_view outputPath, std::string_view searchText,
                       std::string_view replacementText, std::int64_t result, FailureReason failure);

// The practice command: Practice's result and the reason of its failure, and
// the file read back afterwards (none when it could not be read back).
struct PracticeReadBack {
  std::string_view practiceText;  // the text before the edits
  std::string_view readBack;      // the text after them
};
Message PracticeOutcome(std::string_view path, std::int64_t result, FailureReason failure,
                        const PracticeReadBack* readBack, PracticeHead head = kPracticeHead);

}  // namespace quillbrook::messages
