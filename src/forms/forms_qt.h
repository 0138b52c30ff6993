// The Qt widget behind a form or a control: for the Qt implementation of the
// forms run time and for tests that read what Qt shows.
#pragma once

#include <QPointer>
#include <QWidget>

#include "forms/forms.h"
#include "forms/forms_x11.h"

namespace quillbrook::forms {

struct NativeWindow {
  QPointer<QWidget> widget;
  // A form's window manager frame, asked once before it is first shown.
  bool frameAsked = false;
  x11::FrameExtents frame;
};

inline QWidget* Widget(const Form& form) { return form.Native().widget; }
inline QWidget* Widget(const Control& control) { return control.Native().widget; }

}  // namespace quillbrook::forms
