// The window as a desktop user meets it: names for assistive technology, the
// keyboard alone, one Japanese face, Japanese dialog buttons, the wait cursor
// and file drops. Runs offscreen, in the C locale, with InitializeUi applied as
// main() applies it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGlyphRun>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRawFont>
#include <QStyle>
#include <QTest>
#include <QTextLayout>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/forms_qt.h"
#include "support/qt_support.h"
#include "support/test_support.h"
#include "window/frmMain.h"
#include "window/messages.h"

namespace quillbrook {
namespace {

// Every caption must be drawn in this face alone; it is compared in lower case because FacesOf
// lower-cases family names.
const QString kJapaneseFace = QStringLiteral("IPAPGothic");

using testing::Utf8;

// A file beside the test executable, where the window reads and writes its sample files.
QString AppFile(const char* name) { return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(name); }

// The next modal window: read by `inspect`, closed by `close`.
using ModalWatch = testing::ModalWatcher;

// A key pressed and released on the keyboard: through the window system to
// the window's focus widget, and dropped while a modal window blocks it.
void PressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Goes up to the top-level window first, so any widget, or a modal box, can be passed.
  QTest::keyClick(window->window()->windowHandle(), key, modifiers);
}

void CloseWithEnter(QWidget* modal) { PressKey(modal, Qt::Key_Return); }

struct Families {
  // Each face appears once, in the order it was first met.
  QStringList names;  // every face used, lower case
  QList<int> pixelSizes;
};

// The faces Qt actually draws `text` with in `font`, line by line.
Families FacesOf(const QString& text, const QFont& font) {
  Families result;
  for (const QString& line : text.split(QStringLiteral("\r\n"))) {
    QTextLayout layout(line, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
      const QString family = run.rawFont().familyName().toLower();
      if (!result.names.contains(family)) result.names << family;
      const int px = qRound(run.rawFont().pixelSize());
      if (!result.pixelSizes.contains(px)) result.pixelSizes << px;
    }
  }
  return result;
}

class DesktopTest : public ::testing::Test {
 protected:
  // The form is created only after the files are removed, so it starts from the known text.
  void SetUp() override {
    // The sample file is rewritten only when missing: start from the known text.
    QFile::remove(AppFile("Test.txt"));
    QFile::remove(AppFile("Test.out.txt"));
    m_form = std::make_unique<frmMain>();
  }
  // The form is destroyed before the files are removed, so nothing it still holds is in the way.
  void TearDown() override {
    m_form.reset();
    QFile::remove(AppFile("Test.txt"));
    QFile::remove(AppFile("Test.out.txt"));
  }

  // Throws instead of returning null, so a renamed control fails the test with its name;
  // GoogleTest reports the exception as a failure.
  template <typename T = QWidget>
  T* Control(const char* name) {
    T* w = forms::Widget(*m_form)->findChild<T*>(QString::fromLatin1(name));
    if (!w) throw std::runtime_error(std::string("no control ") + name);
    return w;
  }

  void ShowForm() {
    m_form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(forms::Widget(*m_form)));
    forms::Widget(*m_form)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(forms::Widget(*m_form)));
  }

  std::unique_ptr<frmMain> m_form;
};

// ---------------------------------------------------------------------------
// Accessible names and roles. The names of the commands and text boxes are
// read on both toolkits by the window suite
// (WindowTest.EveryFocusableControlHasTheNameAScreenReaderReads); here the
// role Qt announces for each control, and the names of the labels.

struct NamedControl {
  const char* object;
  QAccessible::Role role;
  const char* name;  // UTF-8; nullptr where the window suite reads it
};

// GoogleTest prints the parameter with this, so a failure names the control.
void PrintTo(const NamedControl& c, std::ostream* out) { *out << c.object; }

class AccessibleName : public DesktopTest, public ::testing::WithParamInterface<NamedControl> {};

// The role is always compared; the name only where the table gives one.
TEST_P(AccessibleName, IsWhatAScreenReaderReads) {
  const NamedControl& c = GetParam();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Control(c.object));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), c.role);
  if (c.name) {
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(c.name));
  }
}

