// The main window on Qt's offscreen platform, with its real modal boxes.
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codepage/codepage.h"
#include "common/mdlCommon.h"
#include "engine/output.h"
#include "platform/file.h"
#include "platform/guard.h"
#include "platform/process.h"
#include "forms/forms.h"
#include "qt_support.h"
#include "support/text.h"
#include "test_support.h"
#include "window/frmMain.h"
#include "window/messages.h"

namespace quillbrook {
namespace {

using testing::ModalWatcher;
using testing::ReadBytes;
using testing::TempDir;
using testing::Utf8;
using testing::WriteBytes;

// The message texts come from the messages target, where messages_test
// pins each of them byte for byte; here they are only compared whole.
QString Q(const std::string& text) { return QString::fromStdString(text); }
// Turns a QString back into UTF-8 bytes, so that texts and paths typed into the boxes can be
// passed to the message builders, which take std::string, and compared with what a box showed.
std::string S(const QString& text) { return text.toStdString(); }

// Appends the name straight onto the application folder with no separator in between; TestPath and
// PracticePath build their paths the same way, so the messages they expect name the file exactly
// as the window does.
std::string AppFile(const char* name) { return (mdlCommon::AppFolder() + QString::fromLatin1(name)).toStdString(); }

// Each test gets a freshly built, loaded, shown and active main window, with the three sample
// files gone both before and after it, so no test sees files or focus left by another.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The files are removed before the window exists, so Form_Load and the first click start
    // without a Test.txt; CountCreatesTheTestFileAndFinds21 relies on that.
    RemoveSampleFiles();
    form = std::make_unique<frmMain>();
    // A fatal failure here stops the test before its body runs, so no test clicks on a window that
    // failed to load.
    ASSERT_TRUE(form->Form_Load());
    form->show();
    // The offscreen platform does not activate a window on its own, and the focus and Tab checks
    // need an active window, so activation is asked for and then waited for.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  void TearDown() override {
    // The window goes first and the open seam is cleared next, so FailReads cannot reach the
    // following test. The files are removed last, after the window that may have held them is
    // gone.
    form.reset();
    mdlCommon::SetOpenFunctionForTesting(nullptr);
    RemoveSampleFiles();
  }
  static void RemoveSampleFiles() {
    for (const char* name : {"Test.txt", "Test.out.txt", "Practice.txt"}) {
      const std::string path = AppFile(name);
      // Gives the owner read and write on any leftover, such as the 0444 practice file, before
      // removal. On a missing path or a dangling link both calls fail quietly, because the
      // error_code overload does not throw. remove_all also takes away the folder that one test
      // puts at Practice.txt.
      chmod(path.c_str(), 0600);
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }

  // Looks up a child by object name and type. A missing child, or one of another type, records a
  // non-fatal failure naming it and yields nullptr, which is why callers that go on to use the
  // result assert it first.
  template <typename T = QWidget>
  T* Control(const char* name) {
    T* control = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QLineEdit* Box(const char* name) { return Control<QLineEdit>(name); }

  // Clicks a button and returns the message boxes it showed.
  std::vector<testing::SeenBox> Click(const char* button) {
    // The watcher exists before the click, so it is already in place when the button's handler
    // opens its modal boxes. boxes() returns them in the order they were shown.
    ModalWatcher watcher;
    Control<QPushButton>(button)->click();
    return watcher.boxes();
  }

  QString TestPath() const { return mdlCommon::AppFolder() + QStringLiteral("Test.txt"); }

  std::unique_ptr<frmMain> form;
};

// ---- Window, controls, start-up ------------------------------------------

TEST_F(WindowTest, WindowHasItsCaptionSizeAndNoMaximizeButton) {
  // The minimum and maximum size must be equal, which makes the 352 by 305 window fixed. The
  // maximize hint must be absent while minimizing stays available.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("メモリマップドファイルを嗜んでみる"));
  EXPECT_EQ(form->size(), QSize(352, 305));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
}

// The expected position is worked out in twips, 15 per pixel, and rounded back to pixels. For
// example, a 600-pixel-high screen and a 305-pixel frame give (9000 − 4575) / 4 = 1106.25 twips,
// which is 73.75 pixels and rounds to 74.
TEST_F(WindowTest, FormLoadCentresAcrossAndPutsAQuarterOfTheFreeHeightAbove) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect frame = form->frameGeometry();
  const float left = (static_cast<float>(screen.width() * 15) - static_cast<float>(frame.width() * 15)) / 2;
  const float top = (static_cast<float>(screen.height() * 15) - static_cast<float>(frame.height() * 15)) / 4;
  EXPECT_EQ(frame.topLeft(), QPoint(static_cast<int>(std::lround(left / 15)), static_cast<int>(std::lround(top / 15))));
}

// One row per control: its object name, its text, its geometry in pixels, and the font it must
// carry.
struct ControlCase {
  const char* name;
  QString caption;
  QRect pixels;          // left, top, width, height
  int fontPixels;        // 0: the window's font
  bool bold;
};

// Buttons and line edits are checked for their text. No button may be default or auto-default, so
// Enter in a box does not press one. Controls with fontPixels 0 must share the window's own font
// exactly.
TEST_F(WindowTest, EveryControlSitsAtItsPlaceWithItsCaptionAndFont) {
  const ControlCase cases[] = {
      {"txtSearch", QStringLiteral("ab"), {96, 8, 73, 25}, 19, false},
      {"txtReplace", QStringLiteral("XYZ"), {272, 8, 73, 25}, 19, false},
      {"cmdGetCount", QStringLiteral("文字列検出数確認"), {8, 48, 337, 41}, 19, true},
      {"cmsReplace", QStringLiteral("文字列置換＆出力"), {8, 96, 337, 41}, 21, true},
      {"cmdPractice", QStringLiteral("練  習"), {8, 160, 337, 41}, 21, true},
      {"txtTargetFile", QString(), {8, 224, 313, 18}, 0, false},
      {"cmdGetFile", QStringLiteral("..."), {326, 224, 18, 18}, 0, false},
      {"cmdExecute", QStringLiteral("実戦、 …もとい実践"), {8, 256, 337, 41}, 21, true},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget* w = Control(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), c.pixels);
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(b->text(), c.caption);
      EXPECT_FALSE(b->isDefault());
      EXPECT_FALSE(b->autoDefault());
    } else if (auto* t = qobject_cast<QLineEdit*>(w)) {
      EXPECT_EQ(t->text(), c.caption);
      EXPECT_EQ(t->maxLength(), 32767) << "no length limit beyond Qt's own";
    }
    if (c.fontPixels != 0) {
      EXPECT_EQ(w->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
      EXPECT_EQ(w->font().pixelSize(), c.fontPixels);
      EXPECT_EQ(w->font().bold(), c.bold);
    } else {
      EXPECT_EQ(w->font(), form->font());
    }
  }
}

