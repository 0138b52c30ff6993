#include "common/mdlCommonDialog.h"

#include <QFileInfo>

#include "forms/forms.h"

namespace quillbrook::mdlCommonDialog {

QString TrimAtNull(QString Text) {
  const qsizetype zero = Text.indexOf(QChar(u'\0'));
  return zero < 0 ? Text : Text.left(zero);
}

QString ShowOpenDialog(QWidget* Owner, int WantTitleOnly, QString Filter, QString InitialDir, QString Title) {
  QList<forms::FileFilter> filters;
  const QStringList parts = Filter.split(QChar(u'\0'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;  // the empty pair that ends the list
    filters.append({parts[i], parts[i + 1]});
  }
  const QString chosen = TrimAtNull(forms::ChooseExistingFile(Owner, Title, InitialDir, filters, 0));
  if (chosen.isEmpty() || WantTitleOnly == 0) return chosen;
  return QFileInfo(chosen).fileName();
}

}  // namespace quillbrook::mdlCommonDialog
