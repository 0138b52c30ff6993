// The window application.
#include <QApplication>

#include "platform/file.h"
#include "platform/process.h"
#include "forms/forms.h"
#include "window/frmMain.h"

int main(int argc, char* argv[]) {
  quillbrook::os::PrepareProcess();  // before Qt starts its threads
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(quillbrook::forms::App::kTitle));
  quillbrook::forms::InitializeUi(app);

  quillbrook::frmMain form;
  if (!form.Form_Load()) return 0;  // another instance runs: end silently
  form.show();
  return QApplication::exec();
}
