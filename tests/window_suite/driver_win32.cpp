// The window driver on Win32 (under Wine in CI): controls found by their
// window handles, keys posted to the focused control and handled by the run
// time's own message handling, and modal boxes found from a thread timer
// that runs inside their modal loops: the active #32770 window of this
// thread is read (title, static text, icon) and closed with OK.
#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <shlobj.h>

#include <cstring>

#include <gtest/gtest.h>

#include <stdexcept>

#include "forms/forms_win32.h"
#include "window_suite/driver.h"

namespace quillbrook::testing {
namespace {

using forms::Utf8;
using forms::Wide;

std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

Rect ToRect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// Every visible #32770 window of this thread: message boxes and the chooser.
std::vector<HWND> ModalWindows() {
  std::vector<HWND> found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM out) -> BOOL {
        if (IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770") reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

BoxIcon IconOfBox(HWND box) {
  BoxIcon icon = BoxIcon::kNone;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) != L"Static" || (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
    const auto shown = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    if (shown == LoadIconW(nullptr, IDI_WARNING)) {
      icon = BoxIcon::kWarning;
    } else if (shown == LoadIconW(nullptr, IDI_INFORMATION)) {
      icon = BoxIcon::kInformation;
    } else if (shown) {
      icon = BoxIcon::kOther;
    }
  }
  return icon;
}

// The box's message: the static text that is not its icon.
std::string TextOfBox(HWND box) {
  HWND text = GetDlgItem(box, 0xFFFF);
  return text ? Utf8(TextOf(text)) : std::string();
}

bool IsChooser(HWND dialog) { return GetDlgItem(dialog, 0x470) != nullptr; }  // the file type list

// The watch over one click: a thread timer, which the modal loops of the
// boxes dispatch, polls for them.
struct Watch {
  std::vector<ShownBox> boxes;
  const ChooserAnswer* chooser = nullptr;
  int* choosers = nullptr;
  HWND handled = nullptr;  // closed, waiting to go
  DWORD started = GetTickCount();
  bool timedOut = false;

  void Poll() {
    if (handled && IsWindow(handled) && IsWindowVisible(handled)) {
      if (GetTickCount() - started > 5000) Fail(handled);
      return;
    }
    handled = nullptr;
    const std::vector<HWND> windows = ModalWindows();
    if (windows.empty()) return;
    HWND modal = windows.front();
    if (IsChooser(modal)) {
      // The chooser is visible before it is ready; its caption comes last.
      if (GetWindowTextLengthW(modal) == 0) {
        if (GetTickCount() - started > 5000) Fail(modal);
        return;
      }
      AnswerChooser(modal);
    } else {
      boxes.push_back({TextOfBox(modal), Utf8(TextOf(modal)), IconOfBox(modal)});
      HWND ok = GetDlgItem(modal, IDOK);
      if (!ok) {
        ADD_FAILURE() << "message box without an OK button";
        PostMessageW(modal, WM_COMMAND, IDCANCEL, 0);
      } else {
        PostMessageW(modal, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
      }
    }
    handled = modal;
    started = GetTickCount();
  }

  void AnswerChooser(HWND dialog) {
    if (!chooser || !*chooser) {
      ADD_FAILURE() << "unexpected file chooser";
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    ++*choosers;
    SeenChooser seen{Utf8(TextOf(dialog)), {}, -1};
    HWND types = GetDlgItem(dialog, 0x470);
    const int count = static_cast<int>(SendMessageW(types, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      std::wstring item(static_cast<std::size_t>(SendMessageW(types, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
      item.resize(static_cast<std::size_t>(SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
      seen.filters.push_back(Utf8(item));
    }
    seen.selectedFilter = static_cast<int>(SendMessageW(types, CB_GETCURSEL, 0, 0));
    const std::string answer = (*chooser)(seen);
    if (answer.empty()) {
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      return;
    }
    // The file name box: the edit inside the extended combo box (cmb13) of
    // the explorer-style dialog, or an edit (edt1) in older ones.
    HWND name = GetDlgItem(dialog, 0x480);
    if (HWND combo = GetDlgItem(dialog, 0x47C)) name = reinterpret_cast<HWND>(SendMessageW(combo, CBEM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(name, nullptr);
    // Typed as a Windows user types it, with backslashes.
    std::wstring typed = Wide(answer);
    for (wchar_t& c : typed) {
      if (c == L'/') c = L'\\';
    }
    SetWindowTextW(name, typed.c_str());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  }

  void Fail(HWND modal) {
    if (!timedOut) ADD_FAILURE() << "a modal window stayed open past the deadline";
    timedOut = true;
    PostMessageW(modal, WM_COMMAND, IDCANCEL, 0);
    PostMessageW(modal, WM_CLOSE, 0, 0);
  }
};

Watch* g_watch = nullptr;

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (g_watch) g_watch->Poll();
}

// Runs `action` with the watch armed; returns what it saw.
std::vector<ShownBox> Watched(const std::function<void()>& action, const ChooserAnswer* chooser, int* choosers) {
  Watch watch;
  watch.chooser = chooser;
  watch.choosers = choosers;
  g_watch = &watch;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, OnTimer);
  action();
  // A box closed by the last poll may still be on its way out.
  forms::DoEvents();
  KillTimer(nullptr, timer);
  g_watch = nullptr;
  return watch.boxes;
}

}  // namespace

struct WindowDriver::State {
  HWND window = nullptr;
  const forms::Form* form = nullptr;
  HWND Find(const std::string& name) const {
    for (const forms::Control* c : form->Controls()) {
      if (c->Name() == name) return forms::Handle(*c);
    }
    throw std::runtime_error("no control " + name);
  }
  std::string NameOf(HWND hwnd) const {
    for (const forms::Control* c : form->Controls()) {
      if (forms::Handle(*c) == hwnd) return c->Name();
    }
    return {};
  }
};

const char* WindowDriver::Toolkit() { return "Win32"; }

WindowDriver::WindowDriver(forms::Form& form) : m_form(form), m_state(std::make_unique<State>()) {
  m_state->window = forms::Handle(form);
  m_state->form = &form;
  m_form.Show();
  forms::DoEvents();
  EXPECT_EQ(GetActiveWindow(), m_state->window);
}

WindowDriver::~WindowDriver() = default;

std::string WindowDriver::Title() const { return Utf8(TextOf(m_state->window)); }

Rect WindowDriver::ClientSize() const {
  RECT r{};
  GetClientRect(m_state->window, &r);
  return ToRect(r);
}

Rect WindowDriver::Frame() const {
  RECT r{};
  GetWindowRect(m_state->window, &r);
  return ToRect(r);
}

Rect WindowDriver::Screen() const { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

int WindowDriver::Dpi() const { return static_cast<int>(GetDpiForWindow(m_state->window)); }

bool WindowDriver::HasMaximizeButton() const { return GetWindowLongW(m_state->window, GWL_STYLE) & WS_MAXIMIZEBOX; }
bool WindowDriver::HasMinimizeButton() const { return GetWindowLongW(m_state->window, GWL_STYLE) & WS_MINIMIZEBOX; }
bool WindowDriver::IsResizable() const { return GetWindowLongW(m_state->window, GWL_STYLE) & WS_THICKFRAME; }

Rect WindowDriver::Geometry(const std::string& control) const {
  HWND hwnd = m_state->Find(control);
  RECT r{};
  GetWindowRect(hwnd, &r);
  MapWindowPoints(nullptr, m_state->window, reinterpret_cast<POINT*>(&r), 2);
  return ToRect(r);
}

std::string WindowDriver::Text(const std::string& control) const { return Utf8(TextOf(m_state->Find(control))); }

SeenFont WindowDriver::Font(const std::string& control) const {
  const auto font = reinterpret_cast<HFONT>(SendMessageW(m_state->Find(control), WM_GETFONT, 0, 0));
  LOGFONTW lf{};
  if (!font || !GetObjectW(font, sizeof lf, &lf)) return {};
  return {Utf8(lf.lfFaceName), static_cast<int>(std::abs(lf.lfHeight)), lf.lfWeight >= FW_BOLD};
}

bool WindowDriver::HasDefaultFont(const std::string& control) const {
  return SendMessageW(m_state->Find(control), WM_GETFONT, 0, 0) == SendMessageW(m_state->window, WM_GETFONT, 0, 0);
}

// Measured apart from the run time's own sizing: a font made afresh from the
// control's font's description, on a memory DC, laid out as a STATIC control
// lays out its caption (DrawTextW), on one line.
Rect WindowDriver::CaptionExtent(const std::string& control) const {
  HWND hwnd = m_state->Find(control);
  const std::wstring text = TextOf(hwnd);
  LOGFONTW description{};
  if (!GetObjectW(reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)), sizeof description, &description)) {
    return {};
  }
  HFONT font = CreateFontIndirectW(&description);
  HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  RECT extent{};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS | DT_LEFT);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return {0, 0, extent.right - extent.left, extent.bottom - extent.top};
}

bool WindowDriver::IsDefaultButton(const std::string& control) const {
  HWND hwnd = m_state->Find(control);
  return ClassOf(hwnd) == L"Button" && (GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

bool WindowDriver::IsHorizontalLine(const std::string& control) const {
  HWND hwnd = m_state->Find(control);
  return ClassOf(hwnd) == L"Static" && (GetWindowLongW(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ETCHEDHORZ;
}

bool WindowDriver::TakesFocus(const std::string& control) const {
  return GetWindowLongW(m_state->Find(control), GWL_STYLE) & WS_TABSTOP;
}

std::string WindowDriver::AccessibleName(const std::string& control) const {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(m_state->Find(control), static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&accessible)))) {
    return {};
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  std::string result;
  if (SUCCEEDED(accessible->get_accName(self, &name)) && name) result = Utf8(std::wstring(name, SysStringLen(name)));
  SysFreeString(name);
  accessible->Release();
  return result;
}

bool WindowDriver::ReadsSetAccessibleNames() {
  // Wine's ntdll exports its version; Windows' does not.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}

std::string WindowDriver::Focused() const { return m_state->NameOf(GetFocus()); }

void WindowDriver::Focus(const std::string& control) { SetFocus(m_state->Find(control)); }

std::vector<ShownBox> WindowDriver::Press(Key key) {
  HWND target = GetFocus();
  const bool shift = key == Key::kShiftTab;
  UINT vk = VK_TAB;
  if (key == Key::kReturn) vk = VK_RETURN;
  if (key == Key::kSpace) vk = VK_SPACE;
  // The dialog manager reads Shift from the thread's keyboard state.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  if (shift) {
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
  }
  auto boxes = Watched(
      [&] {
        const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
        PostMessageW(target, WM_KEYDOWN, vk, scan | 1);
        if (vk == VK_SPACE) PostMessageW(target, WM_CHAR, L' ', scan | 1);
        PostMessageW(target, WM_KEYUP, vk, scan | 1 | (1u << 30) | (1u << 31));
        forms::DoEvents();
      },
      nullptr, nullptr);
  if (shift) {
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
  }
  return boxes;
}

void WindowDriver::SetText(const std::string& control, const std::string& text) {
  SetWindowTextW(m_state->Find(control), Wide(text).c_str());
}

void WindowDriver::DropFiles(const std::string& control, const std::vector<std::string>& paths) {
  // What the shell hands a window that accepts files: a DROPFILES block with
  // the wide paths after it, each ended by a zero, and one zero more.
  std::wstring list;
  for (const std::string& p : paths) {
    std::wstring wide = Wide(p);
    for (wchar_t& c : wide) {
      if (c == L'/') c = L'\\';
    }
    list += wide;
    list += L'\0';
  }
  list += L'\0';
  if (paths.empty()) list += L'\0';
  const std::size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GHND, bytes);
  ASSERT_NE(block, nullptr);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
  GlobalUnlock(block);
  HWND target = m_state->Find(control);
  // Only a window that asked for files gets them.
  if (GetWindowLongW(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) {
    SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);  // the receiver frees it
  } else {
    GlobalFree(block);
  }
}

std::vector<ShownBox> WindowDriver::Click(const std::string& control, const ChooserAnswer& chooser) {
  HWND button = m_state->Find(control);
  return Watched([&] { SendMessageW(button, BM_CLICK, 0, 0); }, &chooser, &m_choosers);
}

}  // namespace quillbrook::testing

int main(int argc, char* argv[]) {
  // As quillbrook.exe's manifest declares it: aware of each screen's dpi, so
  // that Windows shows the test's window at its real dpi instead of
  // stretching a 96 dpi one. (Wine treats every program so already.)
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  quillbrook::forms::Application app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
