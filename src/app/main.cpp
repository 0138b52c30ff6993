// The window application.
#include "forms/forms.h"
#include "platform/file.h"
#include "platform/process.h"
#include "window/frmMain.h"

int main(int argc, char* argv[]) {
  quillbrook::os::PrepareProcess();  // before the toolkit starts its threads
  quillbrook::forms::Application app(argc, argv);
  quillbrook::frmMain form;
  if (!form.Form_Load()) return 0;  // another instance runs: end silently
  form.Show();
  return app.Run();
}
