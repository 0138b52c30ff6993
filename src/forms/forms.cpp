#include "forms/forms.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProxyStyle>
#include <QScreen>
#include <QTranslator>

#include <cmath>

#include "forms/forms_platform.h"

namespace quillbrook::forms {

void MsgBox(QWidget* owner, const QString& text, MsgBoxStyle style) {
  const QMessageBox::Icon icon = style == vbInformation ? QMessageBox::Information : QMessageBox::Warning;
  QMessageBox box(icon, App::Title(), text, QMessageBox::Ok, owner);
  // Plain text: a path or a search text holding "<" must not turn into markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

namespace App {

QString Title() { return QString::fromLatin1(kTitle); }

QString Path() { return QCoreApplication::applicationDirPath(); }

bool PrevInstance() {
  // Asked once: the answer, and the lock, last as long as the process.
  static const bool another = [] {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
    return platform::AnotherInstanceHoldsLock(folder);
  }();
  return another;
}

}  // namespace App

int TwipsToPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
double PixelsToTwips(int pixels) { return static_cast<double>(pixels) * kTwipsPerPixel; }

double ScreenWidthTwips() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? PixelsToTwips(screen->geometry().width()) : 0.0;
}

double ScreenHeightTwips() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? PixelsToTwips(screen->geometry().height()) : 0.0;
}

QFont MakeFont(const QString& family, double pointSize, bool bold) {
  QFont font(family);
  font.setPixelSize(static_cast<int>(std::lround(pointSize * 96.0 / 72.0)));
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

namespace {

// Buttons of message boxes and dialogs carry their caption only.
class PlainButtonsStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

void InitializeUi(QApplication& app) {
  // Without a UTF-8 locale (LANG unset), Xlib hands the Japanese caption to
  // window managers and tools that read the classic title byte by byte as
  // Latin-1.
  platform::EnsureUtf8CharacterType();
  app.setStyle(new PlainButtonsStyle);
  const QString gothic = QStringLiteral("IPAPGothic");
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), gothic);
  QFont::insertSubstitution(QStringLiteral("MS PGothic"), gothic);
  // Boxes, the file chooser and controls without a font of their own would
  // otherwise draw Latin in the platform face and kana in a fallback face.
  QFont ui = QApplication::font();
  ui.setFamilies({gothic});
  QApplication::setFont(ui);
  // The whole interface is Japanese: so are the dialogs' own buttons.
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

namespace {

// Qt reads "*.*" literally, as names with a dot; here it means every file.
QStringList ModelPatterns(const QString& patterns) {
  QStringList list = patterns.split(u';', Qt::SkipEmptyParts);
  for (QString& p : list) {
    p = p.trimmed();
    if (p == QStringLiteral("*.*")) p = QStringLiteral("*");
  }
  return list;
}

}  // namespace

QString ChooseExistingFile(QWidget* owner, const QString& title, const QString& initialDir,
                           const QList<FileFilter>& filters, int selectedFilter) {
  QFileDialog dialog(owner, title, initialDir);
  // Qt's own dialog: the same on every desktop, and drivable in tests.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setWindowModality(Qt::WindowModal);

  QStringList names;
  for (const FileFilter& f : filters) names << f.description;
  if (!names.isEmpty()) {
    dialog.setNameFilters(names);
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto apply = [&dialog, model, names, filters](const QString& chosen) {
      const qsizetype index = names.indexOf(chosen);
      if (model && index >= 0) model->setNameFilters(ModelPatterns(filters[index].patterns));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, apply);
    const int index = (selectedFilter >= 0 && selectedFilter < names.size()) ? selectedFilter : 0;
    dialog.selectNameFilter(names[index]);
    apply(names[index]);
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace quillbrook::forms


namespace quillbrook::forms {

void CommandButton::keyPressEvent(QKeyEvent* event) {
  if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    animateClick();
    event->accept();
    return;
  }
  QPushButton::keyPressEvent(event);
}

namespace {

// The local path of a drop that carries exactly one local file, or "".
QString DroppedLocalFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  const QList<QUrl> urls = mime->urls();
  if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
  return urls.first().toLocalFile();
}

// Entering and moving over the box are judged alike (an enter event is a move
// event too): the drag is welcome only when it carries one local file.
void AcceptOnlyOneLocalFile(QDragMoveEvent* event) {
  if (DroppedLocalFile(event->mimeData()).isEmpty()) {
    event->ignore();
  } else {
    event->acceptProposedAction();
  }
}

}  // namespace

void TextBox::dragEnterEvent(QDragEnterEvent* event) {
  if (!m_fileDrops) return QLineEdit::dragEnterEvent(event);
  AcceptOnlyOneLocalFile(event);
}

void TextBox::dragMoveEvent(QDragMoveEvent* event) {
  if (!m_fileDrops) return QLineEdit::dragMoveEvent(event);
  AcceptOnlyOneLocalFile(event);
}

void TextBox::dropEvent(QDropEvent* event) {
  if (!m_fileDrops) return QLineEdit::dropEvent(event);
  const QString path = DroppedLocalFile(event->mimeData());
  if (path.isEmpty()) {
    event->ignore();
    return;
  }
  setText(path);
  event->acceptProposedAction();
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace quillbrook::forms
