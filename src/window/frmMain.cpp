#include "window/frmMain.h"

#include <QFile>

#include <array>
#include <string>

#include "common/mdlCommon.h"
#include "common/mdlCommonDialog.h"
#include "engine/ClsMemFile.h"
#include "window/messages.h"

namespace quillbrook {
namespace {

constexpr int kClientWidthTwips = 5280;
constexpr int kClientHeightTwips = 4575;
const char* const kGothic = "ＭＳ Ｐゴシック";

// Texts cross into the engine as UTF-8, paths in the file system's encoding.
std::string Utf8(const QString& text) { return text.toStdString(); }
std::string FileName(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Where a control sits (twips, inside the client area) and its font. A size
// of 0 keeps the run time's default font.
struct Placement {
  QWidget* control;
  int left, top, width, height;
  double points;
  bool bold;
};

void Place(const Placement& p, const QString& family) {
  p.control->setGeometry(forms::TwipsToPixels(p.left), forms::TwipsToPixels(p.top), forms::TwipsToPixels(p.width),
                         forms::TwipsToPixels(p.height));
  if (p.points > 0) p.control->setFont(forms::MakeFont(family, p.points, p.bold));
}

// A horizontal separator line; the table places it.
QFrame* MakeLine(QWidget* parent, const char* name) {
  auto* line = new QFrame(parent);
  line->setObjectName(QString::fromLatin1(name));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// The fixed content of "Test.txt": eleven lines joined by CR LF.
QString TestText() {
  QStringList lines{QStringLiteral("あいうえおあいうえおあいうえおあいうえお")};
  for (int i = 0; i < 9; ++i) lines << QStringLiteral("abcdefghijklmnopqrstuvwxyz");
  lines << QStringLiteral("ababababababababababababa");
  return lines.join(QStringLiteral("\r\n"));
}

QString Caption() { return QStringLiteral("メモリマップドファイルを嗜んでみる"); }

}  // namespace

frmMain::frmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(Caption());
  setFixedSize(forms::TwipsToPixels(kClientWidthTwips), forms::TwipsToPixels(kClientHeightTwips));
  CreateControls();
  ConnectEvents();
}

void frmMain::CreateControls() {
  const QString gothic = QString::fromUtf8(kGothic);
  auto label = [this](const char* name, const QString& caption) {
    auto* l = new QLabel(caption, this);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  auto textBox = [this](const char* name, const QString& text, const QString& accessibleName) {
    auto* t = new forms::TextBox(text, this);
    t->setObjectName(QString::fromLatin1(name));
    t->setAccessibleName(accessibleName);
    return t;
  };
  auto button = [this](const char* name, const QString& caption) {
    auto* b = new forms::CommandButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };

  lblSearch = label("lblSearch", QStringLiteral("検索文字列："));
  txtSearch = textBox("txtSearch", QStringLiteral("ab"), QStringLiteral("検索文字列"));
  lblReplace = label("lblReplace", QStringLiteral("置換文字列："));
  txtReplace = textBox("txtReplace", QStringLiteral("XYZ"), QStringLiteral("置換文字列"));
  cmdGetCount = button("cmdGetCount", QStringLiteral("文字列検出数確認"));
  cmsReplace = button("cmsReplace", QStringLiteral("文字列置換＆出力"));
  Line1 = MakeLine(this, "Line1");
  cmdPractice = button("cmdPractice", QStringLiteral("練  習"));
  Line2 = MakeLine(this, "Line2");
  txtTargetFile = textBox("txtTargetFile", QString(), QStringLiteral("対象ファイル"));
  cmdGetFile = button("cmdGetFile", QStringLiteral("..."));
  cmdExecute = button("cmdExecute", QStringLiteral("実戦、 …もとい実践"));

  lblSearch->setBuddy(txtSearch);
  lblReplace->setBuddy(txtReplace);
  cmdGetFile->setAccessibleName(QStringLiteral("対象ファイルを選択"));
  txtTargetFile->setAcceptFileDrops(true);

  // The lines run from x = 120 to 5160 at y = 2220 and 3200, one pixel above
  // and below.
  const std::array<Placement, 12> layout{{
      {lblSearch, 120, 165, 1335, 225, 11.25, true},
      {txtSearch, 1440, 120, 1095, 375, 14.25, false},
      {lblReplace, 2760, 165, 1335, 225, 11.25, true},
      {txtReplace, 4080, 120, 1095, 375, 14.25, false},
      {cmdGetCount, 120, 720, 5055, 615, 14.25, true},
      {cmsReplace, 120, 1440, 5055, 615, 15.75, true},
      {Line1, 120, 2205, 5040, 30, 0, false},
      {cmdPractice, 120, 2400, 5055, 615, 15.75, true},
      {Line2, 120, 3185, 5040, 30, 0, false},
      {txtTargetFile, 120, 3360, 4695, 270, 0, false},
      {cmdGetFile, 4890, 3360, 270, 270, 0, false},
      {cmdExecute, 120, 3840, 5055, 615, 15.75, true},
  }};
  for (const Placement& p : layout) Place(p, gothic);
  // Labels are sized to their captions.
  lblSearch->adjustSize();
  lblReplace->adjustSize();

  // Focus order; labels and lines take no focus.
  const std::array<QWidget*, 8> tabOrder{cmdGetCount, cmsReplace, txtSearch,     txtReplace,
                                         cmdPractice, txtTargetFile, cmdGetFile, cmdExecute};
  for (QWidget* w : tabOrder) w->setFocusPolicy(Qt::StrongFocus);
  for (std::size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void frmMain::ConnectEvents() {
  connect(cmdGetFile, &QPushButton::clicked, this, &frmMain::cmdGetFile_Click);
  connect(cmdPractice, &QPushButton::clicked, this, &frmMain::cmdPractice_Click);
  connect(cmdGetCount, &QPushButton::clicked, this, &frmMain::cmdGetCount_Click);
  connect(cmsReplace, &QPushButton::clicked, this, &frmMain::cmsReplace_Click);
  connect(cmdExecute, &QPushButton::clicked, this, &frmMain::cmdExecute_Click);
}

bool frmMain::Form_Load() {
  if (forms::App::PrevInstance()) return false;
  winId();  // the platform window exists from here, so its frame is known where the platform knows it
  // Centred across, a quarter of the free height from the top, computed in
  // twips in single precision; a negative position is used as it is.
  const float width = static_cast<float>(forms::PixelsToTwips(frameGeometry().width()));
  const float height = static_cast<float>(forms::PixelsToTwips(frameGeometry().height()));
  const float left = (static_cast<float>(forms::ScreenWidthTwips()) - width) / 2;
  const float top = (static_cast<float>(forms::ScreenHeightTwips()) - height) / 4;
  move(forms::TwipsToPixels(left), forms::TwipsToPixels(top));
  return true;
}

void frmMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_focusPlaced) {
    m_focusPlaced = true;
    cmdGetCount->setFocus(Qt::OtherFocusReason);
  }
}

void frmMain::Show(const messages::Message& message) {
  forms::MsgBox(this, FromUtf8(message.text),
                message.kind == messages::Kind::kInformation ? forms::vbInformation : forms::vbExclamation);
}

QString frmMain::TestFilePath() const { return mdlCommon::AppFolder() + QStringLiteral("Test.txt"); }

bool frmMain::EnsureTestFile() { return mdlCommon::WriteTextFile(TestFilePath(), TestText(), true); }

void frmMain::cmdGetCount_Click() {
  if (txtSearch->text().isEmpty()) {
    txtSearch->setFocus();
    return;
  }
  if (!EnsureTestFile()) return;
  const QString searchText = txtSearch->text();
  const QString path = TestFilePath();
  ClsMemFile engine;
  std::int64_t result;
  {
    forms::WaitCursor wait;
    result = engine.GetHitCount(FileName(path), Utf8(searchText));
  }
  Show(messages::CountOutcome(Utf8(path), Utf8(searchText), result, engine.LastFailure()));
}

void frmMain::cmdGetFile_Click() {
  const QString filter = QStringLiteral("すべてのファイル (*.*)") + QChar(u'\0') + QStringLiteral("*.*") + QChar(u'\0');
  const QString chosen = mdlCommonDialog::ShowOpenDialog(this, 0, filter, QString(), QStringLiteral("ファイルを開く"));
  if (!chosen.isEmpty()) txtTargetFile->setText(chosen);
}

void frmMain::cmsReplace_Click() {
  if (txtSearch->text().isEmpty()) {
    txtSearch->setFocus();
    return;
  }
  if (!EnsureTestFile()) return;
  ReplaceAndReport(TestFilePath(), mdlCommon::AppFolder() + QStringLiteral("Test.out.txt"), txtSearch->text(),
                   txtReplace->text());
}

void frmMain::cmdExecute_Click() {
  if (txtTargetFile->text().isEmpty()) {
    txtTargetFile->setFocus();
    return;
  }
  if (txtSearch->text().isEmpty()) {
    txtSearch->setFocus();
    return;
  }
  const QString target = txtTargetFile->text();
  ReplaceAndReport(target, target + QStringLiteral(".out"), txtSearch->text(), txtReplace->text());
}

void frmMain::ReplaceAndReport(QString SourcePath, QString OutputPath, QString SearchText, QString ReplaceText) {
  ClsMemFile engine;
  ResultCode result;
  {
    forms::WaitCursor wait;
    result = engine.ReplaceTextInFile(FileName(SourcePath), FileName(OutputPath), Utf8(SearchText),
                                      Utf8(ReplaceText));
  }
  Show(messages::ReplaceOutcome(Utf8(SourcePath), Utf8(OutputPath), Utf8(SearchText), Utf8(ReplaceText), result,
                                engine.LastFailure()));
}

QString frmMain::PracticeFilePath() const { return mdlCommon::AppFolder() + QStringLiteral("Practice.txt"); }

bool frmMain::WritePracticeFile(QString Text) { return mdlCommon::WriteTextFile(PracticeFilePath(), Text, false); }

void frmMain::cmdPractice_Click() {
  const QString practiceText = QString::fromUtf8(messages::kPracticeText.data(),
                                                 static_cast<qsizetype>(messages::kPracticeText.size()));
  if (!WritePracticeFile(practiceText)) return;
  const QString path = PracticeFilePath();
  ClsMemFile engine;
  const ResultCode result = engine.Practice(FileName(path), std::string(messages::kPracticeHead.text));
  QString readBack;
  const bool readBackDone = result == kPracticeDone && mdlCommon::ReadWholeFile(path, readBack) != 0;
  const std::string before = Utf8(practiceText);
  const std::string after = Utf8(readBack);
  const messages::PracticeReadBack report{before, after};
  Show(messages::PracticeOutcome(Utf8(path), result, engine.LastFailure(), readBackDone ? &report : nullptr));
}

}  // namespace quillbrook