TEST_F(WindowTest, LabelsAreSizedToTheirCaptionsAtTheirPlace) {
  for (auto [name, caption, left] : {std::tuple{"lblSearch", QStringLiteral("検索文字列："), 8},
                                     std::tuple{"lblReplace", QStringLiteral("置換文字列："), 184}}) {
    SCOPED_TRACE(name);
    auto* label = Control<QLabel>(name);
    EXPECT_EQ(label->text(), caption);
    EXPECT_EQ(label->pos(), QPoint(left, 11));
    // A label whose size equals its sizeHint is sized to its caption, at the fixed top of 11.
    EXPECT_EQ(label->size(), label->sizeHint());
    EXPECT_EQ(label->font().pixelSize(), 15);
    EXPECT_TRUE(label->font().bold());
    // NoFocus keeps the labels out of the Tab order checked in
    // FocusStartsOnTheCountButtonAndTabFollowsTheOrder.
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
  }
}

TEST_F(WindowTest, TheLinesAreHorizontalSeparators) {
  for (auto [name, y] : {std::pair{"Line1", 148}, std::pair{"Line2", 213}}) {
    SCOPED_TRACE(name);
    auto* line = Control<QFrame>(name);
    EXPECT_EQ(line->frameShape(), QFrame::HLine);
    EXPECT_EQ(line->geometry().left(), 8);
    // QRect::right() is left + width − 1, so 343 means the line spans 336 pixels from x = 8.
    EXPECT_EQ(line->geometry().right(), 343);
    // A one-pixel tolerance, since the centre of a line with an even height falls between two
    // rows.
    EXPECT_LE(std::abs(line->geometry().center().y() - y), 1);
  }
}

