// Every message text of the application, composed in one place for the
// window and the command line alike. UTF-8; line breaks are CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// The practice text written before the edits.
inline constexpr std::string_view kPracticeText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The practice report on the text before and the text read back after the
// edits; zero characters in either show as "#".
std::string PracticeReport(std::string_view path, std::string_view practiceText, std::string_view readBack);
// The practice file was edited but could not be read back.
std::string ReadBackFailure(std::string_view path);
// The practice edits could not be written to the file.
std::string NotSaved(std::string_view path);

}  // namespace quillbrook::messages
