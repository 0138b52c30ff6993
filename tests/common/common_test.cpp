// The common services: application folder and whole-file text I/O.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "base/seams.h"
#include "codepage/codepage.h"
#include "common/mdlCommon.h"
#include "common/mdlCommonDialog.h"
#include "forms/forms.h"
#include "support/qt_support.h"
#include "support/test_support.h"

namespace quillbrook {
namespace {

using testing::ModalWatcher;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Turns a UTF-8 path into a QString, so that paths built with TempDir compare equal to what the
// file dialog reports.
QString Q(const std::string& path) { return QString::fromStdString(path); }

// A separator is added only when the path lacks one, so "/" stays "/" and never becomes "//";
// AppFolder must equal Qt's application folder with one "/" after it.
TEST(AppFolder, EndsWithExactlyOneSeparator) {
  EXPECT_EQ(mdlCommon::WithTrailingSeparator("/opt/app"), "/opt/app/");
  EXPECT_EQ(mdlCommon::WithTrailingSeparator("/opt/app/"), "/opt/app/");
  EXPECT_EQ(mdlCommon::WithTrailingSeparator("/"), "/");
  EXPECT_EQ(mdlCommon::AppFolder(), (QCoreApplication::applicationDirPath() + QStringLiteral("/")).toStdString());
}

TEST(WriteTextFile, WritesTheTextInTheAnsiCodePageAndNothingAfterIt) {
  TempDir dir;
  ModalWatcher watcher;
  // The text goes out as code page 932: "あ" is 0x82 0xA0, "①" is 0x87 0x40 and CRLF passes
  // through, with nothing added after the last byte; a successful write shows no message box.
  EXPECT_TRUE(mdlCommon::WriteTextFile(dir / "a.txt", "あ\r\nb①", false));
  EXPECT_EQ(ReadBytes(dir / "a.txt"), "\x82\xa0\r\nb\x87\x40");
  EXPECT_TRUE(watcher.boxes().empty());
}

// What the code page cannot convert is never written as "?": a text with a
// character it lacks, and any text without a converter, fail with the
// system's description and leave the file as it was; a read without a
// converter fails the same way and leaves the text as it was.
TEST(TextFiles, NothingIsWrittenOrReadWithoutItsCodePageForm) {
  struct Row {
    const char* name;
    std::string text;
    std::error_code noConverter;  // the converter fails to load with this
    int shown;                    // the errno whose description is shown
  };
  // The first two rows have a converter that meets a character it lacks (EILSEQ). The third gives
  // the converter an EMFILE load failure, and that code is the one shown.
  const Row rows[] = {
      {"EmojiInTheText", "a\U0001F600", {}, EILSEQ},
      {"AccentedLetterInTheText", "caf\u00E9", {}, EILSEQ},
      {"NoConverter", "abc", std::error_code(EMFILE, std::generic_category()), EMFILE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteBytes(dir / "a.txt", "old");
    // The seam is set only for a row that names a load error; otherwise the optional stays empty
    // and the real converter is used.
    std::optional<seams::ScopedSeam<std::error_code>> noConverter;
    if (row.noConverter) noConverter.emplace(&seams::Table::codePageLoadFailure, row.noConverter);
    ModalWatcher watcher;
    const bool written = mdlCommon::WriteTextFile(dir / "a.txt", row.text, false);
    std::string read = "before";
    const std::int32_t readResult = mdlCommon::ReadWholeFile(dir / "a.txt", read);
    // The seam is lifted only after both the write and the read, so the two calls see the same
    // missing converter.
    noConverter.reset();

    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(dir / "a.txt"), "old");
    const bool converterMissing = static_cast<bool>(row.noConverter);
    // ReadWholeFile returns -1 on success and 0 on failure. With a converter the old bytes read
    // back as "old"; without one the read fails, so the write's box and the read's box make two
    // messages.
    EXPECT_EQ(readResult, converterMissing ? 0 : -1);
    EXPECT_EQ(read, converterMissing ? "before" : "old");
    ASSERT_EQ(watcher.boxes().size(), converterMissing ? 2u : 1u);
    for (const testing::SeenBox& box : watcher.boxes()) {
      // Each box carries the strerror text of the row's errno, taken from the local 8-bit
      // encoding, under the Information icon.
      EXPECT_EQ(box.text, QString::fromLocal8Bit(std::strerror(row.shown)));
      EXPECT_EQ(box.icon, QMessageBox::Information);
    }
  }
}

TEST(WriteTextFile, KeepingAnExistingFileLeavesItByteForByte) {
  TempDir dir;
  // The length argument keeps the zero byte and "bytes" after it; without it the string would stop
  // at "old".
  WriteBytes(dir / "a.txt", std::string("old\0bytes", 9));
  ModalWatcher watcher;
  // With keep set and the file present, the call returns true without writing and without a
  // message, so the nine bytes stay exactly as they were.
  EXPECT_TRUE(mdlCommon::WriteTextFile(dir / "a.txt", "new", true));
  EXPECT_EQ(ReadBytes(dir / "a.txt"), std::string("old\0bytes", 9));
  EXPECT_TRUE(watcher.boxes().empty());
}

TEST(WriteTextFile, KeepingAMissingFileWritesIt) {
  TempDir dir;
  EXPECT_TRUE(mdlCommon::WriteTextFile(dir / "a.txt", "text", true));
  EXPECT_EQ(ReadBytes(dir / "a.txt"), "text");
}

TEST(WriteTextFile, OverwritingALongerFileLeavesNoOldBytes) {
  TempDir dir;
  WriteBytes(dir / "a.txt", "a much longer old content");
  // The file is truncated, so the 25 old bytes give way to just "new" and no old tail is left.
  EXPECT_TRUE(mdlCommon::WriteTextFile(dir / "a.txt", "new", false));
  EXPECT_EQ(ReadBytes(dir / "a.txt"), "new");
}

TEST(WriteTextFile, AMissingFolderGivesOneMessageAndFalse) {
  TempDir dir;
  ModalWatcher watcher;
  // A missing parent gives ENOENT in one box titled "Quillbrook", and the write does not make the
  // folder.
  EXPECT_FALSE(mdlCommon::WriteTextFile(dir / "missing/a.txt", "x", false));
  ASSERT_EQ(watcher.boxes().size(), 1u);
  EXPECT_EQ(watcher.boxes()[0].text, QString::fromLocal8Bit(std::strerror(ENOENT)));
  EXPECT_EQ(watcher.boxes()[0].icon, QMessageBox::Information);
  EXPECT_EQ(watcher.boxes()[0].title, QStringLiteral("Quillbrook"));
  EXPECT_FALSE(testing::Exists(dir / "missing"));
}

// Without any write permission bit a file is read-only for everyone, root
// included (these tests run as root, whom the permission bits do not stop):
// the failure is reported and the file keeps its bytes and its mode. One
// write bit is enough to write it.
TEST(WriteTextFile, AFileWithoutAWriteBitIsReadOnlyForEveryone) {
  const struct {
    const char* name;
    mode_t mode;
    bool written;
  } cases[] = {
      {"0444", 0444, false}, {"0400", 0400, false}, {"0000", 0000, false}, {"0555", 0555, false},
      {"0200", 0200, true},  {"0640", 0640, true},  {"0002", 0002, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir / "a.txt";
    WriteBytes(path, "old bytes");
    // The mode is set after the file is written, so the umask cannot narrow it.
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    ModalWatcher watcher;
    EXPECT_EQ(mdlCommon::WriteTextFile(path, "new", false), c.written);
    EXPECT_EQ(ReadBytes(path), c.written ? "new" : "old bytes");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Whether or not the write succeeds, the file's permission bits must come out exactly as they
    // were set.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.written) {
      EXPECT_TRUE(watcher.boxes().empty());
    } else {
      ASSERT_EQ(watcher.boxes().size(), 1u);
      EXPECT_EQ(watcher.boxes()[0].text, QString::fromLocal8Bit(std::strerror(EACCES)));
      EXPECT_EQ(watcher.boxes()[0].icon, QMessageBox::Information);
    }
  }
}

TEST(ReadWholeFile, ZeroBytesArriveAsZeroCharactersInPlace) {
  TempDir dir;
  WriteBytes(dir / "a.txt", std::string("012\0E\x82\xa0", 7));
  std::string text = "before";
  // Seven bytes in, eight out: the zero stays in its place, and 0x82 0xA0 becomes the three UTF-8
  // bytes of "あ"; the -1 is the success result.
  EXPECT_EQ(mdlCommon::ReadWholeFile(dir / "a.txt", text), -1);
  EXPECT_EQ(text, std::string("012\0Eあ", 8));
}

TEST(ReadWholeFile, AMissingFileGivesOneMessageZeroAndLeavesTheText) {
  TempDir dir;
  std::string text = "unchanged";
  ModalWatcher watcher;
  // A failed read returns 0, keeps the caller's text and shows ENOENT once; reading does not
  // create the file.
  EXPECT_EQ(mdlCommon::ReadWholeFile(dir / "missing.txt", text), 0);
  EXPECT_EQ(text, "unchanged");
  ASSERT_EQ(watcher.boxes().size(), 1u);
  EXPECT_EQ(watcher.boxes()[0].text, QString::fromLocal8Bit(std::strerror(ENOENT)));
  EXPECT_EQ(watcher.boxes()[0].icon, QMessageBox::Information);
  EXPECT_FALSE(testing::Exists(dir / "missing.txt"));
}

TEST(ReadWholeFile, AFolderIsAFailureWithAMessage) {
  TempDir dir;
  std::string text;
  ModalWatcher watcher;
  EXPECT_EQ(mdlCommon::ReadWholeFile(dir.path(), text), 0);
  EXPECT_EQ(watcher.boxes().size(), 1u);
}

TEST(TrimAtNull, CutsAtTheFirstZeroCharacter) {
  const struct {
    std::string in, out;
  } cases[] = {
      {std::string("abc\0def", 7), "abc"},
      {std::string("\0abc", 4), ""},
      {"abc", "abc"},
      {"", ""},
  };
  // The input is streamed into the failure message, so a failing case names its own input.
  for (const auto& c : cases) EXPECT_EQ(mdlCommonDialog::TrimAtNull(c.in), c.out) << c.in;
}

TEST(ShowOpenDialog, ReturnsTheFullPathOrOnlyTheNameAndEmptyOnCancel) {
  TempDir dir;
  WriteBytes(dir / "Test.txt", "x");
  // The filter is laid out as description and pattern pairs separated by zero bytes. Taking sizeof
  // minus one keeps every embedded zero and drops only the literal's own terminator.
  const std::string filter("テキスト (*.txt)\0*.txt\0すべて (*.*)\0*.*\0", sizeof("テキスト (*.txt)\0*.txt\0すべて (*.*)\0*.*\0") - 1);
  auto choose = [&](QFileDialog* dialog) {
    // Only the descriptions become the dialog's name filters, and the first is selected; the
    // dialog opens in the folder it was given.
    EXPECT_EQ(dialog->nameFilters(), (QStringList{QStringLiteral("テキスト (*.txt)"), QStringLiteral("すべて (*.*)")}));
    EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("テキスト (*.txt)"));
    EXPECT_EQ(dialog->directory().absolutePath(), Q(dir.path()));
    // The full path goes into the dialog's file name field, and the dialog is then accepted as a
    // user would accept it.
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(Q(dir / "Test.txt"));
    static_cast<QDialog*>(dialog)->accept();
  };
  {
    ModalWatcher watcher(choose);
    // With 0 the chosen file comes back as its full path.
    EXPECT_EQ(mdlCommonDialog::ShowOpenDialog(nullptr, 0, filter, dir.path(), "t"), dir / "Test.txt");
  }
  {
    ModalWatcher watcher(choose);
    // With 1 only the file's name comes back.
    EXPECT_EQ(mdlCommonDialog::ShowOpenDialog(nullptr, 1, filter, dir.path(), "t"), "Test.txt");
  }
  {
    ModalWatcher watcher([](QFileDialog* dialog) { dialog->reject(); });
    // A rejected dialog gives an empty string.
    EXPECT_EQ(mdlCommonDialog::ShowOpenDialog(nullptr, 0, filter, dir.path(), "t"), "");
  }
}

}  // namespace
}  // namespace quillbrook

int main(int argc, char* argv[]) { return quillbrook::testing::RunOffscreenTests(argc, argv); }
