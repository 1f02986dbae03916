/*
 * Forms the core of the window layer. Window classes named after this module are registered on
 * first use, together with a hidden window of the user-interface thread; that window owns forms
 * and runs Synchronize jobs. Each TControl owns its children and creates its window lazily, parent
 * first, and is linked to it by a window property. All messages enter through StaticWndProcEntry,
 * which stops exceptions there. Parents reflect commands and notifications to the child they came
 * from, and lay out children from their TPlace in 96-DPI units. TForm adds a modal loop that
 * disables the thread's other windows, keyboard preprocessing, and the choice of owner window.
 */
#include "ui/wnd/uWnd.h"

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <new>

#include "base/uExcept.h"
#include "base/uModule.h"
#include "base/uUnicode.h"

namespace mvn {

namespace {

// A private message sent only to the hidden application window; its lParam is a TSyncJob on the
// sender's stack.
constexpr UINT WM_MVN_SYNC = WM_APP + 0x4D56;

// Indexed by TWndClass; filled by InitWindowClasses and read through WndClassName.
std::wstring GClassNames[3];
std::wstring GAppClassName;
bool GRegistered = false;
// Read by worker threads in Synchronize.
std::atomic<HWND> GAppWnd{nullptr};
std::atomic<DWORD> GUiThread{0};
TGdiObject GMessageFont;
// The next child window ID; CreateHandle wraps it from 0xF000 back to 1000.
UINT GNextId = 1000;
// The host's window that our windows belong to, while one is set; and the
// innermost form in a modal loop, which owns what it opens. Both on the
// user-interface thread only.
HWND GHostWnd = nullptr;
TForm* GModalForm = nullptr;

// Names carry the module handle: two copies of the layer in one process
// (a test program that also loads the DLL) must not share classes.
std::wstring ModuleTag(const wchar_t* APrefix) {
  wchar_t Buf[64];
  swprintf(Buf, 64, L"Morvane.%ls.%p", APrefix, static_cast<void*>(ModuleInstance()));
  return Buf;
}

// The property that links a window to its control. Looked up in every call
// of a window procedure, outside any guard: built into a fixed buffer, so
// that nothing there can throw.
const wchar_t* PropName() noexcept {
  static wchar_t Name[64];
  // The static buffer starts zeroed, so an empty first character means the name has not been built
  // yet.
  if (!Name[0]) swprintf(Name, 64, L"Morvane.Wnd.%p", static_cast<void*>(ModuleInstance()));
  return Name;
}

// Lives on the calling thread's stack for as long as SendMessageW blocks; Error carries any
// exception back to that thread.
struct TSyncJob {
  const std::function<void()>* Proc;
  std::exception_ptr Error;
};

// Runs the job on the user-interface thread. Any exception is stored, not thrown, and the reply 1
// tells Synchronize the job ran.
LRESULT CALLBACK AppWndProc(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  if (AMsg == WM_MVN_SYNC) {
    auto* Job = reinterpret_cast<TSyncJob*>(ALParam);
    try {
      (*Job->Proc)();
    } catch (...) {
      Job->Error = std::current_exception();
    }
    return 1;
  }
  return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
}

// Rectangle of one child in pixels. AClient is the parent's client area,
// AFree what the aligned controls placed so far have left of it.
RECT ChildRect(const TPlace& P, const RECT& AClient, RECT& AFree, int ADpi) {
  auto S = [ADpi](int V) { return DpiScale(V, ADpi); };
  RECT R{};
  // Edge kinds cut a strip from AFree, then shrink AFree by the strip and its outer gap. At 96 DPI
  // with AFree.top 0, an alTop child with Top 4, Height 20 and Bottom 2 gets top 4 and bottom 24,
  // and AFree.top becomes 26.
  switch (P.Align) {
    case alTop:
      R = {AFree.left + S(P.Left), AFree.top + S(P.Top), AFree.right - S(P.Right), AFree.top + S(P.Top) + S(P.Height)};
      AFree.top = R.bottom + S(P.Bottom);
      break;
    case alBottom:
      R = {AFree.left + S(P.Left), AFree.bottom - S(P.Bottom) - S(P.Height), AFree.right - S(P.Right),
           AFree.bottom - S(P.Bottom)};
      AFree.bottom = R.top - S(P.Top);
      break;
    case alLeft:
      R = {AFree.left + S(P.Left), AFree.top + S(P.Top), AFree.left + S(P.Left) + S(P.Width), AFree.bottom - S(P.Bottom)};
      AFree.left = R.right + S(P.Right);
      break;
    case alRight:
      R = {AFree.right - S(P.Right) - S(P.Width), AFree.top + S(P.Top), AFree.right - S(P.Right),
           AFree.bottom - S(P.Bottom)};
      AFree.right = R.left - S(P.Left);
      break;
    // alClient leaves AFree as it is, so a second client-aligned child covers the same area.
    case alClient:
      R = {AFree.left + S(P.Left), AFree.top + S(P.Top), AFree.right - S(P.Right), AFree.bottom - S(P.Bottom)};
      break;
    case alNone: {
      // Anchored on both sides, the control stretches between the two gaps. Anchored only at the
      // high side, it keeps its gap to the far edge and its size. Otherwise it sits at the low gap
      // with its size. All three measure from the full client area.
      auto Axis = [&](bool ALow, bool AHigh, int ALowGap, int AHighGap, int ASize, LONG AFrom, LONG ATo, LONG& A1,
                      LONG& A2) {
        if (ALow && AHigh) {
          A1 = AFrom + S(ALowGap);
          A2 = ATo - S(AHighGap);
        } else if (AHigh) {
          A2 = ATo - S(AHighGap);
          A1 = A2 - S(ASize);
        } else {
          A1 = AFrom + S(ALowGap);
          A2 = A1 + S(ASize);
        }
      };
      Axis(P.Anchors & akLeft, P.Anchors & akRight, P.Left, P.Right, P.Width, AClient.left, AClient.right, R.left,
           R.right);
      Axis(P.Anchors & akTop, P.Anchors & akBottom, P.Top, P.Bottom, P.Height, AClient.top, AClient.bottom, R.top,
           R.bottom);
      break;
    }
  }
  // Gaps larger than the space give a zero width or height, never a negative one.
  if (R.right < R.left) R.right = R.left;
  if (R.bottom < R.top) R.bottom = R.top;
  return R;
}

}  // namespace

// --- Module, DPI ---------------------------------------------------------------

HINSTANCE ModuleInstance() { return ThisModule(); }

// Read once from the screen's vertical pixels per inch and kept for the process; 96 when there is
// no device context or no positive value.
int ScreenDpi() {
  static int GDpi = [] {
    HDC DC = GetDC(nullptr);
    int Dpi = DC ? GetDeviceCaps(DC, LOGPIXELSY) : 96;
    if (DC) ReleaseDC(nullptr, DC);
    return Dpi > 0 ? Dpi : 96;
  }();
  return GDpi;
}

// MulDiv rounds to the nearest pixel: 17 at 144 DPI is 25.5 and gives 26.
int DpiScale(int AValue, int ADpi) { return MulDiv(AValue, ADpi, 96); }

// Built on first use from the system's message font and kept until DoneWindowClasses. If that
// fails, the stock GUI font is returned and the next call tries again.
HFONT MessageFont() {
  if (!GMessageFont.Get()) {
    NONCLIENTMETRICSW Metrics{};
    Metrics.cbSize = sizeof(Metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(Metrics), &Metrics, 0))
      GMessageFont.Reset(CreateFontIndirectW(&Metrics.lfMessageFont));
  }
  return GMessageFont.Get() ? GMessageFont.Font() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

TGdiObject CreatePointFont(const wchar_t* AFace, int APoints, int AWeight) {
  LOGFONTW Font{};
  // A negative height selects by character height: 9 points at 96 DPI give -12.
  Font.lfHeight = -MulDiv(APoints, ScreenDpi(), 72);
  Font.lfWeight = AWeight;
  Font.lfCharSet = DEFAULT_CHARSET;
  Font.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(Font.lfFaceName, AFace, LF_FACESIZE);
  return TGdiObject(CreateFontIndirectW(&Font));
}

// --- Application ---------------------------------------------------------------

TApplication& Application() {
  static TApplication GApp;
  return GApp;
}

// Meant for catch blocks: it describes the exception in flight. Without a hook, the report goes to
// the debugger output.
void TApplication::HandleException(const char* ASenderClass) noexcept {
  try {
    const TCaughtError E = DescribeCurrentException();
    if (OnException) {
      OnException(ASenderClass, E.ClassName, E.Message);
    } else {
      OutputDebugStringW(Utf8ToWide(E.ClassName + ": " + E.Message).c_str());
    }
  } catch (...) {
    // The hook failed in turn: nothing is left that could report it.
  }
}

void TApplication::ProcessMessages() {
  MSG Msg;
  // Handles what is queued without waiting. A WM_QUIT is posted again so that the outer GetMessage
  // loop still ends, and the messages after it stay queued.
  while (PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) {
    if (Msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(Msg.wParam));
      break;
    }
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
  }
}