// Test names come from the object names, which are unique in the table.
INSTANTIATE_TEST_SUITE_P(
    EveryControl, AccessibleName,
    ::testing::Values(NamedControl{"cmdGetCount", QAccessible::Button, nullptr},
                      NamedControl{"cmsReplace", QAccessible::Button, nullptr},
                      NamedControl{"txtSearch", QAccessible::EditableText, nullptr},
                      NamedControl{"txtReplace", QAccessible::EditableText, nullptr},
                      NamedControl{"cmdPractice", QAccessible::Button, nullptr},
                      NamedControl{"txtTargetFile", QAccessible::EditableText, nullptr},
                      NamedControl{"cmdGetFile", QAccessible::Button, nullptr},
                      NamedControl{"cmdExecute", QAccessible::Button, nullptr},
                      NamedControl{"lblSearch", QAccessible::StaticText, "検索文字列："},
                      NamedControl{"lblReplace", QAccessible::StaticText, "置換文字列："}),
    [](const ::testing::TestParamInfo<NamedControl>& info) { return std::string(info.param.object); });

// Only controls that can take focus and are visible within the form are checked; the name must not
// be blank after trimming.
TEST_F(DesktopTest, EveryFocusableControlHasAName) {
  for (QWidget* w : forms::Widget(*m_form)->findChildren<QWidget*>()) {
    if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(forms::Widget(*m_form))) continue;
    SCOPED_TRACE(Utf8(w->objectName()));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty());
  }
}

// Each text box must have exactly one label relation, and it must be the label beside it.
TEST_F(DesktopTest, LabelsNameTheirTextBoxes) {
  const std::vector<std::pair<const char*, const char*>> pairs{{"lblSearch", "txtSearch"},
                                                               {"lblReplace", "txtReplace"}};
  for (const auto& [label, box] : pairs) {
    SCOPED_TRACE(box);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Control(box));
    ASSERT_NE(a, nullptr);
    QList<QAccessibleInterface*> labels;
    for (const auto& relation : a->relations(QAccessible::Label)) labels << relation.first;
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->object(), Control(label));
  }
}

// ---------------------------------------------------------------------------
// The keyboard alone

// Where the focus starts: WindowTest.FocusStartsOnTheCountButtonAndTabFollowsTheOrderBothWays.

struct KeyboardPath {
  const char* name;
  // How many Tab presses move the focus from the first command to `button`.
  int tabs;  // from the first command
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* button;
  Qt::Key closeKey;  // closes the box
};

void PrintTo(const KeyboardPath& p, std::ostream* out) { *out << p.name; }

class KeyboardCommand : public DesktopTest, public ::testing::WithParamInterface<KeyboardPath> {
 protected:
  // The box the command must show, from a fresh sample file.
  static QString ExpectedText(const char* button) {
    // Both messages expect 21 matches of "ab" in the fresh sample file; a replace also names
    // Test.out.txt beside it.
    const std::string test = Utf8(AppFile("Test.txt"));
    if (std::string_view(button) == "cmdGetCount") return Utf8(messages::Found(test, "ab", 21));
    return Utf8(messages::ReplaceSuccess(test, "ab", "XYZ", 21, Utf8(AppFile("Test.out.txt"))));
  }
  static QMessageBox::Icon ExpectedIcon(const char* button) {
    return std::string_view(button) == "cmdGetCount" ? QMessageBox::Warning : QMessageBox::Information;
  }
};