// Nine names but only eight Tab presses. The loop starts at 1, and the last press must land back
// on cmdGetCount, which proves the order closes into a cycle.
TEST_F(WindowTest, FocusStartsOnTheCountButtonAndTabFollowsTheOrder) {
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  const QStringList expected{QStringLiteral("cmdGetCount"), QStringLiteral("cmsReplace"),  QStringLiteral("txtSearch"),
                             QStringLiteral("txtReplace"),  QStringLiteral("cmdPractice"), QStringLiteral("txtTargetFile"),
                             QStringLiteral("cmdGetFile"),  QStringLiteral("cmdExecute"),  QStringLiteral("cmdGetCount")};
  QStringList seen{QApplication::focusWidget()->objectName()};
  for (int i = 1; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(seen, expected);
}

// ---- Count -------------------------------------------------------------------

QString FoundMessage(const QString& path, const QString& text, int count) {
  // These build the expected texts from the same message functions the window uses; they are
  // compared whole.
  return Q(messages::Found(S(path), S(text), count));
}
QString NotFoundMessage(const QString& path, const QString& text) { return Q(messages::NotFound(S(path), S(text))); }
QString OpenFailureMessage(const QString& path) { return Q(messages::OpenFailure(S(path))); }

// The ASSERT leaves only this helper, not the test; it keeps boxes[0] from being read when no box
// was shown. Every box must carry the title "Quillbrook".
void ExpectOneBox(const std::vector<testing::SeenBox>& boxes, const QString& text, QMessageBox::Icon icon) {
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].icon, icon);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Quillbrook"));
}

// With no Test.txt, the count writes the sample text first and then finds "ab" 21 times in it.
TEST_F(WindowTest, CountCreatesTheTestFileAndFinds21) {
  ExpectOneBox(Click("cmdGetCount"), FoundMessage(TestPath(), QStringLiteral("ab"), 21), QMessageBox::Warning);
  EXPECT_EQ(ReadBytes(AppFile("Test.txt")), testing::TestTextBytes());
}

// An existing Test.txt is counted as it is and not replaced: "ab ab" gives 2.
TEST_F(WindowTest, CountKeepsAnExistingTestFileAndCountsItsContents) {
  WriteBytes(AppFile("Test.txt"), "ab ab");
  ExpectOneBox(Click("cmdGetCount"), FoundMessage(TestPath(), QStringLiteral("ab"), 2), QMessageBox::Warning);
  EXPECT_EQ(ReadBytes(AppFile("Test.txt")), "ab ab");
}

// An empty Test.txt is reported as an open failure, and the file stays in place, still empty.
TEST_F(WindowTest, CountOfAnEmptyTestFileIsAnOpenFailure) {
  WriteBytes(AppFile("Test.txt"), "");
  ExpectOneBox(Click("cmdGetCount"), OpenFailureMessage(TestPath()), QMessageBox::Warning);
  EXPECT_EQ(ReadBytes(AppFile("Test.txt")), "");
}

TEST_F(WindowTest, CountOfATextThatDoesNotOccurSaysSoWithTheTextAsTyped) {
  // Each text is quoted in the message exactly as typed, including a lone space and kana.
  for (const QString& text : {QStringLiteral("XYZ"), QStringLiteral(" "), QStringLiteral("za"), QStringLiteral("かき")}) {
    SCOPED_TRACE(text.toStdString());
    Box("txtSearch")->setText(text);
    ExpectOneBox(Click("cmdGetCount"), NotFoundMessage(TestPath(), text), QMessageBox::Warning);
  }
}

TEST_F(WindowTest, CountOfJapaneseTextFindsItInTheKanaLine) {
  Box("txtSearch")->setText(QStringLiteral("いう"));
  ExpectOneBox(Click("cmdGetCount"), FoundMessage(TestPath(), QStringLiteral("いう"), 4), QMessageBox::Warning);
}

// Focus is put on the button first, so that moving it to txtSearch is seen. Both commands must
// show no box and create neither file.
TEST_F(WindowTest, EmptySearchBoxOnlyTakesTheFocus) {
  Box("txtSearch")->clear();
  for (const char* button : {"cmdGetCount", "cmsReplace"}) {
    SCOPED_TRACE(button);
    Control(button)->setFocus();
    EXPECT_TRUE(Click(button).empty());
    EXPECT_EQ(QApplication::focusWidget(), Box("txtSearch"));
    EXPECT_FALSE(testing::Exists(AppFile("Test.txt")));
    EXPECT_FALSE(testing::Exists(AppFile("Test.out.txt")));
  }
}

// The system's own text comes with the information icon, which sets it apart from the window's own
// warnings.
TEST_F(WindowTest, AnUnwritableTestFileShowsOnlyTheSystemsDescription) {
  // A dangling link whose target folder is missing: neither kept nor writable.
  ASSERT_EQ(symlink("missing-folder/Test.txt", AppFile("Test.txt").c_str()), 0);
  const auto boxes = Click("cmdGetCount");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QString::fromLocal8Bit(std::strerror(ENOENT)));
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Quillbrook"));
}

// ---- Replace -----------------------------------------------------------------

QString ReplaceMessage(const QString& source, const QString& from, const QString& to, int count, const QString& output) {
  // The argument order matches messages::ReplaceSuccess: source, search, replacement, count and
  // output path.
  return Q(messages::ReplaceSuccess(S(source), S(from), S(to), count, S(output)));
}