const wchar_t* WndClassName(TWndClass AClass) { return GClassNames[AClass].c_str(); }

// Runs once until DoneWindowClasses. It records the calling thread as the user-interface thread,
// so its first call must come from that thread; CreateHandle calls it before every window.
void InitWindowClasses() {
  if (GRegistered) return;
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&Icc);

  const HINSTANCE Inst = ModuleInstance();
  GClassNames[wcForm] = ModuleTag(L"Form");
  GClassNames[wcPanel] = ModuleTag(L"Panel");
  GClassNames[wcLabel] = ModuleTag(L"Label");
  GAppClassName = ModuleTag(L"App");
  for (int I = 0; I < 3; ++I) {
    WNDCLASSEXW Cls{};
    Cls.cbSize = sizeof(Cls);
    // Labels repaint whole on any resize; all three classes receive double clicks.
    Cls.style = CS_DBLCLKS | (I == wcLabel ? CS_HREDRAW | CS_VREDRAW : 0);
    // Objects of our classes are linked to their windows in WM_NCCREATE, from the create
    // parameter.
    Cls.lpfnWndProc = &TControl::StaticWndProcEntry;
    Cls.hInstance = Inst;
    Cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Cls.lpszClassName = GClassNames[I].c_str();
    RegisterClassExW(&Cls);
  }
  WNDCLASSEXW App{};
  App.cbSize = sizeof(App);
  App.lpfnWndProc = &AppWndProc;
  App.hInstance = Inst;
  App.lpszClassName = GAppClassName.c_str();
  RegisterClassExW(&App);

  // A hidden window of the user-interface thread: it owns the forms (so they
  // get no task-bar button while having no window of the host's as owner)
  // and serves Synchronize. No title, so a search by title never finds it.
  GAppWnd = CreateWindowExW(0, GAppClassName.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, Inst, nullptr);
  GUiThread = GetCurrentThreadId();
  GRegistered = true;
}

