// The forms run time on Win32: the platform's own BUTTON, EDIT and STATIC
// controls in a plain top-level window, with the dialog manager's keyboard
// handling (IsDialogMessageW) for Tab and Shift+Tab. The program is aware of
// each screen's dpi (its manifest says so): twips and points become pixels
// at the window's own dpi, and the window is laid out again when it moves to
// a screen of another dpi.
#include "forms/forms_win32.h"

#include <commctrl.h>
#include <commdlg.h>
#include <oleacc.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace quillbrook::forms {

namespace {

constexpr wchar_t kFormClass[] = L"QuillbrookForm";
// Control identifiers start above IDOK and IDCANCEL, which the dialog manager
// sends for Enter and Escape.
constexpr int kFirstControlId = 100;

NativeWindow* NativeOf(HWND hwnd) { return reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

std::wstring WindowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The font every control without a font of its own uses: the one Windows
// uses for message boxes, at the given dpi. One per dpi, kept for the life of
// the process as a stock font is.
HFONT DefaultFont(int dpi) {
  static std::map<int, HFONT> fonts;
  auto [entry, added] = fonts.try_emplace(dpi, nullptr);
  if (added) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    entry->second = SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                               static_cast<UINT>(dpi))
                        ? CreateFontIndirectW(&metrics.lfMessageFont)
                        : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  return entry->second;
}

// The dpi a window is shown at; 96 where Windows cannot tell.
int DpiOf(HWND hwnd) {
  const UINT dpi = GetDpiForWindow(hwnd);
  return dpi != 0 ? static_cast<int>(dpi) : kStandardDpi;
}

// The dpi the layout of a control's form is at.
int LayoutDpi(HWND control) {
  const NativeWindow* form = NativeOf(GetParent(control));
  return form ? form->dpi : kStandardDpi;
}

// A label takes the size of its caption in its font.
void FitToCaption(HWND label) {
  const std::wstring text = WindowText(label);
  HDC dc = GetDC(label);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A control's font at `dpi`: its own, made at that dpi, or the default one.
void ApplyFont(NativeWindow& control, int dpi) {
  HFONT font = DefaultFont(dpi);
  if (control.ownFont) {
    // A negative height is the character height in pixels, as Qt's pixel size.
    const Font& spec = control.fontSpec;
    font = CreateFontW(-PointsToPixels(spec.Size, dpi), 0, 0, 0, spec.Bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       static_cast<DWORD>(spec.Charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, Wide(spec.Name).c_str());
  }
  SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (control.font) DeleteObject(control.font);
  control.font = control.ownFont ? font : nullptr;
  if (control.isLabel) FitToCaption(control.hwnd);
}

// A control's place at `dpi`, once it has one; a label then takes the size of
// its caption where it is.
void ApplyPlace(NativeWindow& control, int dpi) {
  if (!control.placed) return;
  const int* t = control.placeTwips;
  SetWindowPos(control.hwnd, nullptr, TwipsToPixels(t[0], dpi), TwipsToPixels(t[1], dpi), TwipsToPixels(t[2], dpi),
               TwipsToPixels(t[3], dpi), SWP_NOZORDER | SWP_NOACTIVATE);
  if (control.isLabel) FitToCaption(control.hwnd);
}

// A form's outer size for its client size at `dpi`: the frame and caption
// grow with the dpi too.
SIZE OuterSize(HWND form, const NativeWindow& native, int dpi) {
  RECT outer{0, 0, TwipsToPixels(native.clientTwips[0], dpi), TwipsToPixels(native.clientTwips[1], dpi)};
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongW(form, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(form, GWL_EXSTYLE)), static_cast<UINT>(dpi));
  return {outer.right - outer.left, outer.bottom - outer.top};
}

// The whole form laid out at `dpi`: fonts first, as a label's size follows
// its font, then places.
void LayOut(NativeWindow& form, int dpi) {
  form.dpi = dpi;
  for (Control* c : form.form->Controls()) {
    ApplyFont(c->Native(), dpi);
    ApplyPlace(c->Native(), dpi);
  }
}

// A text box that takes one dropped file: its path becomes the text.
LRESULT CALLBACK TextBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_DROPFILES) {
    auto drop = reinterpret_cast<HDROP>(wParam);
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
      std::wstring path(static_cast<std::size_t>(DragQueryFileW(drop, 0, nullptr, 0)) + 1, L'\0');
      path.resize(DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
      if (!path.empty()) SetWindowTextW(hwnd, path.c_str());
    }
    DragFinish(drop);
    return 0;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  NativeWindow* native = NativeOf(hwnd);
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && lParam != 0) {
        NativeWindow* control = NativeOf(reinterpret_cast<HWND>(lParam));
        if (control && control->isButton) {
          auto* button = static_cast<CommandButton*>(control->control);
          if (button->Click) button->Click();
        }
        return 0;
      }
      break;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(DefaultFont(native ? native->dpi : kStandardDpi));
    case WM_GETDPISCALEDSIZE:
      // Before a move to a screen of another dpi: the outer size the layout
      // has there, which Windows then suggests with WM_DPICHANGED.
      if (native && native->form) {
        *reinterpret_cast<SIZE*>(lParam) = OuterSize(hwnd, *native, static_cast<int>(wParam));
        return TRUE;
      }
      break;
    case WM_DPICHANGED:
      // Moved to a screen of another dpi: the layout again at that dpi, the
      // window at the rectangle Windows suggests.
      if (native && native->form) {
        LayOut(*native, HIWORD(wParam));
        const auto* r = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        return 0;
      }
      break;
    case WM_ACTIVATE:
      // As a dialog does: the focus leaves with the form and comes back to
      // the same control, after a message box too.
      if (native) {
        if (LOWORD(wParam) == WA_INACTIVE) {
          HWND focus = GetFocus();
          if (focus && IsChild(hwnd, focus)) native->lastFocus = focus;
        } else if (native->lastFocus && IsWindow(native->lastFocus)) {
          SetFocus(native->lastFocus);
          return 0;
        }
      }
      break;
    case WM_SETFOCUS:
      if (native && native->lastFocus && IsWindow(native->lastFocus)) {
        SetFocus(native->lastFocus);
        return 0;
      }
      break;
    case WM_CLOSE:
      // The user closes the form: the application ends. A form that the
      // program destroys (its object going) ends nothing.
      DestroyWindow(hwnd);
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterFormClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FormProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    // Resource 1 of the executable, where it has one.
    wc.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    wc.hIconSm = wc.hIcon;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

bool IsForm(HWND hwnd) {
  wchar_t name[64] = {};
  return hwnd && GetClassNameW(hwnd, name, 64) > 0 && std::wstring(name) == kFormClass;
}

// One message, as every loop of the run time handles it: Enter presses the
// focused command button (no button is a default one), the dialog manager
// moves the focus on Tab and Shift+Tab, everything else goes to its window.
void Handle(MSG& msg) {
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && (msg.lParam & (1 << 30)) == 0) {
    NativeWindow* control = NativeOf(msg.hwnd);
    if (control && control->isButton && GetParent(msg.hwnd)) {
      SendMessageW(GetParent(msg.hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(msg.hwnd), BN_CLICKED),
                   reinterpret_cast<LPARAM>(msg.hwnd));
      return;
    }
  }
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  if (IsForm(root) && IsDialogMessageW(root, &msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

}  // namespace

// ---- Controls and the form ---------------------------------------------------

Control::Control(Form& form, Kind kind, std::string name, const std::string& text)
    : m_name(std::move(name)), m_native(std::make_unique<NativeWindow>()) {
  const wchar_t* windowClass = L"STATIC";
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD exStyle = 0;
  switch (kind) {
    case Kind::kLabel:
      style |= SS_LEFT | SS_NOPREFIX;
      m_native->isLabel = true;
      break;
    case Kind::kTextBox:
      windowClass = L"EDIT";
      style |= WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case Kind::kCommandButton:
      windowClass = L"BUTTON";
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      m_native->isButton = true;
      break;
    case Kind::kLine:
      style |= SS_ETCHEDHORZ;
      break;
  }
  const int id = kFirstControlId + static_cast<int>(form.m_controls.size());
  HWND hwnd = CreateWindowExW(exStyle, windowClass, Wide(text).c_str(), style, 0, 0, 0, 0, Handle(form),
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  m_native->hwnd = hwnd;
  m_native->control = this;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_native.get()));
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(DefaultFont(LayoutDpi(hwnd))), FALSE);
  if (kind == Kind::kTextBox) SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);  // 0: as long as the system allows
  form.m_controls.push_back(this);
}

