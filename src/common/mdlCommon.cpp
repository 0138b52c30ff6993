#include "common/mdlCommon.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codepage/codepage.h"
#include "forms/forms.h"

namespace quillbrook::mdlCommon {
namespace {

// Shows the operating system's description of errno's error and fails.
template <typename Result>
Result ReportError(int error, Result failure) {
  forms::MsgBox(nullptr, QString::fromLocal8Bit(std::strerror(error)), forms::vbInformation);
  return failure;
}

// Holds a descriptor for one call and closes it on every path.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }
  // Closes now, so that a failing close is reported too.
  int Close() {
    const int rc = ::close(m_fd);
    m_fd = -1;
    return rc;
  }

 private:
  int m_fd;
};

int DefaultOpen(const char* path, int flags, unsigned mode) { return ::open(path, flags, static_cast<mode_t>(mode)); }

OpenFunction g_open = DefaultOpen;

}  // namespace

void SetOpenFunctionForTesting(OpenFunction open) { g_open = open ? open : DefaultOpen; }

QString WithTrailingSeparator(QString folder) {
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

QString AppFolder() { return WithTrailingSeparator(forms::App::Path()); }

bool WriteTextFile(QString Path, QString Text, bool KeepExisting) {
  const QByteArray path = QFile::encodeName(Path);
  if (KeepExisting) {
    struct stat st {};
    if (stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) return true;
  }
  // A file without any write permission bit is read-only for every user,
  // root included, as it is for the engine: it is neither emptied nor written.
  struct stat existing {};
  if (stat(path.constData(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    return ReportError(EACCES, false);
  }
  const std::string bytes = codepage::ToAnsi(Text.toStdString());
  // O_NONBLOCK: a FIFO of that name must not block the window.
  Descriptor file(g_open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (file.get() < 0) return ReportError(errno, false);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReportError(n < 0 ? errno : ENOSPC, false);
    done += static_cast<std::size_t>(n);
  }
  if (file.Close() != 0) return ReportError(errno, false);
  return true;
}

std::int32_t ReadWholeFile(QString Path, QString& Text) {
  const QByteArray path = QFile::encodeName(Path);
  Descriptor file(g_open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0));
  if (file.get() < 0) return ReportError(errno, std::int32_t{0});
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return ReportError(errno, std::int32_t{0});
  if (S_ISDIR(st.st_mode)) return ReportError(EISDIR, std::int32_t{0});
  if (!S_ISREG(st.st_mode)) return ReportError(EINVAL, std::int32_t{0});
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReportError(errno, std::int32_t{0});
    if (n == 0) break;  // the file shrank while we read: take what is there
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  const std::string utf8 = codepage::FromAnsi(bytes);
  Text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  return -1;
}

}  // namespace quillbrook::mdlCommon
