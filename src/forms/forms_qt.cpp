// The forms run time on Qt 6 Widgets.
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFileInfo>
#include <QFrame>
#include <QIcon>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <cmath>
#include <limits>

#include "forms/forms.h"
#include "forms/forms_platform.h"
#include "forms/forms_qt.h"

namespace quillbrook::forms {
namespace {

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QString& text) { return text.toStdString(); }

// The form's window: its first control in the tab order takes the focus when
// it is first shown.
class FormWidget : public QWidget {
 public:
  FormWidget()
      : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {}
  QPointer<QWidget> firstFocus;

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (!m_focusPlaced) {
      m_focusPlaced = true;
      if (firstFocus) firstFocus->setFocus(Qt::OtherFocusReason);
    }
  }

 private:
  bool m_focusPlaced = false;
};

// Enter and Return press the button as well as Space, so the window works from
// the keyboard alone.
class ButtonWidget : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (!event->isAutoRepeat() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
      animateClick();
      event->accept();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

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

class TextBoxWidget : public QLineEdit {
 public:
  // As long as memory allows, as on Windows: Qt's default cuts a text at
  // 32,767 characters without a word, and a search would then run on a part.
  TextBoxWidget(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    setMaxLength(std::numeric_limits<int>::max());
    setText(text);
  }
  bool fileDrops = false;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (!fileDrops) return QLineEdit::dragEnterEvent(event);
    AcceptOnlyOneLocalFile(event);
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (!fileDrops) return QLineEdit::dragMoveEvent(event);
    AcceptOnlyOneLocalFile(event);
  }
  void dropEvent(QDropEvent* event) override {
    if (!fileDrops) return QLineEdit::dropEvent(event);
    const QString path = DroppedLocalFile(event->mimeData());
    if (path.isEmpty()) {
      event->ignore();
      return;
    }
    setText(path);
    event->acceptProposedAction();
  }
};

// Buttons of message boxes and dialogs carry their caption only.
class PlainButtonsStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Prepares the application for the Japanese interface, once, before any
// window is built: the Gothic family the window names is mapped onto the
// Japanese Gothic face the set-up installs, which also draws every text
// without a font of its own; Qt's own Japanese translations word the dialogs'
// buttons; dialog buttons show no icons; and window titles reach the window
// system intact even when no locale is set.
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

}  // namespace

// ---- Controls and the form ---------------------------------------------------

Control::Control(Form& form, Kind kind, std::string name, const std::string& text)
    : m_name(std::move(name)), m_native(std::make_unique<NativeWindow>()) {
  QWidget* parent = Widget(form);
  QWidget* widget = nullptr;
  switch (kind) {
    case Kind::kLabel:
      widget = new QLabel(Q(text), parent);
      widget->setFocusPolicy(Qt::NoFocus);
      break;
    case Kind::kTextBox:
      widget = new TextBoxWidget(Q(text), parent);
      break;
    case Kind::kCommandButton: {
      auto* button = new ButtonWidget(Q(text), parent);
      button->setAutoDefault(false);
      button->setDefault(false);
      widget = button;
      break;
    }
    case Kind::kLine: {
      auto* line = new QFrame(parent);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      widget = line;
      break;
    }
  }
  widget->setObjectName(QString::fromStdString(m_name));
  m_native->widget = widget;
  form.m_controls.push_back(this);
}

Control::~Control() { delete m_native->widget.data(); }

void Control::Move(int leftTwips, int topTwips, int widthTwips, int heightTwips) {
  m_native->widget->setGeometry(TwipsToPixels(leftTwips), TwipsToPixels(topTwips), TwipsToPixels(widthTwips),
                                TwipsToPixels(heightTwips));
  // A label keeps its place and takes the size of its caption.
  if (auto* label = qobject_cast<QLabel*>(m_native->widget.data())) label->adjustSize();
}

void Control::SetFont(const Font& font) {
  // Qt chooses faces by family; the character set is the face's business.
  QFont qfont(Q(font.Name));
  qfont.setPixelSize(static_cast<int>(std::lround(font.Size * 96.0 / 72.0)));
  qfont.setWeight(font.Bold ? QFont::Bold : QFont::Normal);
  qfont.setItalic(false);
  qfont.setUnderline(false);
  qfont.setStrikeOut(false);
  m_native->widget->setFont(qfont);
  if (auto* label = qobject_cast<QLabel*>(m_native->widget.data())) label->adjustSize();
}