Control::~Control() {
  if (m_native->hwnd && IsWindow(m_native->hwnd)) DestroyWindow(m_native->hwnd);
  if (m_native->font) DeleteObject(m_native->font);
}

void Control::Move(int leftTwips, int topTwips, int widthTwips, int heightTwips) {
  m_native->placed = true;
  const int place[4] = {leftTwips, topTwips, widthTwips, heightTwips};
  std::copy(std::begin(place), std::end(place), m_native->placeTwips);
  ApplyPlace(*m_native, LayoutDpi(m_native->hwnd));
}

void Control::SetFont(const Font& font) {
  m_native->ownFont = true;
  m_native->fontSpec = font;
  ApplyFont(*m_native, LayoutDpi(m_native->hwnd));
}

void Control::SetFocus() { ::SetFocus(m_native->hwnd); }

void Control::SetAccessibleName(const std::string& name) {
  // Through the accessibility property service: the name a screen reader
  // reads for the window instead of the one Windows derives.
  // The service's class and the name property by their published GUIDs:
  // taking them from the import libraries would link two copies of some.
  static const CLSID kAccPropServices = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
  static const IID kAccPropServicesInterface = {
      0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
  static const GUID kAccName = {0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
  IAccPropServices* services = nullptr;
  if (FAILED(CoCreateInstance(kAccPropServices, nullptr, CLSCTX_INPROC_SERVER, kAccPropServicesInterface,
                              reinterpret_cast<void**>(&services)))) {
    return;
  }
  services->SetHwndPropStr(m_native->hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kAccName,
                           Wide(name).c_str());
  services->Release();
}

Label::Label(Form& form, std::string name, const std::string& caption)
    : Control(form, Kind::kLabel, std::move(name), caption) {}

void Label::SetBuddy(Control& control) { Native().buddy = &control; }

TextBox::TextBox(Form& form, std::string name, const std::string& text)
    : Control(form, Kind::kTextBox, std::move(name), text) {}

std::string TextBox::Text() const { return Utf8(WindowText(Handle(*this))); }

void TextBox::SetText(const std::string& text) { SetWindowTextW(Handle(*this), Wide(text).c_str()); }

void TextBox::AcceptFileDrops() {
  Native().fileDrops = true;
  DragAcceptFiles(Handle(*this), TRUE);
  SetWindowSubclass(Handle(*this), TextBoxProc, 1, 0);
}

CommandButton::CommandButton(Form& form, std::string name, const std::string& caption)
    : Control(form, Kind::kCommandButton, std::move(name), caption) {}

Line::Line(Form& form, std::string name) : Control(form, Kind::kLine, std::move(name), {}) {}

Form::Form(std::string name, const std::string& caption, int clientWidthTwips, int clientHeightTwips)
    : m_name(std::move(name)), m_native(std::make_unique<NativeWindow>()) {
  RegisterFormClass();
  // Fixed size, a minimize button and no maximize button.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  HWND hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, Wide(caption).c_str(), style, CW_USEDEFAULT,
                              CW_USEDEFAULT, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  m_native->hwnd = hwnd;
  m_native->form = this;
  m_native->clientTwips[0] = clientWidthTwips;
  m_native->clientTwips[1] = clientHeightTwips;
  // The screen the window is made on sets the dpi; the outer size follows
  // from the client size at it, and Windows knows it before the form is
  // shown.
  m_native->dpi = DpiOf(hwnd);
  const SIZE outer = OuterSize(hwnd, *m_native, m_native->dpi);
  SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_native.get()));
}

