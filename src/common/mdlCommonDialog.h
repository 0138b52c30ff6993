// The open-file dialog, driven by a filter list of zero-separated pairs.
#pragma once

#include <QString>

class QWidget;

namespace quillbrook::mdlCommonDialog {

// Shows a modal chooser for one existing file. Filter holds pairs of a
// description and its patterns, each followed by a zero character; the first
// pair is selected. Returns the chosen file's full path, or only its name when
// WantTitleOnly is non-zero, or "" when nothing was chosen.
QString ShowOpenDialog(QWidget* Owner, int WantTitleOnly, QString Filter, QString InitialDir, QString Title);

// Text up to, not including, its first zero character.
QString TrimAtNull(QString Text);

}  // namespace quillbrook::mdlCommonDialog