void Control::SetFocus() { m_native->widget->setFocus(); }

void Control::SetAccessibleName(const std::string& name) { m_native->widget->setAccessibleName(Q(name)); }

Label::Label(Form& form, std::string name, const std::string& caption)
    : Control(form, Kind::kLabel, std::move(name), caption) {}

void Label::SetBuddy(Control& control) {
  static_cast<QLabel*>(Widget(*this))->setBuddy(Widget(control));
}

TextBox::TextBox(Form& form, std::string name, const std::string& text)
    : Control(form, Kind::kTextBox, std::move(name), text) {}

std::string TextBox::Text() const { return S(static_cast<QLineEdit*>(Widget(*this))->text()); }

void TextBox::SetText(const std::string& text) { static_cast<QLineEdit*>(Widget(*this))->setText(Q(text)); }

void TextBox::AcceptFileDrops() {
  auto* box = static_cast<TextBoxWidget*>(Widget(*this));
  box->fileDrops = true;
  box->setAcceptDrops(true);
}

CommandButton::CommandButton(Form& form, std::string name, const std::string& caption)
    : Control(form, Kind::kCommandButton, std::move(name), caption) {
  QObject::connect(static_cast<QPushButton*>(Widget(*this)), &QPushButton::clicked, [this] {
    if (Click) Click();
  });
}

Line::Line(Form& form, std::string name) : Control(form, Kind::kLine, std::move(name), {}) {}

Form::Form(std::string name, const std::string& caption, int clientWidthTwips, int clientHeightTwips)
    : m_name(std::move(name)), m_native(std::make_unique<NativeWindow>()) {
  auto* widget = new FormWidget;
  widget->setObjectName(QString::fromStdString(m_name));
  widget->setWindowTitle(Q(caption));
  widget->setFixedSize(TwipsToPixels(clientWidthTwips), TwipsToPixels(clientHeightTwips));
  m_native->widget = widget;
}

Form::~Form() { delete m_native->widget.data(); }

namespace {

// The frame Qt does not count in yet: before a form is first shown Qt knows
// no frame, so the window manager is asked for it, once (nothing without
// one); once it is shown Qt counts the frame itself.
x11::FrameExtents UncountedFrame(NativeWindow& native) {
  if (native.widget->isVisible()) return {};
  if (!native.frameAsked) {
    native.frameAsked = true;
    native.frame = x11::AskFrameExtents(native.widget->winId());
  }
  return native.frame;
}

}  // namespace

double Form::Width() const {
  const x11::FrameExtents frame = UncountedFrame(*m_native);
  return PixelsToTwips(m_native->widget->frameGeometry().width() + frame.left + frame.right);
}

double Form::Height() const {
  const x11::FrameExtents frame = UncountedFrame(*m_native);
  return PixelsToTwips(m_native->widget->frameGeometry().height() + frame.top + frame.bottom);
}

void Form::Move(double leftTwips, double topTwips) {
  // Before it is shown Qt places the client area where it is moved: the
  // outer corner goes where it is asked by the frame's width and caption.
  const x11::FrameExtents frame = UncountedFrame(*m_native);
  m_native->widget->move(TwipsToPixels(leftTwips) + frame.left, TwipsToPixels(topTwips) + frame.top);
}

void Form::SetTabOrder(const std::vector<Control*>& order) {
  for (Control* c : order) Widget(*c)->setFocusPolicy(Qt::StrongFocus);
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(Widget(*order[i - 1]), Widget(*order[i]));
  static_cast<FormWidget*>(m_native->widget.data())->firstFocus = order.empty() ? nullptr : Widget(*order.front());
}

void Form::Show() { m_native->widget->show(); }

// ---- The application ------------------------------------------------------------

struct Application::State {
  State(int& argc, char** argv) : app(argc, argv) {}
  QApplication app;
};