void DoneWindowClasses() {
  if (!GRegistered) return;
  // The exchange clears the handle first, so a later Synchronize from a worker throws instead of
  // sending to a destroyed window.
  if (HWND App = GAppWnd.exchange(nullptr)) DestroyWindow(App);
  GUiThread = 0;
  GMessageFont.Reset();
  const HINSTANCE Inst = ModuleInstance();
  for (auto& Name : GClassNames) UnregisterClassW(Name.c_str(), Inst);
  UnregisterClassW(GAppClassName.c_str(), Inst);
  GRegistered = false;
}

// On the user-interface thread the job runs at once. From another thread SendMessageW blocks until
// that thread has run it, so Job and AProc stay valid. An exception thrown by the job is rethrown
// here.
void Synchronize(const std::function<void()>& AProc) {
  if (GUiThread == GetCurrentThreadId()) {
    AProc();
    return;
  }
  const HWND Target = GAppWnd.load();
  if (!Target) throw Exception("The window layer is not initialised");
  TSyncJob Job{&AProc, nullptr};
  // SendMessageW gives 0 when the message could not be delivered, for instance once the window is
  // gone.
  if (SendMessageW(Target, WM_MVN_SYNC, 0, reinterpret_cast<LPARAM>(&Job)) != 1)
    throw Exception("The user-interface thread did not answer");
  if (Job.Error) std::rethrow_exception(Job.Error);
}

// --- TControl ------------------------------------------------------------------

TControl::TControl(std::string AText, const TPlace& APlace) : Place(APlace), FText(std::move(AText)) {}

// The window goes first; the children's objects, destroyed after this body, then find their
// handles already cleared.
TControl::~TControl() { DestroyHandle(); }

// Climbs to the root of the tree; nullptr when the root is not a form.
TForm* TControl::Form() noexcept {
  TControl* C = this;
  while (C->FParent) C = C->FParent;
  return dynamic_cast<TForm*>(C);
}

// Takes ownership. Under a parent that has a window, the child's window is made and laid out at
// once; otherwise it comes with the parent's.
void TControl::AdoptChild(std::unique_ptr<TControl> AChild) {
  AChild->FParent = this;
  FChildren.push_back(std::move(AChild));
  if (FHandle) {
    FChildren.back()->CreateHandle();
    Realign();
  }
}

void TControl::HandleNeeded() {
  if (!FHandle) CreateHandle();
}

