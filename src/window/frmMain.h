// The main window: four commands over the mapped-file engine, each reporting
// its outcome in one message box.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "forms/forms.h"
#include "window/messages.h"

namespace quillbrook {

class frmMain : public QWidget {
  Q_OBJECT
 public:
  explicit frmMain(QWidget* parent = nullptr);

  // Start-up: false when another instance runs and this one must end at
  // once, without showing anything; otherwise places the window.
  bool Form_Load();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void cmdGetFile_Click();
  void cmdPractice_Click();
  void cmdGetCount_Click();
  void cmsReplace_Click();
  void cmdExecute_Click();
  void ReplaceAndReport(QString SourcePath, QString OutputPath, QString SearchText, QString ReplaceText);
  QString PracticeFilePath() const;
  bool WritePracticeFile(QString Text);
  QString TestFilePath() const;
  bool EnsureTestFile();

  void CreateControls();
  void ConnectEvents();
  void Show(const messages::Message& message);

  QLabel* lblSearch = nullptr;
  forms::TextBox* txtSearch = nullptr;
  QLabel* lblReplace = nullptr;
  forms::TextBox* txtReplace = nullptr;
  forms::CommandButton* cmdGetCount = nullptr;
  forms::CommandButton* cmsReplace = nullptr;
  QFrame* Line1 = nullptr;
  forms::CommandButton* cmdPractice = nullptr;
  QFrame* Line2 = nullptr;
  forms::TextBox* txtTargetFile = nullptr;
  forms::CommandButton* cmdGetFile = nullptr;
  forms::CommandButton* cmdExecute = nullptr;
  bool m_focusPlaced = false;
};

}  // namespace quillbrook
