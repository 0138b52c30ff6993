/*
 * The program's main window: it builds the search, replace and file-chooser controls, gives them
 * fonts and places in twips, and routes each button's click to a handler. A handler first checks
 * the text boxes it needs, finds the sample files and writes the file it works on, then runs one
 * ClsMemFile call under a wait cursor and shows the outcome in a message box. Form_Load returns
 * false when another instance is running; otherwise it moves the form to its start-up place.
 */
#include "window/frmMain.h"

#include <array>
#include <string>

#include "common/mdlCommon.h"
#include "common/mdlCommonDialog.h"
#include "engine/ClsMemFile.h"
#include "window/messages.h"

namespace quillbrook {
namespace {

// At 96 dpi the client area is 5280 / 15 = 352 by 4575 / 15 = 305 pixels.
constexpr int kClientWidthTwips = 5280;
constexpr int kClientHeightTwips = 4575;
const char* const kGothic = "ＭＳ Ｐゴシック";

// Where a control sits (twips, inside the client area) and its font. A size
// of 0 keeps the run time's default font.
struct Placement {
  forms::Control* control;
  int left, top, width, height;
  double points;
  // Ignored when points is 0, as no font is set then.
  bool bold;
};

// The fixed content of "Test.txt": eleven lines joined by CR LF.
std::string TestText() {
  std::string text = "あいうえおあいうえおあいうえおあいうえお";
  for (int i = 0; i < 9; ++i) text += "\r\nabcdefghijklmnopqrstuvwxyz";
  // No CR LF follows the last line: 1 + 9 + 1 lines, 10 separators.
  return text + "\r\nababababababababababababa";
}

const char* const kCaption = "メモリマップドファイルを嗜んでみる";

}  // namespace

frmMain::frmMain() : forms::Form("frmMain", kCaption, kClientWidthTwips, kClientHeightTwips) {
  PlaceControls();
  ConnectEvents();
}

void frmMain::PlaceControls() {
  // Buddies must be set before SetTabOrder, which reads them to put each label just before the
  // text box it names.
  lblSearch.SetBuddy(txtSearch);
  lblReplace.SetBuddy(txtReplace);
  txtSearch.SetAccessibleName("検索文字列");
  txtReplace.SetAccessibleName("置換文字列");
  txtTargetFile.SetAccessibleName("対象ファイル");
  cmdGetFile.SetAccessibleName("対象ファイルを選択");
  txtTargetFile.AcceptFileDrops();

  // The lines run from x = 120 to 5160 at y = 2220 and 3200, one pixel above
  // and below. Labels are sized to their captions.
  const std::array<Placement, 12> layout{{
      {&lblSearch, 120, 165, 1335, 225, 11.25, true},
      {&txtSearch, 1440, 120, 1095, 375, 14.25, false},
      {&lblReplace, 2760, 165, 1335, 225, 11.25, true},
      {&txtReplace, 4080, 120, 1095, 375, 14.25, false},
      {&cmdGetCount, 120, 720, 5055, 615, 14.25, true},
      {&cmsReplace, 120, 1440, 5055, 615, 15.75, true},
      {&Line1, 120, 2205, 5040, 30, 0, false},
      {&cmdPractice, 120, 2400, 5055, 615, 15.75, true},
      {&Line2, 120, 3185, 5040, 30, 0, false},
      {&txtTargetFile, 120, 3360, 4695, 270, 0, false},
      {&cmdGetFile, 4890, 3360, 270, 270, 0, false},
      {&cmdExecute, 120, 3840, 5055, 615, 15.75, true},
  }};
  // Font before place: a label is sized to its caption in its font, so on Win32 its width and
  // height above are replaced and only its position holds.
  for (const Placement& p : layout) {
    if (p.points > 0) p.control->SetFont({kGothic, p.points, p.bold, forms::kShiftJisCharset});
    p.control->Move(p.left, p.top, p.width, p.height);
  }

  // Focus order; labels and lines take no focus.
  SetTabOrder({&cmdGetCount, &cmsReplace, &txtSearch, &txtReplace, &cmdPractice, &txtTargetFile, &cmdGetFile,
               &cmdExecute});
}

void frmMain::ConnectEvents() {
  cmdGetFile.Click = [this] { cmdGetFile_Click(); };
  cmdPractice.Click = [this] { cmdPractice_Click(); };
  cmdGetCount.Click = [this] { cmdGetCount_Click(); };
  cmsReplace.Click = [this] { cmsReplace_Click(); };
  cmdExecute.Click = [this] { cmdExecute_Click(); };
}

bool frmMain::Form_Load() {
  // Another instance already holds the single-instance mutex: the form is not moved.
  if (forms::App::PrevInstance()) return false;
  // Centred across, a quarter of the free height from the top, computed in
  // twips in single precision from the outer size; a negative position is
  // used as it is.
  const float width = static_cast<float>(Width());
  const float height = static_cast<float>(Height());
  const float left = (static_cast<float>(forms::ScreenWidthTwips()) - width) / 2;
  // Example: a 28800 × 16200 twip screen and a 5520 × 5070 outer size give left 11640 and top
  // 2782.5, which Move rounds to 186 pixels at 96 dpi.
  const float top = (static_cast<float>(forms::ScreenHeightTwips()) - height) / 4;
  Move(left, top);
  return true;
}

void frmMain::Show(const messages::Message& message) {
  forms::MsgBox(this, message.text,
                message.kind == messages::Kind::kInformation ? forms::kInformation : forms::kExclamation);
}

bool frmMain::FindSampleFiles() {
  m_sampleFiles = mdlCommon::SampleFilePaths();
  // An empty refused path means every sample path was accepted.
  if (m_sampleFiles.refused.empty()) return true;
  const std::string& refused = m_sampleFiles.refused;
  Show({m_sampleFiles.refusedIsFolder ? messages::ForeignSampleFolder(refused) : messages::UnsafeSampleFile(refused),
        messages::Kind::kWarning, messages::Outcome::kTrouble});
  return false;
}

std::string frmMain::TestFilePath() const { return m_sampleFiles.testFile; }

bool frmMain::EnsureTestFile() { return mdlCommon::WriteTextFile(TestFilePath(), TestText(), true); }

void frmMain::cmdGetCount_Click() {
  // An empty search text only moves the focus back to its box; no message is shown.
  if (txtSearch.Text().empty()) {
    txtSearch.SetFocus();
    return;
  }
  // Short-circuit order: the test file is written only once the sample paths are known.
  if (!FindSampleFiles() || !EnsureTestFile()) return;
  const std::string searchText = txtSearch.Text();
  const std::string path = TestFilePath();
  ClsMemFile engine;
  std::int64_t result;
  {
    forms::WaitCursor wait;
    result = engine.GetHitCount(path, searchText);
  }
  Show(messages::CountOutcome(path, searchText, result, engine.LastFailure()));
}

void frmMain::cmdGetFile_Click() {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; a plain char pointer would stop the string at the first
  // one.
  const std::string filter = "すべてのファイル (*.*)\0*.*\0"s;
  const std::string chosen = mdlCommonDialog::ShowOpenDialog(this, 0, filter, "", "ファイルを開く");
  // A cancelled chooser returns "", which leaves the current text as it is.
  if (!chosen.empty()) txtTargetFile.SetText(chosen);
}

void frmMain::cmsReplace_Click() {
  if (txtSearch.Text().empty()) {
    txtSearch.SetFocus();
    return;
  }
  if (!FindSampleFiles() || !EnsureTestFile()) return;
  ReplaceAndReport(TestFilePath(), m_sampleFiles.testOutput, txtSearch.Text(), txtReplace.Text());
}

void frmMain::cmdExecute_Click() {
  // The target is checked before the search text, so an empty target takes the focus first.
  if (txtTargetFile.Text().empty()) {
    txtTargetFile.SetFocus();
    return;
  }
  if (txtSearch.Text().empty()) {
    txtSearch.SetFocus();
    return;
  }
  const std::string target = txtTargetFile.Text();
  // The output sits beside the source, with ".out" appended: "b.txt" becomes "b.txt.out".
  ReplaceAndReport(target, target + ".out", txtSearch.Text(), txtReplace.Text());
}

void frmMain::ReplaceAndReport(std::string SourcePath, std::string OutputPath, std::string SearchText,
                               std::string ReplaceText) {
  ClsMemFile engine;
  ResultCode result;
  {
    forms::WaitCursor wait;
    result = engine.ReplaceTextInFile(SourcePath, OutputPath, SearchText, ReplaceText);
  }
  Show(messages::ReplaceOutcome(SourcePath, OutputPath, SearchText, ReplaceText, result,
                                engine.LastFailure()));
}

std::string frmMain::PracticeFilePath() const { return m_sampleFiles.practiceFile; }

bool frmMain::WritePracticeFile(std::string Text) { return mdlCommon::WriteTextFile(PracticeFilePath(), Text, false); }

void frmMain::cmdPractice_Click() {
  const std::string practiceText(messages::kPracticeText);
  if (!FindSampleFiles() || !WritePracticeFile(practiceText)) return;
  const std::string path = PracticeFilePath();
  ClsMemFile engine;
  const ResultCode result = engine.Practice(path, std::string(messages::kPracticeHead.text));
  std::string readBack;
  // The file is read back only after kPracticeDone and a nonzero read; otherwise the outcome gets
  // no read-back report.
  const bool readBackDone = result == kPracticeDone && mdlCommon::ReadWholeFile(path, readBack) != 0;
  const messages::PracticeReadBack report{practiceText, readBack};
  Show(messages::PracticeOutcome(path, result, engine.LastFailure(), readBackDone ? &report : nullptr));
}

}  // namespace quillbrook