// Builds the expected output by replacing each non-overlapping "ab", scanning left to right. For
// example, "xabab" with "XYZ" gives "xXYZXYZ". Near the end, compare takes a shorter substring
// that cannot equal "ab", so the last byte is copied as is.
std::string ReplacedTestText(const std::string& to) {
  std::string text = testing::TestTextBytes();
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "ab") == 0) {
      out += to;
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

TEST_F(WindowTest, ReplaceWritesTheTestOutputAndReportsTheCount) {
  const QString output = mdlCommon::AppFolder() + QStringLiteral("Test.out.txt");
  ExpectOneBox(Click("cmsReplace"),
               ReplaceMessage(TestPath(), QStringLiteral("ab"), QStringLiteral("XYZ"), 21, output),
               QMessageBox::Information);
  const std::string out = ReadBytes(AppFile("Test.out.txt"));
  EXPECT_EQ(out, ReplacedTestText("XYZ"));
  // Each hit turns 2 bytes into 3, so 21 hits make the output 21 bytes longer than the test text.
  EXPECT_EQ(out.size(), testing::TestTextBytes().size() + 21);
  // A second click overwrites with the same bytes and the same message.
  ExpectOneBox(Click("cmsReplace"),
               ReplaceMessage(TestPath(), QStringLiteral("ab"), QStringLiteral("XYZ"), 21, output),
               QMessageBox::Information);
  // A second click must give the same bytes, so the output is overwritten, not appended to.
  EXPECT_EQ(ReadBytes(AppFile("Test.out.txt")), out);
}

TEST_F(WindowTest, ReplaceWithAnEmptyReplacementDeletesAndQuotesNothing) {
  Box("txtReplace")->clear();
  const QString output = mdlCommon::AppFolder() + QStringLiteral("Test.out.txt");
  const auto boxes = Click("cmsReplace");
  ExpectOneBox(boxes, ReplaceMessage(TestPath(), QStringLiteral("ab"), QString(), 21, output), QMessageBox::Information);
  ASSERT_FALSE(boxes.empty());
  // The empty replacement still appears in the message as a quoted "".
  EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("を \"\" に、")));
  // Deleting 21 hits of 2 bytes each takes 42 bytes out.
  EXPECT_EQ(ReadBytes(AppFile("Test.out.txt")).size(), testing::TestTextBytes().size() - 42);
}

TEST_F(WindowTest, ReplaceOfATextThatDoesNotOccurKeepsTheOldOutput) {
  WriteBytes(AppFile("Test.out.txt"), "old");
  Box("txtSearch")->setText(QStringLiteral("za"));
  // A text that is not found stops the command before any output is written, so the old "old"
  // output survives.
  ExpectOneBox(Click("cmsReplace"), NotFoundMessage(TestPath(), QStringLiteral("za")), QMessageBox::Warning);
  EXPECT_EQ(ReadBytes(AppFile("Test.out.txt")), "old");
}

// With both boxes empty, the focus goes to the target box. Once a path is typed, even one that
// does not exist, the empty search box takes the focus instead. No box is shown either time.
TEST_F(WindowTest, ExecuteTestsTheTargetBoxFirstThenTheSearchBox) {
  Box("txtTargetFile")->clear();
  Box("txtSearch")->clear();
  EXPECT_TRUE(Click("cmdExecute").empty());
  EXPECT_EQ(QApplication::focusWidget(), Box("txtTargetFile"));
  Box("txtTargetFile")->setText(QStringLiteral("/nonexistent"));
  Control("cmdExecute")->setFocus();
  EXPECT_TRUE(Click("cmdExecute").empty());
  EXPECT_EQ(QApplication::focusWidget(), Box("txtSearch"));
}

TEST_F(WindowTest, ExecuteOfAMissingTargetNamesThePathExactlyAsTyped) {
  TempDir dir;
  // The "/./" and the trailing space must reach the message unchanged, so the path is neither
  // normalized nor trimmed.
  const QString typed = QString::fromStdString(dir.path()) + QStringLiteral("/./no such file.txt ");
  Box("txtTargetFile")->setText(typed);
  ExpectOneBox(Click("cmdExecute"), OpenFailureMessage(typed), QMessageBox::Warning);
  EXPECT_FALSE(testing::Exists(typed.toStdString() + ".out"));
}

