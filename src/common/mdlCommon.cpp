#include "common/mdlCommon.h"

#include <QFile>

#include <cstring>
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
  forms::MsgBox(nullptr, QString::fromLocal8Bit(std::strerror(error.value())), forms::vbInformation);
  return failure;
}

}  // namespace

QString WithTrailingSeparator(QString folder) {
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

// An installed program cannot write beside itself: its sample files go to the
// user's data folder instead (data_folder.h).
QString AppFolder() {
  const std::string folder = data_folder::SampleFolder(QFile::encodeName(forms::App::Path()).toStdString());
  return WithTrailingSeparator(QFile::decodeName(folder.c_str()));
}

bool WriteTextFile(QString Path, QString Text, bool KeepExisting) {
  const QByteArray path = QFile::encodeName(Path);
  if (KeepExisting && file::ExistsAsNonFolder(path.constData())) return true;
  codepage::AnsiCodePage converter;
  std::optional<codepage::Unheld> unheld;
  const std::optional<std::string> bytes = converter.ToAnsi(Text.toStdString(), &unheld);
  if (!bytes) return ReportError(converter.Error(), false);
  // A character the code page lacks is never written as "?".
  if (unheld) return ReportError(std::make_error_code(std::errc::illegal_byte_sequence), false);
  if (const std::error_code error = file::WriteWhole(path.constData(), *bytes)) return ReportError(error, false);
  return true;
}

std::int32_t ReadWholeFile(QString Path, QString& Text) {
  codepage::AnsiCodePage converter;
  if (converter.Error()) return ReportError(converter.Error(), std::int32_t{0});
  std::string bytes;
  if (const std::error_code error = file::ReadWhole(QFile::encodeName(Path).constData(), bytes)) {
    return ReportError(error, std::int32_t{0});
  }
  const std::optional<std::string> utf8 = converter.FromAnsi(bytes);
  if (!utf8) return ReportError(converter.Error(), std::int32_t{0});
  Text = QString::fromUtf8(utf8->data(), static_cast<qsizetype>(utf8->size()));
  return -1;
}

}  // namespace quillbrook::mdlCommon