TEST_P(KeyboardCommand, PressesTheFocusedButtonAndEnterClosesTheBox) {
  const KeyboardPath& p = GetParam();
  ShowForm();
  for (int i = 0; i < p.tabs; ++i) PressKey(forms::Widget(*m_form), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Control(p.button));

  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Starts true, so a box that never appears cannot pass the wait-cursor check.
  bool cursorOverridden = true;
  ModalWatch watch(
      [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        cursorOverridden = QApplication::overrideCursor() != nullptr;
      },
      [&p](QWidget* modal) {
        // Qt::Key_Enter is the keypad key, so it is sent with KeypadModifier, as a real keyboard
        // sends it.
        PressKey(modal, p.closeKey, p.closeKey == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      });
  // The key goes to the form, and the form's focus widget, checked above to be `button`, receives
  // it.
  PressKey(forms::Widget(*m_form), p.key, p.modifiers);
  ASSERT_TRUE(watch.WaitUntilClosed());

  EXPECT_EQ(title, QStringLiteral("Quillbrook"));
  EXPECT_EQ(text, ExpectedText(p.button));
  EXPECT_EQ(icon, ExpectedIcon(p.button));
  // Read while the box was open: the cursor must already be restored before the box is shown, not
  // only after it closes.
  EXPECT_FALSE(cursorOverridden) << "the wait cursor stayed on over the message box";
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Without a window manager nothing reactivates the window: do what one does,
  // and the keyboard is back on the button it pressed.
  forms::Widget(*m_form)->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(forms::Widget(*m_form)));
  // Focus must come back to the button that was used, not to the first control.
  EXPECT_EQ(QApplication::focusWidget(), Control(p.button));
}

