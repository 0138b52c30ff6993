// The main window: four commands over the mapped-file engine, each reporting
// its outcome in one message box. Written once against the forms run time.
#pragma once

#include <string>

#include "common/mdlCommon.h"
#include "forms/forms.h"
#include "window/messages.h"

namespace quillbrook {

class frmMain : public forms::Form {
 public:
  frmMain();

  // Start-up: false when another instance runs and this one must end at
  // once, without showing anything; otherwise places the window.
  bool Form_Load();
  using forms::Form::Show;

 private:
  void cmdGetFile_Click();
  void cmdPractice_Click();
  void cmdGetCount_Click();
  void cmsReplace_Click();
  void cmdExecute_Click();
  void ReplaceAndReport(std::string SourcePath, std::string OutputPath, std::string SearchText,
                        std::string ReplaceText);
  std::string PracticeFilePath() const;
  bool WritePracticeFile(std::string Text);
  std::string TestFilePath() const;
  bool EnsureTestFile();
  // Finds this click's sample files; false, after a message naming it, when
  // a folder or file there may not be used.
  bool FindSampleFiles();

  void PlaceControls();
  void ConnectEvents();
  void Show(const messages::Message& message);

  // In the order they are made, which is also their order on the form.
  forms::Label lblSearch{*this, "lblSearch", "検索文字列："};
  forms::TextBox txtSearch{*this, "txtSearch", "ab"};
  forms::Label lblReplace{*this, "lblReplace", "置換文字列："};
  forms::TextBox txtReplace{*this, "txtReplace", "XYZ"};
  forms::CommandButton cmdGetCount{*this, "cmdGetCount", "文字列検出数確認"};
  forms::CommandButton cmsReplace{*this, "cmsReplace", "文字列置換＆出力"};
  forms::Line Line1{*this, "Line1"};
  forms::CommandButton cmdPractice{*this, "cmdPractice", "練  習"};
  forms::Line Line2{*this, "Line2"};
  forms::TextBox txtTargetFile{*this, "txtTargetFile", ""};
  forms::CommandButton cmdGetFile{*this, "cmdGetFile", "..."};
  forms::CommandButton cmdExecute{*this, "cmdExecute", "実戦、 …もとい実践"};

  mdlCommon::SampleFiles m_sampleFiles;
};

}  // namespace quillbrook
