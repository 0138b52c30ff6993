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
  // Kept in twips and points, so that the window can be laid out again at
  // another dpi: a form's client size and the dpi its layout is at; a
  // control's place (once moved) and its own font (once set).
  int dpi = kStandardDpi;
  int clientTwips[2] = {0, 0};
  bool placed = false;
  int placeTwips[4] = {0, 0, 0, 0};
  bool ownFont = false;
  Font fontSpec;
};

inline HWND Handle(const Form& form) { return form.Native().hwnd; }
inline HWND Handle(const Control& control) { return control.Native().hwnd; }

using codepage::Utf8;
using codepage::Wide;

}  // namespace quillbrook::forms