TEST_F(WindowTest, ExecuteReplacesIntoTheTargetWithOutAppended) {
  TempDir dir;
  const std::string target = dir / "a.txt";
  // The length is given explicitly because the literal holds a NUL byte, and the pointer-only
  // constructor would stop there; the same holds at 484 and 653.
  WriteBytes(target, std::string("xab\0ab", 6));
  Box("txtTargetFile")->setText(QString::fromStdString(target));
  Box("txtReplace")->setText(QStringLiteral("ん"));
  // The test expects one hit here, although "ab" occurs on both sides of the NUL byte.
  ExpectOneBox(Click("cmdExecute"),
               ReplaceMessage(QString::fromStdString(target), QStringLiteral("ab"), QStringLiteral("ん"), 1,
                              QString::fromStdString(target + ".out")),
               QMessageBox::Information);
  // The expected output is 6 bytes long, the same as the source.
  EXPECT_EQ(ReadBytes(target + ".out"), std::string("x\x82\xf1\0\0\0", 6));
  // The source itself stays untouched; only the .out file is written.
  EXPECT_EQ(ReadBytes(target), std::string("xab\0ab", 6));
}

// A text with a character that code page 932 cannot hold: the event
// procedure runs in its order (the test file is prepared), the engine then
// refuses before it opens a file, and one warning names the text and the
// character. No file is written, created or changed.
TEST_F(WindowTest, ATextTheCodePageCannotHoldIsRefusedWithOneWarning) {
  // In every row, the first number in unheld matches the character's zero-based place in the
  // quoted text, the second its length in UTF-8 bytes and the third its code point. For "5€" these
  // are 1, 3 and 0x20AC.
  struct Row {
    const char* name;
    const char* button;
    QString search;
    QString replacement;
    messages::RefusedText which;
    QString quoted;
    codepage::Unheld unheld;
  };
  const Row rows[] = {
      {"CountEmoji", "cmdGetCount", QStringLiteral("\U0001F600"), QStringLiteral("XYZ"),
       messages::RefusedText::kCountSearch, QStringLiteral("\U0001F600"), {0, 4, 0x1F600}},
      {"CountEuroAfterDigits", "cmdGetCount", QStringLiteral("5\u20AC"), QStringLiteral("XYZ"),
       messages::RefusedText::kCountSearch, QStringLiteral("5\u20AC"), {1, 3, 0x20AC}},
      {"ReplaceSearchAccented", "cmsReplace", QStringLiteral("caf\u00E9"), QStringLiteral("XYZ"),
       messages::RefusedText::kReplaceSearch, QStringLiteral("caf\u00E9"), {3, 2, 0xE9}},
      {"ReplacementEmoji", "cmsReplace", QStringLiteral("ab"), QStringLiteral("\U0001F600"),
       messages::RefusedText::kReplacement, QStringLiteral("\U0001F600"), {0, 4, 0x1F600}},
      {"ExecuteReplacementEuro", "cmdExecute", QStringLiteral("ab"), QStringLiteral("\u20AC"),
       messages::RefusedText::kReplacement, QStringLiteral("\u20AC"), {0, 3, 0x20AC}},
      {"ExecuteSearchKanjiBeyondTheBmp", "cmdExecute", QStringLiteral("\U00020BB7"), QStringLiteral("x"),
       messages::RefusedText::kReplaceSearch, QStringLiteral("\U00020BB7"), {0, 4, 0x20BB7}},
  };
  TempDir dir;
  const std::string target = dir / "target.txt";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All four files are rewritten in each row, so every row starts from the same contents
    // whatever the row before it did.
    WriteBytes(AppFile("Test.txt"), "what? why? ab");
    WriteBytes(AppFile("Test.out.txt"), "previous output");
    WriteBytes(target, "what? why? ab");
    WriteBytes(target + ".out", "previous output");
    // The state of each file is captured before the click and checked afterwards, so a rewrite
    // with the same bytes would still count as a change.
    const testing::FileState before[] = {testing::Capture(AppFile("Test.txt")),
                                         testing::Capture(AppFile("Test.out.txt")), testing::Capture(target),
                                         testing::Capture(target + ".out")};
    Box("txtSearch")->setText(row.search);
    Box("txtReplace")->setText(row.replacement);
    Box("txtTargetFile")->setText(QString::fromStdString(target));

    ExpectOneBox(Click(row.button), Q(messages::TextOutsideCodePage(row.which, S(row.quoted), row.unheld)),
                 QMessageBox::Warning);

    testing::ExpectUnchanged(before[0], AppFile("Test.txt"));
    testing::ExpectUnchanged(before[1], AppFile("Test.out.txt"));
    testing::ExpectUnchanged(before[2], target);
    testing::ExpectUnchanged(before[3], target + ".out");
  }
  // The listing shows that no temporary or extra file was left beside the target.
  EXPECT_EQ(testing::Listing(dir.path()), (std::vector<std::string>{"target.txt", "target.txt.out"}));
}