namespace {

// The program's icon, where the executable carries one (as Windows reads
// resource 1): every size under :/icon/. Window managers read it from the
// window (_NET_WM_ICON), whatever the installed icon theme holds.
void SetWindowIconFromResources() {
  QIcon icon;
  for (const QFileInfo& png : QDir(QStringLiteral(":/icon")).entryInfoList({QStringLiteral("*.png")}, QDir::Files))
    icon.addFile(png.filePath());
  if (!icon.isNull()) QApplication::setWindowIcon(icon);
}

}  // namespace

Application::Application(int& argc, char** argv) : m_state(std::make_unique<State>(argc, argv)) {
  QApplication::setApplicationName(QString::fromLatin1(App::kTitle));
  InitializeUi(m_state->app);
  SetWindowIconFromResources();
}

Application::~Application() = default;

int Application::Run() { return QApplication::exec(); }

void DoEvents() { QCoreApplication::processEvents(); }

void MsgBox(const Form* owner, const std::string& prompt, MsgBoxStyle style) {
  const QMessageBox::Icon icon = style == kInformation ? QMessageBox::Information : QMessageBox::Warning;
  QMessageBox box(icon, Q(App::Title()), Q(prompt), QMessageBox::Ok, owner ? Widget(*owner) : nullptr);
  // Plain text: a path or a search text holding "<" must not turn into markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

namespace App {

std::string Title() { return kTitle; }

std::string Path() { return S(QCoreApplication::applicationDirPath()); }

bool PrevInstance() {
  // Asked once: the answer, and the lock, last as long as the process.
  static const bool another = platform::AnotherInstanceHoldsLock();
  return another;
}

}  // namespace App

double ScreenWidthTwips() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? PixelsToTwips(screen->geometry().width()) : 0.0;
}

double ScreenHeightTwips() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? PixelsToTwips(screen->geometry().height()) : 0.0;
}

WaitCursor::WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitCursor::~WaitCursor() { QApplication::restoreOverrideCursor(); }

// ---- The file chooser ------------------------------------------------------------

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

// Qt's dialog opens at a width that cuts its size, type and date columns
// ("11.…MiB"). Those columns keep their contents' width, the names take the
// rest, and the dialog opens wide enough for the widest such texts beside
// names of forty average characters.
void ShowColumnsWhole(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (!view) return;
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);

  // The widest texts of each column as the file model words them.
  const QLocale locale = QLocale::system();
  const QString widest[] = {
      locale.formattedDataSize(1023 * (qint64{1} << 30) + 1000 * (qint64{1} << 20)),
      QAbstractFileIconProvider().type(QFileInfo(QStringLiteral("sample.xlsx"))),
      locale.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat),
  };
  const QFontMetrics metrics = view->fontMetrics();
  const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
  int columns = 40 * metrics.averageCharWidth() + view->iconSize().width() + margins;
  for (int c = 1; c < header->count() && c <= 3; ++c)
    columns += std::max(header->sectionSizeHint(c), metrics.horizontalAdvance(widest[c - 1]) + margins);
  const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
  const int besideView = dialog.sizeHint().width() - view->sizeHint().width();
  const int width = besideView + columns + scrollBar + 2 * view->frameWidth();
  if (width > dialog.width()) dialog.resize(width, dialog.height());
}

}  // namespace

std::string ChooseExistingFile(const Form* owner, const std::string& title, const std::string& initialDir,
                               const std::vector<FileFilter>& filters, int selectedFilter) {
  QFileDialog dialog(owner ? Widget(*owner) : nullptr, Q(title), Q(initialDir));
  // Qt's own dialog: the same on every desktop, and drivable in tests.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setWindowModality(Qt::WindowModal);
  ShowColumnsWhole(dialog);

  QStringList names;
  for (const FileFilter& f : filters) names << Q(f.description);
  if (!names.isEmpty()) {
    dialog.setNameFilters(names);
    auto* model = dialog.findChild<QFileSystemModel*>();
    auto apply = [model, names, filters](const QString& chosen) {
      const qsizetype index = names.indexOf(chosen);
      if (model && index >= 0) model->setNameFilters(ModelPatterns(Q(filters[static_cast<std::size_t>(index)].patterns)));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, apply);
    const int index = (selectedFilter >= 0 && selectedFilter < names.size()) ? selectedFilter : 0;
    dialog.selectNameFilter(names[index]);
    apply(names[index]);
  }
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? std::string() : S(chosen.first());
}

}  // namespace quillbrook::forms