Form::~Form() {
  if (m_native->hwnd && IsWindow(m_native->hwnd)) {
    SetWindowLongPtrW(m_native->hwnd, GWLP_USERDATA, 0);
    DestroyWindow(m_native->hwnd);
  }
}

double Form::Width() const {
  RECT r{};
  GetWindowRect(m_native->hwnd, &r);
  return PixelsToTwips(r.right - r.left, m_native->dpi);
}

double Form::Height() const {
  RECT r{};
  GetWindowRect(m_native->hwnd, &r);
  return PixelsToTwips(r.bottom - r.top, m_native->dpi);
}

void Form::Move(double leftTwips, double topTwips) {
  SetWindowPos(m_native->hwnd, nullptr, TwipsToPixels(leftTwips, m_native->dpi),
               TwipsToPixels(topTwips, m_native->dpi), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::SetTabOrder(const std::vector<Control*>& order) {
  // The dialog manager tabs in the order of the windows: put the controls in
  // the tab order, each label just before the control it names, so that a
  // screen reader still finds a text box's name; the rest go after them.
  std::vector<HWND> windows;
  for (Control* c : order) {
    for (Control* other : m_controls) {
      if (other->Native().buddy == c) windows.push_back(Handle(*other));
    }
    windows.push_back(Handle(*c));
  }
  for (Control* c : m_controls) {
    bool placed = false;
    for (HWND w : windows) placed = placed || w == Handle(*c);
    if (!placed) windows.push_back(Handle(*c));
  }
  HWND after = HWND_TOP;
  for (HWND w : windows) {
    SetWindowPos(w, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = w;
  }
  for (Control* c : m_controls) {
    const bool tabStop = std::find(order.begin(), order.end(), c) != order.end();
    LONG style = GetWindowLongW(Handle(*c), GWL_STYLE);
    style = tabStop ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP);
    SetWindowLongW(Handle(*c), GWL_STYLE, style);
  }
  m_native->firstFocus = order.empty() ? nullptr : Handle(*order.front());
}

void Form::Show() {
  ShowWindow(m_native->hwnd, SW_SHOW);
  UpdateWindow(m_native->hwnd);
  SetForegroundWindow(m_native->hwnd);
  if (!m_native->shown) {
    m_native->shown = true;
    m_native->lastFocus = m_native->firstFocus;
    if (m_native->firstFocus) ::SetFocus(m_native->firstFocus);
  }
}

// ---- The application ------------------------------------------------------------

struct Application::State {};

Application::Application(int&, char**) : m_state(std::make_unique<State>()) {
  // The file chooser and the accessibility services are COM objects.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

Application::~Application() = default;

int Application::Run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) Handle(msg);
  return static_cast<int>(msg.wParam);
}

void DoEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
      return;
    }
    Handle(msg);
  }
}