// Creating the parent also creates its children, this one included, which is why FHandle is
// checked again after HandleNeeded.
void TControl::CreateHandle() {
  if (FHandle) return;
  InitWindowClasses();
  HWND ParentWnd = nullptr;
  if (FParent) {
    FParent->HandleNeeded();
    if (FHandle) return;  // the parent created its children, this one among them
    ParentWnd = FParent->FHandle;
  }
  const TCreateParams P = CreateParams();
  DWORD Style = P.Style;
  HMENU Id = nullptr;
  if (FParent) {
    // Child windows are shown at once if visible; top-level ones are shown later by ShowModal.
    Style |= WS_CHILD | WS_CLIPSIBLINGS | (FVisible ? WS_VISIBLE : 0);
    Id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(GNextId));
    GNextId = GNextId >= 0xF000 ? 1000 : GNextId + 1;
  } else {
    ParentWnd = P.Owner;
  }
  if (!FEnabled) Style |= WS_DISABLED;
  // Created with zero size; the parent's Realign or the form's HandleCreated sizes it. For our own
  // classes, this is passed along so that messages sent during creation already reach the object.
  HWND Wnd = CreateWindowExW(P.ExStyle, P.ClassName, Utf8ToWide(PrepareText(FText)).c_str(), Style, 0, 0, 0, 0,
                             ParentWnd, Id, ModuleInstance(), P.OwnClass ? this : nullptr);
  if (!Wnd) throw Exception("Cannot create a window of class " + std::string(ClassName()));
  // System classes never call StaticWndProcEntry, so they are linked here; FromHandle then finds
  // them when their notifications are reflected.
  if (!P.OwnClass) {
    FHandle = Wnd;
    SetPropW(Wnd, PropName(), this);
  }
  // No redraw is asked for, since nothing is shown yet.
  Perform(WM_SETFONT, reinterpret_cast<WPARAM>(FFont ? FFont : MessageFont()), FALSE);
  HandleCreated();
  // The children are made after HandleCreated, then laid out in the final client area.
  for (auto& Child : FChildren) Child->CreateHandle();
  Realign();
}

// Depth first, each object drops its window's property, so the messages that destruction sends
// find no object.
void TControl::ForgetHandles() noexcept {
  for (auto& Child : FChildren) Child->ForgetHandles();
  if (FHandle) RemovePropW(FHandle, PropName());
  FHandle = nullptr;
}

void TControl::DestroyHandle() noexcept {
  if (!FHandle) return;
  HWND Wnd = FHandle;
  // Destroying a window destroys its children; the objects let go of theirs
  // first so that no message reaches a half-destroyed object.
  ForgetHandles();
  DestroyWindow(Wnd);
}

// Gives 0 when there is no window, which callers read as no answer.
LRESULT TControl::Perform(UINT AMsg, WPARAM AWParam, LPARAM ALParam) const {
  return FHandle ? SendMessageW(FHandle, AMsg, AWParam, ALParam) : 0;
}

void TControl::ApplyFont(HFONT AFont) {
  FFont = AFont;
  Perform(WM_SETFONT, reinterpret_cast<WPARAM>(AFont), TRUE);
}

// With a window, returns what the window holds: the user's edits, or the PrepareText form of what
// SetText stored.
std::string TControl::Text() const {
  if (!FHandle) return FText;
  const int Len = GetWindowTextLengthW(FHandle);
  std::wstring Buf(static_cast<size_t>(Len) + 1, L'\0');
  // GetWindowTextW returns the count it copied, and the resize keeps just that count, dropping the
  // terminator.
  Buf.resize(static_cast<size_t>(GetWindowTextW(FHandle, Buf.data(), Len + 1)));
  return WideToUtf8(Buf);
}

void TControl::SetText(const std::string& AText) {
  FText = AText;
  if (FHandle) SetWindowTextW(FHandle, Utf8ToWide(PrepareText(AText)).c_str());
}

void TControl::SetEnabled(bool AValue) {
  FEnabled = AValue;
  if (FHandle) EnableWindow(FHandle, AValue);
}

// Only a child triggers a new layout. Realign skips hidden children, so their siblings take the
// space.
void TControl::SetVisible(bool AValue) {
  FVisible = AValue;
  if (FHandle && FParent) {
    ShowWindow(FHandle, AValue ? SW_SHOWNA : SW_HIDE);
    FParent->Realign();
  }
}

void TControl::SetFocus() {
  if (FHandle) ::SetFocus(FHandle);
}