// The test file is prepared first, as the count command always does; the
// refusal follows, and no output appears.
TEST_F(WindowTest, ARefusedTextStillFindsTheTestFilePreparedFirst) {
  // The refused text is in the replacement box only. The search "ab" is fine, so the preparation
  // of the test file still runs in full.
  Box("txtReplace")->setText(QStringLiteral("\U0001F600"));
  ExpectOneBox(Click("cmsReplace"),
               Q(messages::TextOutsideCodePage(messages::RefusedText::kReplacement, "\U0001F600", {0, 4, 0x1F600})),
               QMessageBox::Warning);
  EXPECT_EQ(ReadBytes(AppFile("Test.txt")), testing::TestTextBytes());
  EXPECT_FALSE(testing::Exists(AppFile("Test.out.txt")));
}

// A converter that cannot be loaded: with the test file there (kept, so not
// converted), the engine fails before it opens it, and the warning says the
// converter could not be loaded; nothing is searched for or written as ASCII.
TEST_F(WindowTest, AConverterThatCannotBeLoadedIsReportedAsSuch) {
  for (const char* button : {"cmdGetCount", "cmsReplace"}) {
    SCOPED_TRACE(button);
    WriteBytes(AppFile("Test.txt"), "what? why? ab");
    // The seam makes the converter's load fail with EMFILE.
    codepage::SetLoadFailureForTesting(std::error_code(EMFILE, std::generic_category()));
    const auto boxes = Click(button);
    // The seam is cleared before any check that could end the test early, so a failing check
    // cannot leave the next button or the next test without a converter.
    codepage::SetLoadFailureForTesting({});
    ExpectOneBox(boxes, Q(messages::NoConverter()), QMessageBox::Warning);
    EXPECT_EQ(ReadBytes(AppFile("Test.txt")), "what? why? ab");
    EXPECT_FALSE(testing::Exists(AppFile("Test.out.txt")));
  }
}

// 11601 hits, one more than the 11600 that the message names. The existing "keep" output shows
// that nothing was written.
TEST_F(WindowTest, MoreThan11600OccurrencesAreRefusedWithOneWarning) {
  TempDir dir;
  const std::string target = dir / "many.txt";
  std::string text;
  for (int i = 0; i < 11601; ++i) text += "ab ";
  WriteBytes(target, text);
  WriteBytes(target + ".out", "keep");
  Box("txtTargetFile")->setText(QString::fromStdString(target));
  const QString expected = Q(messages::TooManyHits(target, "ab", 11600));
  ExpectOneBox(Click("cmdExecute"), expected, QMessageBox::Warning);
  EXPECT_EQ(ReadBytes(target + ".out"), "keep");
}

