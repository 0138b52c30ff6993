/*
 * Joins the data-folder rule, the ANSI code-page converter and the whole-file calls into helpers
 * that place the sample files and write or read a text as code-page bytes. Every failure is shown
 * in a message box with the system's description and comes back as the caller's failure value, so
 * callers only check the result.
 */
#include "common/mdlCommon.h"

#include <optional>
#include <string>
#include <system_error>

#include "codepage/codepage.h"
#include "common/data_folder.h"
#include "common/mdlCommon_file.h"
#include "forms/forms.h"

namespace quillbrook::mdlCommon {
namespace {

// Shows the operating system's description of the error and fails.
template <typename Result>
Result ReportError(std::error_code error, Result failure) {
  forms::MsgBox(nullptr, file::Describe(error), forms::kInformation);
  return failure;
}

}  // namespace

std::string WithTrailingSeparator(std::string folder) {
  // Adds the first of file::kSeparators unless the folder already ends in one, so an empty folder
  // becomes just that separator.
  if (folder.empty() || file::kSeparators.find(folder.back()) == std::string_view::npos) {
    folder += file::kSeparators.front();
  }
  return folder;
}

// An installed program cannot write beside itself: its sample files go to the
// user's data folder instead (data_folder.h).
std::string AppFolder() { return WithTrailingSeparator(data_folder::SampleFolder(forms::App::Path())); }

SampleFiles SampleFilePaths() {
  const data_folder::SamplePlaces places = data_folder::FindSamplePlaces(forms::App::Path());
  // Test.txt may sit beside the executable while its output and Practice.txt go elsewhere, so each
  // path takes its own folder.
  return {WithTrailingSeparator(places.testFolder) + "Test.txt", WithTrailingSeparator(places.outputFolder) + "Test.out.txt",
          WithTrailingSeparator(places.folder) + "Practice.txt", places.refused, places.refusedIsFolder};
}

bool WriteTextFile(std::string Path, std::string Text, bool KeepExisting) {
  // With KeepExisting set, any existing non-folder entry is left untouched and counts as written.
  if (KeepExisting && file::ExistsAsNonFolder(Path)) return true;
  codepage::AnsiCodePage converter;
  std::optional<codepage::Unheld> unheld;
  const std::optional<std::string> bytes = converter.ToAnsi(Text, &unheld);
  if (!bytes) return ReportError(converter.Error(), false);
  // A character the code page lacks is never written as "?".
  if (unheld) return ReportError(std::make_error_code(std::errc::illegal_byte_sequence), false);
  if (const std::error_code error = file::WriteWhole(Path, *bytes)) return ReportError(error, false);
  return true;
}

std::int32_t ReadWholeFile(std::string Path, std::string& Text) {
  codepage::AnsiCodePage converter;
  if (converter.Error()) return ReportError(converter.Error(), std::int32_t{0});
  std::string bytes;
  if (const std::error_code error = file::ReadWhole(Path, bytes)) return ReportError(error, std::int32_t{0});
  const std::optional<std::string> utf8 = converter.FromAnsi(bytes);
  if (!utf8) return ReportError(converter.Error(), std::int32_t{0});
  Text = *utf8;
  // -1 means success and 0 failure; Text changes only on success.
  return -1;
}

}  // namespace quillbrook::mdlCommon