// Each edge-aligned child narrows Free for the ones after it. Kinds go in the order listed, and
// children within a kind in FChildren order. Children with no window are skipped.
void TControl::Realign() {
  if (!FHandle || FChildren.empty()) return;
  RECT Client;
  GetClientRect(FHandle, &Client);
  RECT Free = Client;
  const int Dpi = ScreenDpi();
  // Edges first, in the toolkit's order, then what is left, then the
  // anchored controls against the whole client area.
  for (TAlign Kind : {alTop, alBottom, alLeft, alRight, alClient, alNone}) {
    for (auto& Child : FChildren) {
      if (Child->Place.Align != Kind || !Child->FHandle || !Child->FVisible) continue;
      const RECT R = ChildRect(Child->Place, Client, Free, Dpi);
      SetWindowPos(Child->FHandle, nullptr, R.left, R.top, R.right - R.left, R.bottom - R.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

// A doubled ampersand is a literal one and is skipped; the first single one marks the next
// character, upper-cased. "Save && &Quit" gives 'Q'. A trailing '&' or no mark gives 0.
wchar_t TControl::AccelChar(const std::wstring& ACaption) {
  for (size_t I = 0; I + 1 < ACaption.size(); ++I) {
    if (ACaption[I] != L'&') continue;
    if (ACaption[I + 1] == L'&') {
      ++I;
      continue;
    }
    wchar_t C = ACaption[I + 1];
    CharUpperBuffW(&C, 1);
    return C;
  }
  return 0;
}

TControl* TControl::FromHandle(HWND AWnd) noexcept {
  return AWnd ? static_cast<TControl*>(GetPropW(AWnd, PropName())) : nullptr;
}

// Parents receive their children's commands and notifications; these are run on the child named by
// lParam or hwndFrom, inside Application().Guard. Sources that are not ours, including lParam 0,
// fall through to default handling.
bool TControl::Reflect(UINT AMsg, WPARAM AWParam, LPARAM ALParam, LRESULT& AResult) {
  AResult = 0;
  if (AMsg == WM_COMMAND) {
    TControl* Source = FromHandle(reinterpret_cast<HWND>(ALParam));
    if (!Source) return false;
    Application().Guard(Source->ClassName(), [&] { Source->Command(HIWORD(AWParam)); });
    return true;
  }
  if (AMsg == WM_NOTIFY) {
    auto* Header = reinterpret_cast<NMHDR*>(ALParam);
    TControl* Source = Header ? FromHandle(Header->hwndFrom) : nullptr;
    if (!Source) return false;
    Application().Guard(Source->ClassName(), [&] { AResult = Source->Notify(Header); });
    return true;
  }
  return false;
}

LRESULT TControl::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  LRESULT Result;
  if (Reflect(AMsg, AWParam, ALParam, Result)) return Result;
  if (AMsg == WM_SIZE) Realign();
  // The child named in lParam may choose its colours; a null brush leaves the default.
  if (AMsg == WM_CTLCOLOREDIT || AMsg == WM_CTLCOLORSTATIC || AMsg == WM_CTLCOLORLISTBOX) {
    if (TControl* Source = FromHandle(reinterpret_cast<HWND>(ALParam)))
      if (HBRUSH Brush = Source->CtlColor(reinterpret_cast<HDC>(AWParam))) return reinterpret_cast<LRESULT>(Brush);
  }
  return DefWindowProcW(FHandle, AMsg, AWParam, ALParam);
}

// A top-level window's WM_GETMINMAXINFO arrives before WM_NCCREATE, when no object is linked yet,
// and goes to DefWindowProcW.
LRESULT CALLBACK TControl::StaticWndProcEntry(HWND AWnd, UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  TControl* Self = nullptr;
  if (AMsg == WM_NCCREATE) {
    Self = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTW*>(ALParam)->lpCreateParams);
    if (Self) {
      Self->FHandle = AWnd;
      SetPropW(AWnd, PropName(), Self);
    }
  } else {
    Self = FromHandle(AWnd);
  }
  if (!Self) return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  // The last message a window gets: the object is unlinked so it keeps no stale handle.
  if (AMsg == WM_NCDESTROY) {
    RemovePropW(AWnd, PropName());
    Self->FHandle = nullptr;
    return DefWindowProcW(AWnd, AMsg, AWParam, ALParam);
  }
  // An exception must never unwind through the system's frames.
  try {
    return Self->WndProc(AMsg, AWParam, ALParam);
  } catch (...) {
    Application().HandleException(Self->ClassName());
    return 0;
  }
}

// --- TForm -----------------------------------------------------------------------

TForm::TForm(const TFormArgs& AArgs) : TControl(AArgs.Caption, TPlace{}), KeyPreview(AArgs.KeyPreview), FArgs(AArgs) {}

TForm::~TForm() = default;

TControl::TCreateParams TForm::CreateParams() const {
  TCreateParams P;
  P.ClassName = WndClassName(wcForm);
  P.OwnClass = true;
  P.Style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  P.ExStyle = WS_EX_CONTROLPARENT;
  // Sizeable forms get a resizing frame and the minimise and maximise boxes; others get a dialog
  // frame.
  if (FArgs.BorderStyle == bsSizeable)
    P.Style |= WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  else
    P.ExStyle |= WS_EX_DLGMODALFRAME;
  // A window opened from one of ours is owned by it; the first one by the
  // host's window, so that it stays in front of it and goes with it. Without
  // a host window: the hidden application window of this thread. Owned
  // windows have no task-bar button.
  if (GModalForm && GModalForm->FHandle && GModalForm != this)
    P.Owner = GModalForm->FHandle;
  else if (GHostWnd && IsWindow(GHostWnd))
    P.Owner = GHostWnd;
  else if (GAppWnd && GUiThread == GetCurrentThreadId())
    P.Owner = GAppWnd;
  return P;
}

// Sets the host window for its lifetime and restores the previous one, so scopes nest.
THostWindowScope::THostWindowScope(HWND AHost) : FPrevious(GHostWnd) { GHostWnd = AHost; }

THostWindowScope::~THostWindowScope() { GHostWnd = FPrevious; }

HWND HostWindow() noexcept { return GHostWnd; }

// Sized and centred before first shown; the icon is the form's own, else the application's.
void TForm::HandleCreated() {
  SetClientSize(FArgs.Width, FArgs.Height);
  CentreOnMonitor();
  if (HICON I = Icon ? Icon : Application().Icon) Perform(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(I));
}

// Stores the size in 96-DPI units; the window size adds the frame for the current styles. 400 ×
// 300 at 144 DPI is a 600 × 450 client plus the frame.
void TForm::SetClientSize(int AWidth, int AHeight) {
  FArgs.Width = AWidth;
  FArgs.Height = AHeight;
  if (!FHandle) return;
  RECT R{0, 0, DpiScale(AWidth), DpiScale(AHeight)};
  AdjustWindowRectEx(&R, static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_EXSTYLE)));
  SetWindowPos(FHandle, nullptr, 0, 0, R.right - R.left, R.bottom - R.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Centres on the monitor's work area, or on the full primary screen if GetMonitorInfoW fails.
void TForm::CentreOnMonitor() {
  RECT Win;
  GetWindowRect(FHandle, &Win);
  MONITORINFO Info{};
  Info.cbSize = sizeof(Info);
  RECT Work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // The monitor the owner is on (the host's window, or one of ours that is
  // there); the hidden application window says nothing, so then the primary.
  const HWND Owner = GetWindow(FHandle, GW_OWNER);
  const HMONITOR Monitor = Owner && Owner != GAppWnd ? MonitorFromWindow(Owner, MONITOR_DEFAULTTONEAREST)
                                                     : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (GetMonitorInfoW(Monitor, &Info)) Work = Info.rcWork;
  const int W = Win.right - Win.left, H = Win.bottom - Win.top;
  SetWindowPos(FHandle, nullptr, Work.left + (Work.right - Work.left - W) / 2, Work.top + (Work.bottom - Work.top - H) / 2,
               0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// GetMessageW may be blocked waiting; the posted WM_NULL makes it return so the loop checks
// FModalResult again.
void TForm::SetModalResult(int AValue) {
  FModalResult = AValue;
  // Wakes the modal loop when the result was set from a sent message.
  if (FHandle) PostMessageW(FHandle, WM_NULL, 0, 0);
}

namespace {

// List holds the windows in the order they were disabled; Except is the modal form itself.
struct TDisabledWindows {
  HWND Except;
  std::vector<HWND> List;
  bool OutOfMemory = false;
};

// Called by the system: nothing may unwind through its frames. A window is
// disabled only once it is on the list that enables it again.
BOOL CALLBACK DisableWindow(HWND AWnd, LPARAM AParam) {
  auto* D = reinterpret_cast<TDisabledWindows*>(AParam);
  if (AWnd != D->Except && IsWindowVisible(AWnd) && IsWindowEnabled(AWnd)) {
    try {
      D->List.push_back(AWnd);
    } catch (...) {
      D->OutOfMemory = true;
      return FALSE;
    }
    EnableWindow(AWnd, FALSE);
  }
  return TRUE;
}

}  // namespace

// Restore runs on every exit, exceptions included. It puts back the previous modal form,
// re-enables in reverse order, hides this form and reactivates the window that was active. Restore
// exists before the out-of-memory check, so windows disabled before the failure are enabled again.
int TForm::ShowModal() {
  if (FInModalLoop) throw Exception("The window is already shown");
  HandleNeeded();
  FModalResult = mrNone;
  const HWND PrevActive = GetActiveWindow();
  if (OnShow) OnShow(*this);

  TDisabledWindows Disabled{FHandle, {}};
  // Only the visible, enabled top-level windows of this thread are disabled.
  EnumThreadWindows(GetCurrentThreadId(), &DisableWindow, reinterpret_cast<LPARAM>(&Disabled));
  struct TRestore {
    TForm& Form;
    TDisabledWindows& Disabled;
    HWND PrevActive;
    TForm* PrevModal;
    ~TRestore() {
      GModalForm = PrevModal;
      Form.FInModalLoop = false;
      for (auto It = Disabled.List.rbegin(); It != Disabled.List.rend(); ++It)
        if (IsWindow(*It)) EnableWindow(*It, TRUE);
      if (Form.FHandle) ShowWindow(Form.FHandle, SW_HIDE);
      if (PrevActive && IsWindow(PrevActive)) SetActiveWindow(PrevActive);
    }
  } Restore{*this, Disabled, PrevActive, GModalForm};
  if (Disabled.OutOfMemory) throw std::bad_alloc();
  GModalForm = this;

  FInModalLoop = true;
  ShowWindow(FHandle, SW_SHOWNORMAL);
  SetForegroundWindow(FHandle);
  // Focus goes to ActiveControl if it has a window, else to the first tab stop.
  HWND Focus = ActiveControl && ActiveControl->Handle() ? ActiveControl->Handle()
                                                        : GetNextDlgTabItem(FHandle, nullptr, FALSE);
  if (Focus) ::SetFocus(Focus);

  MSG Msg;
  // Nested modal loops run inside DispatchMessageW, each until its own result is set.
  while (FModalResult == mrNone) {
    const BOOL Got = GetMessageW(&Msg, nullptr, 0, 0);
    if (Got == 0) {
      // WM_QUIT belongs to the outer loop of whoever posted it.
      PostQuitMessage(static_cast<int>(Msg.wParam));
      FModalResult = mrCancel;
      break;
    }
    // An error from GetMessageW, or the form's window being destroyed, ends the loop as a cancel.
    if (Got == -1 || !FHandle) {
      FModalResult = mrCancel;
      break;
    }
    // Preprocessing goes first because IsDialogMessageW consumes Tab, Enter, Esc and the arrows.
    if (PreprocessMessage(Msg)) continue;
    if (IsDialogMessageW(FHandle, &Msg)) continue;
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
  }
  return FModalResult;
}

// Depth first in child order; a hidden or disabled window is skipped together with its children.
TControl* TForm::FindAccel(TControl& AParent, wchar_t AChar) {
  for (auto& Child : AParent.FChildren) {
    if (!Child->FHandle || !IsWindowVisible(Child->FHandle) || !IsWindowEnabled(Child->FHandle)) continue;
    if (AccelChar(Utf8ToWide(Child->FText)) == AChar) return Child.get();
    if (TControl* Inner = FindAccel(*Child, AChar)) return Inner;
  }
  return nullptr;
}

// The focused control's own key handler; true when it swallowed the key.
bool TForm::FocusedKeyDown(MSG& AMsg) {
  // Only a control of this form counts. Its handler swallows the key by setting 0, or replaces it.
  TControl* Focused = FromHandle(GetFocus());
  if (!Focused || Focused->Form() != this) return false;
  WORD Key = static_cast<WORD>(AMsg.wParam);
  Application().Guard(Focused->ClassName(), [&] { Focused->KeyDown(Key); });
  if (Key == 0) return true;
  AMsg.wParam = Key;
  return false;
}

// Only keyboard messages for this form or its descendants. Key downs go to the form's preview,
// then the focused control, then the Enter and Esc handling.
bool TForm::PreprocessMessage(MSG& AMsg) {
  if (AMsg.message < WM_KEYFIRST || AMsg.message > WM_KEYLAST) return false;
  if (AMsg.hwnd != FHandle && !IsChild(FHandle, AMsg.hwnd)) return false;
  switch (AMsg.message) {
    case WM_KEYDOWN: {
      if (KeyPreview && OnKeyDown) {
        WORD Key = static_cast<WORD>(AMsg.wParam);
        Application().Guard(ClassName(), [&] { OnKeyDown(*this, Key); });
        if (Key == 0) return true;
        AMsg.wParam = Key;
      }
      if (FocusedKeyDown(AMsg)) return true;
      // Click reports whether a click happened; if none did, Enter goes on to the dialog manager.
      if (AMsg.wParam == VK_RETURN) {
        // Enter presses the focused push button; elsewhere the dialog
        // manager asks for the default button (IDOK below).
        TControl* Focused = FromHandle(GetFocus());
        if (Focused && Focused->Form() == this && Focused->ClickOnReturn()) {
          bool Clicked = false;
          Application().Guard(Focused->ClassName(), [&] { Clicked = Focused->Click(); });
          if (Clicked) return true;
        }
      }
      if (AMsg.wParam == VK_ESCAPE) {
        // The dialog manager would turn Esc into IDCANCEL before any key
        // press handler saw it: translate it here so that it does.
        TranslateMessage(&AMsg);
        DispatchMessageW(&AMsg);
        return true;
      }
      return false;
    }
    case WM_CHAR:
      // With KeyPreview, the form may swallow a character by setting it to 0, or replace it.
      if (KeyPreview && OnKeyPress) {
        wchar_t Key = static_cast<wchar_t>(AMsg.wParam);
        Application().Guard(ClassName(), [&] { OnKeyPress(*this, Key); });
        if (Key == 0) return true;
        AMsg.wParam = Key;
      }
      return false;
    case WM_SYSKEYDOWN: {
      if (FocusedKeyDown(AMsg)) {
        // Remembered so that the matching WM_SYSKEYUP is dropped too.
        FSysKeyTaken = true;
        return true;
      }
      FSysKeyTaken = false;
      // Alt + the letter marked with "&" in a caption.
      const WPARAM Vk = AMsg.wParam;
      // Letter and digit key codes equal their upper-case characters, which is what AccelChar
      // returns.
      if (!((Vk >= 'A' && Vk <= 'Z') || (Vk >= '0' && Vk <= '9'))) return false;
      TControl* Target = FindAccel(*this, static_cast<wchar_t>(Vk));
      if (!Target) return false;
      bool Clicked = false;
      Application().Guard(Target->ClassName(), [&] { Clicked = Target->Click(); });
      // A target that does not click takes the focus instead.
      if (!Clicked) Target->SetFocus();
      return true;
    }
    case WM_SYSKEYUP:
      return FSysKeyTaken;
    default:
      return false;
  }
}

LRESULT TForm::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  switch (AMsg) {
    // Closing never destroys the form: it cancels the modal loop, or hides the form.
    case WM_CLOSE:
      if (FInModalLoop)
        SetModalResult(mrCancel);
      else
        ShowWindow(FHandle, SW_HIDE);
      return 0;
    case WM_COMMAND:
      // lParam 0 means the command comes from the dialog manager, not from a child control.
      if (ALParam == 0 && LOWORD(AWParam) == IDCANCEL) {
        if (FInModalLoop) SetModalResult(mrCancel);
        return 0;
      }
      // The dialog manager's answer to Enter, sent only when the focused
      // control did not ask for the key itself.
      if (ALParam == 0 && LOWORD(AWParam) == IDOK) {
        if (DefaultButton && DefaultButton->Handle() && IsWindowEnabled(DefaultButton->Handle()))
          Application().Guard(DefaultButton->ClassName(), [&] { DefaultButton->Click(); });
        return 0;
      }
      break;
    case WM_SIZE: {
      Realign();
      if (OnResize) Application().Guard(ClassName(), [&] { OnResize(*this); });
      return 0;
    }
    case WM_GETMINMAXINFO:
      // The minimum client size, in 96-DPI units, becomes a minimum window size by adding the
      // frame; without a minimum the default handling applies.
      if (FArgs.MinWidth > 0 || FArgs.MinHeight > 0) {
        RECT R{0, 0, DpiScale(FArgs.MinWidth), DpiScale(FArgs.MinHeight)};
        AdjustWindowRectEx(&R, static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(FHandle, GWL_EXSTYLE)));
        auto* Info = reinterpret_cast<MINMAXINFO*>(ALParam);
        Info->ptMinTrackSize = POINT{R.right - R.left, R.bottom - R.top};
        return 0;
      }
      break;
    default:
      break;
  }
  return TControl::WndProc(AMsg, AWParam, ALParam);
}

}  // namespace mvn