void MsgBox(const Form* owner, const std::string& prompt, MsgBoxStyle style) {
  // Without an owner the box is still modal to the window in use.
  HWND parent = owner ? Handle(*owner) : GetActiveWindow();
  const UINT icon = style == kInformation ? MB_ICONINFORMATION : MB_ICONEXCLAMATION;
  MessageBoxW(parent, Wide(prompt).c_str(), Wide(App::Title()).c_str(), MB_OK | icon);
}

namespace App {

std::string Title() { return kTitle; }

std::string Path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  return Utf8(separator == std::wstring::npos ? path : path.substr(0, separator));
}

namespace {

// This user's security identifier as text ("S-1-5-21-..."), "" when the
// process token cannot tell it.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring text;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  wchar_t* sid = nullptr;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

}  // namespace

bool PrevInstance() {
  // A named mutex in this session's namespace, named for this user so that
  // no other user's process shares it, held for the life of the process:
  // Windows releases it however the process ends.
  static const bool another = [] {
    const std::wstring name = L"Local\\Quillbrook.SingleInstance." + UserSid();
    CreateMutexW(nullptr, FALSE, name.c_str());
    return GetLastError() == ERROR_ALREADY_EXISTS;
  }();
  return another;
}

}  // namespace App

// The primary screen at the system's dpi, the one a window made without a
// place starts on.
double ScreenWidthTwips() {
  return PixelsToTwips(GetSystemMetrics(SM_CXSCREEN), static_cast<int>(GetDpiForSystem()));
}
double ScreenHeightTwips() {
  return PixelsToTwips(GetSystemMetrics(SM_CYSCREEN), static_cast<int>(GetDpiForSystem()));
}

// The wait cursor stays while no message is handled, which is the case during
// the engine calls it surrounds.
WaitCursor::WaitCursor() { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }
WaitCursor::~WaitCursor() { SetCursor(LoadCursorW(nullptr, IDC_ARROW)); }

// ---- The file chooser ------------------------------------------------------------

std::string ChooseExistingFile(const Form* owner, const std::string& title, const std::string& initialDir,
                               const std::vector<FileFilter>& filters, int selectedFilter) {
  std::wstring filter;
  for (const FileFilter& f : filters) {
    filter += Wide(f.description);
    filter += L'\0';
    filter += Wide(f.patterns);
    filter += L'\0';
  }
  filter += L'\0';
  const std::wstring wideTitle = Wide(title);
  const std::wstring folder = Wide(initialDir);
  std::wstring file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner ? Handle(*owner) : GetActiveWindow();
  ofn.lpstrFilter = filters.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = (selectedFilter >= 0 && selectedFilter < static_cast<int>(filters.size()))
                         ? static_cast<DWORD>(selectedFilter + 1)
                         : 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = wideTitle.c_str();
  // OFN_NOCHANGEDIR: the sample files are found by the executable's folder,
  // never by the current one, but nothing else should move either.
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!GetOpenFileNameW(&ofn)) return {};
  file.resize(wcsnlen(file.c_str(), file.size()));
  return Utf8(file);
}

}  // namespace quillbrook::forms