TEST_F(WindowTest, AnOutputThatCannotBeWrittenIsReportedAsSuch) {
  TempDir dir;
  const std::string target = dir / "t.txt";
  WriteBytes(target, "ab");
  // Both cases share one target. Each setUp builds on what the previous case left behind.
  struct Case {
    const char* name;
    std::function<void()> setUp;
  } cases[] = {
      {"read-only output",
       [&] {
         WriteBytes(target + ".out", "old");
         chmod((target + ".out").c_str(), 0444);
       }},
      {"output is the source through a symlink",
       [&] {
         // Removing the 0444 file needs only write access to its folder. The link put in its place
         // makes the output path lead to the source itself.
         std::filesystem::remove(target + ".out");
         symlink(target.c_str(), (target + ".out").c_str());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setUp();
    Box("txtTargetFile")->setText(QString::fromStdString(target));
    const QString output = QString::fromStdString(target + ".out");
    const QString expected = Q(messages::CannotWrite(S(output)));
    ExpectOneBox(Click("cmdExecute"), expected, QMessageBox::Warning);
    // In both cases the source keeps its "ab".
    EXPECT_EQ(ReadBytes(target), "ab");
  }
  EXPECT_EQ(ReadBytes(target + ".out"), "ab") << "the link still leads to the untouched source";
}

// ---- The file chooser ----------------------------------------------------------

TEST_F(WindowTest, TheChooserShowsEveryFileAndPutsTheChosenPathInTheBox) {
  TempDir dir;
  const std::string chosen = dir / "no-dot-name";
  WriteBytes(chosen, "x");
  Box("txtTargetFile")->setText(QStringLiteral("typed by hand"));
  QStringList filters;
  QStringList modelPatterns;
  QString title;
  // The callback runs while the file dialog is open. It records what the dialog offers, types the
  // path into its name field, and accepts.
  ModalWatcher watcher([&](QFileDialog* dialog) {
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    if (auto* model = dialog->findChild<QFileSystemModel*>()) modelPatterns = model->nameFilters();
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(chosen));
    static_cast<QDialog*>(dialog)->accept();
  });
  Control<QPushButton>("cmdGetFile")->click();
  // Exactly one dialog must open and no message box at all.
  EXPECT_EQ(watcher.fileDialogs(), 1);
  EXPECT_TRUE(watcher.boxes().empty());
  EXPECT_EQ(title, QStringLiteral("ファイルを開く"));
  EXPECT_EQ(filters, QStringList{QStringLiteral("すべてのファイル (*.*)")});
  EXPECT_EQ(modelPatterns, QStringList{QStringLiteral("*")}) << "names without a dot are shown too";
  EXPECT_EQ(Box("txtTargetFile")->text(), QString::fromStdString(chosen));
}

TEST_F(WindowTest, CancellingTheChooserLeavesTheBoxAsItWas) {
  Box("txtTargetFile")->setText(QStringLiteral("typed by hand"));
  // Rejecting the dialog must leave the typed text in place, not empty it.
  ModalWatcher watcher([](QFileDialog* dialog) { dialog->reject(); });
  Control<QPushButton>("cmdGetFile")->click();
  EXPECT_EQ(watcher.fileDialogs(), 1);
  EXPECT_EQ(Box("txtTargetFile")->text(), QStringLiteral("typed by hand"));
}

// ---- Practice ------------------------------------------------------------------

// The report on the worked example: the alphabet, and what the edits make of it.
QString PracticeReport(const QString& path) {
  // The expected report: the practice text, and the 26 bytes with two NULs that the edits make of
  // it.
  return Q(messages::PracticeReport(S(path), messages::kPracticeText, std::string("012\0EfghijkLMN@@@@\0TUVWXYZ", 26)));
}

QString PracticePath() { return mdlCommon::AppFolder() + QStringLiteral("Practice.txt"); }

// Two clicks give the same report and the same bytes, so each click starts over from the practice
// text instead of editing the last result.
TEST_F(WindowTest, PracticeEditsTheFileAndReportsItBeforeAndAfter) {
  Box("txtSearch")->clear();
  Box("txtReplace")->clear();
  Box("txtTargetFile")->clear();
  for (int click = 1; click <= 2; ++click) {
    SCOPED_TRACE(click);
    ExpectOneBox(Click("cmdPractice"), PracticeReport(PracticePath()), QMessageBox::Warning);
    EXPECT_EQ(ReadBytes(AppFile("Practice.txt")), std::string("012\0EfghijkLMN@@@@\0TUVWXYZ", 26));
  }
}

TEST_F(WindowTest, APracticeFileThatCannotBeWrittenShowsOnlyTheSystemsDescription) {
  // A folder at the file's path makes opening it fail with EISDIR.
  std::filesystem::create_directory(AppFile("Practice.txt"));
  const auto boxes = Click("cmdPractice");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QString::fromLocal8Bit(std::strerror(EISDIR)));
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
}

// As root too: a read-only practice file is not emptied or rewritten, and
// only the writer's message is shown, not the engine's.
TEST_F(WindowTest, AReadOnlyPracticeFileShowsOnlyTheWritersMessageAndStaysAsItWas) {
  WriteBytes(AppFile("Practice.txt"), "read-only bytes");
  ASSERT_EQ(chmod(AppFile("Practice.txt").c_str(), 0444), 0);
  const auto boxes = Click("cmdPractice");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QString::fromLocal8Bit(std::strerror(EACCES)));
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(boxes[0].title, QStringLiteral("Quillbrook"));
  EXPECT_EQ(ReadBytes(AppFile("Practice.txt")), "read-only bytes");
  struct stat st {};
  ASSERT_EQ(stat(AppFile("Practice.txt").c_str(), &st), 0);
  // Masking with 07777 compares only the permission and mode bits; the file must still be 0444
  // after the click.
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST_F(WindowTest, APracticeFileHeldByAnotherProcessShowsOnlyTheOpenFailure) {
  WriteBytes(AppFile("Practice.txt"), "x");
  testing::LockHolder holder(AppFile("Practice.txt"));
  ASSERT_TRUE(holder.holding());
  // Here the lock shows up as the window's own open-failure warning, not as the system's text.
  ExpectOneBox(Click("cmdPractice"), OpenFailureMessage(PracticePath()), QMessageBox::Warning);
}

// Counts the read-only opens that were refused.
int g_readOpens = 0;
// Refuses every read-only open with EACCES. Any other access mode passes through to ::open, so the
// practice file is still written and only reading it back fails.
int FailReads(const char* path, int flags, unsigned mode) {
  if ((flags & O_ACCMODE) == O_RDONLY) {
    ++g_readOpens;
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, static_cast<mode_t>(mode));
}

