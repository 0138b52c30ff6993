// The Win32 window behind a form or a control: for the Win32 implementation
// of the forms run time and for tests that read what Windows shows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "codepage/utf16_win32.h"
#include "forms/forms.h"

namespace quillbrook::forms {

struct NativeWindow {
  HWND hwnd = nullptr;
  HFONT font = nullptr;            // owned: the font set on the window, if any
  Control* control = nullptr;      // the control this window is, if it is one
  Form* form = nullptr;            // the form this window is, if it is one
  Control* buddy = nullptr;        // a label: the control it names
  bool isButton = false;
  bool isLabel = false;
  bool fileDrops = false;
  HWND firstFocus = nullptr;       // a form: the focus when first shown
  HWND lastFocus = nullptr;        // a form: the focus to give back on activation
  bool shown = false;
};

inline HWND Handle(const Form& form) { return form.Native().hwnd; }
inline HWND Handle(const Control& control) { return control.Native().hwnd; }

using codepage::Utf8;
using codepage::Wide;

}  // namespace quillbrook::forms