// Count is reached with no Tab and Replace with one. Each is pressed once by Return or keypad
// Enter and once by Space, and the closing keys alternate so that both Return and keypad Enter
// close a box.
INSTANTIATE_TEST_SUITE_P(
    Paths, KeyboardCommand,
    ::testing::Values(
        KeyboardPath{"CountByReturn", 0, Qt::Key_Return, Qt::NoModifier, "cmdGetCount", Qt::Key_Return},
        KeyboardPath{"CountBySpace", 0, Qt::Key_Space, Qt::NoModifier, "cmdGetCount", Qt::Key_Enter},
        KeyboardPath{"ReplaceByKeypadEnter", 1, Qt::Key_Enter, Qt::KeypadModifier, "cmsReplace", Qt::Key_Enter},
        KeyboardPath{"ReplaceBySpace", 1, Qt::Key_Space, Qt::NoModifier, "cmsReplace", Qt::Key_Return}),
    [](const ::testing::TestParamInfo<KeyboardPath>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// One Japanese face

struct CaptionFont {
  const char* object;
  int pixelSize;
};

void PrintTo(const CaptionFont& c, std::ostream* out) { *out << c.object << " at " << c.pixelSize << " px"; }

class ControlFont : public DesktopTest, public ::testing::WithParamInterface<CaptionFont> {};

// Katakana, kanji, hiragana and a Japanese comma in one string: exactly one face and one pixel
// size may be used for all of them.
TEST_P(ControlFont, DrawsKanaAndKanjiInOneFace) {
  const CaptionFont& c = GetParam();
  const Families faces =
      FacesOf(QStringLiteral("メモリマップドファイルを嗜んでみる、ひらがな漢字"), Control(c.object)->font());
  EXPECT_EQ(faces.names, QStringList{kJapaneseFace.toLower()});
  EXPECT_EQ(faces.pixelSizes, QList<int>{c.pixelSize});
}

// The labels use 15 px, the text boxes and the count button 19 px, and the other commands 21 px.
INSTANTIATE_TEST_SUITE_P(Captions, ControlFont,
                         ::testing::Values(CaptionFont{"lblSearch", 15}, CaptionFont{"lblReplace", 15},
                                           CaptionFont{"txtSearch", 19}, CaptionFont{"txtReplace", 19},
                                           CaptionFont{"cmdGetCount", 19}, CaptionFont{"cmsReplace", 21},
                                           CaptionFont{"cmdPractice", 21}, CaptionFont{"cmdExecute", 21}),
                         [](const ::testing::TestParamInfo<CaptionFont>& info) {
                           return std::string(info.param.object);
                         });

// The box's text as drawn, and the same text with bare line feeds: a carriage
// return drawn as a glyph would make them differ.
QImage DrawnText(const QLabel* label, const QString& text) {
  // A fresh label copies the format, wrapping, alignment, font and size, so the two grabbed images
  // can differ only through the text.
  QLabel copy;
  copy.setTextFormat(label->textFormat());
  copy.setWordWrap(label->wordWrap());
  copy.setAlignment(label->alignment());
  copy.setFont(label->font());
  copy.setText(text);
  copy.resize(label->size());
  return copy.grab().toImage();
}

// Return on the freshly shown form presses the count button, where the focus starts.
TEST_F(DesktopTest, MessageBoxDrawsItsTextInTheJapaneseFaceWithoutCarriageReturns) {
  ShowForm();
  Families faces;
  QImage shown, withLineFeeds;
  QString text;
  ModalWatch watch(
      [&](QWidget* modal) {
        auto* label = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_NE(label, nullptr);
        text = label->text();
        faces = FacesOf(text, label->font());
        shown = DrawnText(label, text);
        withLineFeeds = DrawnText(label, QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
      },
      CloseWithEnter);
  PressKey(forms::Widget(*m_form), Qt::Key_Return);
  ASSERT_TRUE(watch.WaitUntilClosed());

  // Without a CR LF in the text, the comparison below would prove nothing.
  ASSERT_TRUE(text.contains(QStringLiteral("\r\n")));
  EXPECT_EQ(faces.names, QStringList{kJapaneseFace.toLower()});
  EXPECT_FALSE(shown.isNull());
  EXPECT_TRUE(shown == withLineFeeds);
}

// ---------------------------------------------------------------------------
// Japanese buttons whatever the locale

// Qt's own Japanese catalogue, loaded here independently of the application.
QString Japanese(const char* context, const char* source) {
  // Loaded once per process; if loading fails, every lookup returns an empty string, which the
  // tests report as a missing catalogue.
  static QTranslator catalogue;
  static const bool loaded =
      catalogue.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  if (!loaded) return {};
  return catalogue.translate(context, source);
}

// These tests mean something only where the locale is not Japanese.
#define ASSERT_C_LOCALE() ASSERT_EQ(QLocale::system().name(), QStringLiteral("C")) << "run with LC_ALL=C"

// The information box must offer a single button, labelled with Qt's Japanese text for OK.
TEST_F(DesktopTest, MessageBoxOkButtonIsJapanese) {
  ASSERT_C_LOCALE();
  const QString ok = Japanese("QPlatformTheme", "OK");
  ASSERT_FALSE(ok.isEmpty()) << "qtbase_ja.qm is missing";
  QStringList buttons;
  ModalWatch watch(
      [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
      },
      CloseWithEnter);
  forms::MsgBox(m_form.get(), "確認", forms::kInformation);
  ASSERT_TRUE(watch.WaitUntilClosed());
  EXPECT_EQ(buttons, QStringList{ok});
}

TEST_F(DesktopTest, FileChooserButtonsAreJapanese) {
  ASSERT_C_LOCALE();
  const QString open = Japanese("QFileDialog", "&Open");
  const QString cancel = Japanese("QPlatformTheme", "Cancel");
  ASSERT_FALSE(open.isEmpty());
  // Comparing with the English word makes sure the catalogue really translated Cancel.
  ASSERT_NE(cancel, QStringLiteral("Cancel"));
  QStringList buttons;
  ModalWatch watch(
      [&](QWidget* modal) {
        auto* box = modal->findChild<QDialogButtonBox*>();
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) buttons << b->text();
      },
      [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  // The chooser is rejected by the watcher, so no file is chosen and the result is empty.
  const std::vector<forms::FileFilter> everyFile{{"すべてのファイル (*.*)", "*.*"}};
  const std::string chosen =
      forms::ChooseExistingFile(m_form.get(), "ファイルを開く", QDir::tempPath().toStdString(), everyFile, 0);
  ASSERT_TRUE(watch.WaitUntilClosed());
  EXPECT_TRUE(chosen.empty());
  // Both lists are sorted, so the order in which the style lays out the buttons does not matter.
  buttons.sort();
  QStringList expected{open, cancel};
  expected.sort();
  EXPECT_EQ(buttons, expected);
}

// ---------------------------------------------------------------------------
// The wait cursor

TEST(WaitCursor, ShowsWhileItLivesAndRestoresOnEveryPath) {
  // An inner WaitCursor must leave the outer one's cursor in place, and a throw from inside the
  // scope must still restore it.
  ASSERT_EQ(QApplication::overrideCursor(), nullptr);
  {
    forms::WaitCursor outer;
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    { forms::WaitCursor inner; }
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  try {
    forms::WaitCursor wait;
    throw std::runtime_error("engine failure");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DesktopTest, ReplaceOfALargeFileLeavesNoWaitCursor) {
  testing::TempDir dir;
  const std::string target = dir / "large.txt";
  // 64 MiB of 'x' with one "ab" written at 33554432, the middle, so the message must report
  // exactly one replacement and output beside the target with ".out".
  std::string bytes(64u << 20, 'x');
  bytes.replace(bytes.size() / 2, 2, "ab");
  testing::WriteBytes(target, bytes);

  ShowForm();
  Control<QLineEdit>("txtTargetFile")->setText(QString::fromStdString(target));
  bool cursorOverridden = true;
  QString text;
  ModalWatch watch(
      [&](QWidget* modal) {
        cursorOverridden = QApplication::overrideCursor() != nullptr;
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        text = box->text();
      },
      CloseWithEnter);
  Control<QPushButton>("cmdExecute")->click();
  ASSERT_TRUE(watch.WaitUntilClosed());
  EXPECT_EQ(text, Utf8(messages::ReplaceSuccess(target, "ab", "XYZ", 1, target + ".out")));
  // Read while the box was open: the wait cursor must be gone before the result is shown.
  EXPECT_FALSE(cursorOverridden);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Qt reads "*.*" as names with a dot; the chooser shows every file.
TEST_F(DesktopTest, TheChoosersEveryFileFilterShowsNamesWithoutADot) {
  ShowForm();
  QStringList modelPatterns;
  ModalWatch watch(
      [&](QWidget* modal) {
        auto* model = modal->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        modelPatterns = model->nameFilters();
      },
      [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  Control<QPushButton>("cmdGetFile")->click();
  ASSERT_TRUE(watch.WaitUntilClosed());
  // The chooser's model must hold "*", which also matches names without a dot, where "*.*" would
  // not.
  EXPECT_EQ(modelPatterns, QStringList{QStringLiteral("*")});
}

// The chooser opens wide enough that its size, type and date columns show
// whole beside the names, at its default font.
TEST_F(DesktopTest, TheChoosersColumnsShowWhole) {
  testing::TempDir dir;
  // A size with two digits before the point and a name of its own kind.
  const std::string large = dir / "資料の大きな書き出し.txt";
  testing::WriteBytes(large, "x");
  // (23 << 20) / 2 + 12345 = 12070969 bytes, a size just over 11 MiB, so it shows with two digits
  // before the point.
  std::filesystem::resize_file(large, (23u << 20) / 2 + 12345);
  testing::WriteBytes(dir / "a.csv", "1");
  struct Column {
    int section = 0, shown = 0, needed = 0, right = 0;
  };
  std::vector<Column> columns;
  int viewportWidth = 0;
  int nameWidth = 0, nameNeeded = 0;
  ModalWatch watch(
      [&](QWidget* modal) {
        auto* model = modal->findChild<QFileSystemModel*>();
        auto* view = modal->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(view, nullptr);
        const QModelIndex folder = model->index(QString::fromStdString(dir.path()));
        // The folder is listed on a thread of its own; its sizes and dates come after the names.
        QDeadlineTimer listed(30000);
        while (model->rowCount(folder) < 2 && !listed.hasExpired()) QTest::qWait(20);
        // Both files must be listed before anything is measured; the further wait gives the model
        // time for their sizes and dates.
        ASSERT_EQ(model->rowCount(folder), 2);
        QTest::qWait(200);
        QHeaderView* header = view->header();
        viewportWidth = view->viewport()->width();
        // What a row's text needs: its advance and the delegate's margin on either side.
        const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        auto textNeeds = [&](int row, int c) {
          const QString text = model->index(row, c, folder).data(Qt::DisplayRole).toString();
          return view->fontMetrics().horizontalAdvance(text) + margins;
        };
        nameWidth = header->sectionSize(0);
        // The name column also needs room for the file icon.
        for (int row = 0; row < model->rowCount(folder); ++row)
          nameNeeded = std::max(nameNeeded, textNeeds(row, 0) + view->iconSize().width());
        for (int c = 1; c < header->count(); ++c) {
          if (header->isSectionHidden(c)) continue;
          Column column;
          column.section = c;
          column.shown = header->sectionSize(c);
          // A column needs the larger of its header's size hint and the text of every row.
          column.needed = header->sectionSizeHint(c);
          for (int row = 0; row < model->rowCount(folder); ++row)
            column.needed = std::max(column.needed, textNeeds(row, c));
          // The right edge must also fit inside the viewport, or the column is cut off at the
          // side.
          column.right = header->sectionViewportPosition(c) + column.shown;
          columns.push_back(column);
        }
      },
      [](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  const std::vector<forms::FileFilter> everyFile{{"すべてのファイル (*.*)", "*.*"}};
  forms::ChooseExistingFile(m_form.get(), "ファイルを開く", dir.path(), everyFile, 0);
  ASSERT_TRUE(watch.WaitUntilClosed());
  // Visible columns after the name must be exactly three.
  ASSERT_EQ(columns.size(), 3u);  // size, type, date
  for (const Column& c : columns) {
    SCOPED_TRACE(::testing::Message() << "column " << c.section << ": " << c.shown << " px of " << c.needed
                                    << ", right edge " << c.right << " of " << viewportWidth);
    EXPECT_GE(c.shown, c.needed);
    EXPECT_LE(c.right, viewportWidth);
  }
  EXPECT_GE(nameWidth, nameNeeded) << "names " << nameWidth << " px of " << nameNeeded;
}

// ---------------------------------------------------------------------------
// Files dropped on the target box

struct Drop {
  const char* name;
  std::function<void(QMimeData&)> fill;
  const char* expected;  // UTF-8; nullptr: the text stays as it was
};

// Holds a space, a '#' and non-ASCII characters, so the path has to come back from its URL form
// unchanged.
const char* const kLocalPath = "/tmp/資料 フォルダ/a b#1.txt";

void PrintTo(const Drop& d, std::ostream* out) { *out << d.name; }

class TargetFileDrop : public DesktopTest, public ::testing::WithParamInterface<Drop> {};

// The enter and drop events are sent straight to the box. Both must be accepted exactly when a
// text is expected, and the text must be left as it was otherwise.
TEST_P(TargetFileDrop, TakesOneLocalFileOnly) {
  const Drop& d = GetParam();
  auto* box = Control<QLineEdit>("txtTargetFile");
  const QString before = QStringLiteral("/before/対象.txt");
  box->setText(before);
  ASSERT_TRUE(box->acceptDrops());

  QMimeData mime;
  d.fill(mime);
  const QPoint at = box->rect().center();
  // All three actions are offered, so the outcome depends only on the mime data.
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(box, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &mime, Qt::LeftButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(box, &drop);

  const bool taken = d.expected != nullptr;
  EXPECT_EQ(enter.isAccepted(), taken);
  EXPECT_EQ(drop.isAccepted(), taken);
  EXPECT_EQ(box->text(), taken ? QString::fromUtf8(d.expected) : before);
}

QUrl LocalUrl() { return QUrl::fromLocalFile(QString::fromUtf8(kLocalPath)); }

// Only a single local file is taken, whether or not text comes with it. Plain text, two files, a
// remote URL and empty data are all refused.
INSTANTIATE_TEST_SUITE_P(
    Drops, TargetFileDrop,
    ::testing::Values(
        Drop{"OneLocalFile", [](QMimeData& m) { m.setUrls({LocalUrl()}); }, kLocalPath},
        // File managers offer the path as text too.
        Drop{"OneLocalFileWithText",
             [](QMimeData& m) {
               m.setUrls({LocalUrl()});
               m.setText(LocalUrl().toString());
             },
             kLocalPath},
        Drop{"PlainText", [](QMimeData& m) { m.setText(QStringLiteral("/tmp/text.txt")); }, nullptr},
        Drop{"TwoLocalFiles",
             [](QMimeData& m) { m.setUrls({LocalUrl(), QUrl::fromLocalFile(QStringLiteral("/tmp/other.txt"))}); },
             nullptr},
        Drop{"RemoteFile", [](QMimeData& m) { m.setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))}); },
             nullptr},
        Drop{"Nothing", [](QMimeData&) {}, nullptr}),
    [](const ::testing::TestParamInfo<Drop>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillbrook

int main(int argc, char* argv[]) { return quillbrook::testing::RunOffscreenTests(argc, argv); }