TEST_F(WindowTest, AFailedReadBackShowsTheSystemsDescriptionThenItsOwnMessage) {
  mdlCommon::SetOpenFunctionForTesting(FailReads);
  g_readOpens = 0;
  const auto boxes = Click("cmdPractice");
  // Exactly one read is attempted, so the read-back is not retried after it fails.
  EXPECT_EQ(g_readOpens, 1);
  // Two boxes in order: first the system's description with the information icon, then the
  // window's own read-back warning.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, QString::fromLocal8Bit(std::strerror(EACCES)));
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(boxes[1].text, Q(messages::ReadBackFailure(S(PracticePath()))));
  EXPECT_EQ(boxes[1].icon, QMessageBox::Warning);
  EXPECT_EQ(boxes[1].title, QStringLiteral("Quillbrook"));
}

// ---- Failures the engine explains beyond the result code -----------------------

// The engine's seams, restored when the test ends.
struct EngineSeams {
  // All three seams are cleared when the object leaves scope, even when an ASSERT ends the test
  // early.
  ~EngineSeams() {
    output::SetGatherWriteForTesting(nullptr);
    os::SetFlushViewForTesting(nullptr);
    os::SetFlushFileForTesting(nullptr);
  }
};

std::string g_swapSource;  // renamed over by the first gather call

// On its first call, it writes a new file and renames it over the source, as an editor's save
// would. It then clears the name, so later calls only pass through to the real GatherWrite.
std::int64_t SwappingGather(os::FileHandle file, std::span<const output::Piece> pieces) {
  if (!g_swapSource.empty()) {
    WriteBytes(g_swapSource + ".saving", "saved by an editor");
    std::rename((g_swapSource + ".saving").c_str(), g_swapSource.c_str());
    g_swapSource.clear();
  }
  return output::GatherWrite(file, pieces);
}

// Fails the second file flush: an in-place rewrite's flush of the output
// itself, after the copy over it.
int g_flushCalls = 0;
// The counter is raised before the comparison, so call 1 succeeds, call 2 fails and any later call
// succeeds.
bool FailingTheOutputsFlush(os::FileHandle) { return ++g_flushCalls != 2; }

// Sets errno to EIO, so the failure carries a system error alongside the false result.
bool FailingMsync(void*, std::uint64_t) {
  errno = EIO;
  return false;
}

TEST_F(WindowTest, ASourceReplacedDuringTheReplaceIsReportedAsChanged) {
  EngineSeams seams;
  TempDir dir;
  const std::string target = dir / "t.txt";
  WriteBytes(target, "ab ab");
  g_swapSource = target;
  output::SetGatherWriteForTesting(SwappingGather);
  Box("txtTargetFile")->setText(QString::fromStdString(target));
  const QString expected = Q(messages::SourceChanged(target));
  ExpectOneBox(Click("cmdExecute"), expected, QMessageBox::Warning);
  // The editor's bytes stay in place, and the output is removed rather than left beside the
  // changed source.
  EXPECT_EQ(ReadBytes(target), "saved by an editor");
  EXPECT_FALSE(testing::Exists(target + ".out"));
}

TEST_F(WindowTest, AnInPlaceRewriteThatFailsMidwaySaysTheOutputMayBeIncomplete) {
  EngineSeams seams;
  TempDir dir;
  const std::string target = dir / "t.txt";
  WriteBytes(target, "ab ab");
  WriteBytes(target + ".out", "old output");
  ASSERT_EQ(link((target + ".out").c_str(), (dir / "second name").c_str()), 0);  // keeps it in place
  // Reset here because the global keeps its value from any earlier test.
  g_flushCalls = 0;
  os::SetFlushFileForTesting(FailingTheOutputsFlush);
  Box("txtTargetFile")->setText(QString::fromStdString(target));
  const QString expected = Q(messages::OutputIncomplete(target + ".out"));
  ExpectOneBox(Click("cmdExecute"), expected, QMessageBox::Warning);
  // Exactly two flushes: the failing one is the last, so the engine stops there.
  EXPECT_EQ(g_flushCalls, 2);
}

TEST_F(WindowTest, APracticeWhoseFlushFailsSaysTheFileCouldNotBeSaved) {
  EngineSeams seams;
  os::SetFlushViewForTesting(FailingMsync);
  // A failed flush of the mapped view must be reported as a file that could not be saved.
  const QString expected = Q(messages::NotSaved(S(PracticePath())));
  ExpectOneBox(Click("cmdPractice"), expected, QMessageBox::Warning);
}

}  // namespace
}  // namespace quillbrook

// The test program's entry point, passing its arguments on to RunOffscreenTests.
int main(int argc, char* argv[]) { return quillbrook::testing::RunOffscreenTests(argc, argv); }
