/*
 * Implements the panel, self-painted label, button, check box, single-line and multi-line edit
 * controls. Each control returns from CreateParams the system class and styles that TControl
 * creates its window with. HandleCreated then copies into the new window any state the object kept
 * while it had none. WM_COMMAND comes back through Command, and access keys arrive through Click.
 * TPaintedControl answers WM_PAINT itself and hands the cleared client area to Paint, which TLabel
 * implements.
 */
#include "ui/wnd/uWndControls.h"

#include "base/uUnicode.h"

namespace mvn {

// --- TPanel --------------------------------------------------------------------

TControl::TCreateParams TPanel::CreateParams() const {
  TCreateParams P;
  P.ClassName = WndClassName(wcPanel);
  P.OwnClass = true;
  // WS_CLIPCHILDREN keeps the panel's own painting from drawing over its child windows.
  P.Style = WS_CLIPCHILDREN;
  P.ExStyle = WS_EX_CONTROLPARENT;  // tabbing goes into the panel
  return P;
}

// --- TPaintedControl -----------------------------------------------------------

TControl::TCreateParams TPaintedControl::CreateParams() const {
  TCreateParams P;
  P.ClassName = WndClassName(wcLabel);  // a plain class of ours
  // OwnClass makes WM_PAINT and the other messages reach WndProc below.
  P.OwnClass = true;
  return P;
}

LRESULT TPaintedControl::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  switch (AMsg) {
    case WM_PAINT: {
      // EndPaint must run even when painting fails, or the window stays
      // invalid and asks to be painted, and fails, again and again.
      struct TPaintScope {
        HWND Wnd;
        PAINTSTRUCT PS;
        HDC DC;
        // PS is declared before DC, so it is built first and BeginPaint can write into it.
        explicit TPaintScope(HWND AWnd) : Wnd(AWnd), PS{}, DC(BeginPaint(AWnd, &PS)) {}
        ~TPaintScope() { EndPaint(Wnd, &PS); }
      } Scope(FHandle);
      RECT R;
      GetClientRect(FHandle, &R);
      // The face colour is laid down here rather than in WM_ERASEBKGND, so the background is
      // painted once, inside the paint pass, and Paint draws only the foreground.
      FillRect(Scope.DC, &R, GetSysColorBrush(COLOR_BTNFACE));
      Paint(Scope.DC, R);
      return 0;
    }
    // Returning 1 reports the background as erased, so the system does no separate erase that
    // would flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    default:
      return TControl::WndProc(AMsg, AWParam, ALParam);
  }
}

// --- TLabel --------------------------------------------------------------------

TLabel::TLabel(const TLabelArgs& AArgs) : TPaintedControl(AArgs.Caption, AArgs.Place), FArgs(AArgs) {
  if (FArgs.FontSize > 0) {
    LOGFONTW Face{};
    // The new font takes the message font's face name; only size and weight differ.
    GetObjectW(MessageFont(), sizeof(Face), &Face);
    FOwnFont = CreatePointFont(Face.lfFaceName, FArgs.FontSize, FArgs.Bold ? FW_BOLD : FW_NORMAL);
    // If creation fails, the label keeps the message font. FOwnFont lives as long as the label, so
    // the handle given to ApplyFont stays valid.
    if (FOwnFont.Get()) ApplyFont(FOwnFont.Font());
  }
}

void TLabel::AutoSize() {
  const std::wstring Caption = Utf8ToWide(Text());
  // The screen's DC is used for measuring, so AutoSize works before the label's window exists.
  HDC DC = GetDC(nullptr);
  if (!DC) return;
  HGDIOBJ OldFont = SelectObject(DC, Font());
  RECT Calc{0, 0, 0, 0};
  // DT_CALCRECT on an empty rectangle widens it to fit one line and draws nothing. With
  // ShowAccelChar, an "&" marking an access key is not counted.
  DrawTextW(DC, Caption.c_str(), static_cast<int>(Caption.size()), &Calc,
            DT_CALCRECT | DT_SINGLELINE | (FArgs.ShowAccelChar ? 0 : DT_NOPREFIX));
  SelectObject(DC, OldFont);
  ReleaseDC(nullptr, DC);
  // Back to 96-DPI units, rounded up so that the text is never cut.
  const int Dpi = ScreenDpi();
  // Rounds up, e.g. 100 px at 144 DPI: (9600 + 143) / 144 = 67, where plain division would give
  // 66.
  Place.Width = (static_cast<int>(Calc.right - Calc.left) * 96 + Dpi - 1) / Dpi;
  Place.Height = (static_cast<int>(Calc.bottom - Calc.top) * 96 + Dpi - 1) / Dpi;
  // The parent re-places its children so the new size takes effect.
  if (Parent()) Parent()->Realign();
}

void TLabel::Paint(HDC ADC, const RECT& AClient) {
  RECT R = AClient;
  const std::wstring Caption = Utf8ToWide(Text());
  HGDIOBJ OldFont = SelectObject(ADC, Font());
  SetBkMode(ADC, TRANSPARENT);
  // Reads the window's own enabled state; a disabled label is grey even when TextColor is set.
  const bool Enabled = IsWindowEnabled(FHandle);
  SetTextColor(ADC, !Enabled                          ? GetSysColor(COLOR_GRAYTEXT)
                    : FArgs.TextColor != CLR_INVALID ? FArgs.TextColor
                                                     : GetSysColor(COLOR_BTNTEXT));
  UINT Flags = DT_EXPANDTABS | (FArgs.WordWrap ? DT_WORDBREAK | DT_EDITCONTROL : 0) |
               (FArgs.ShowAccelChar ? 0 : DT_NOPREFIX) |
               (FArgs.Alignment == taCenter ? DT_CENTER : FArgs.Alignment == taRightJustify ? DT_RIGHT : DT_LEFT);
  // Measures with the same flags in the full client width, so wrapped text is measured as drawn. A
  // 40-px label with 16 px of text starts 12 px down for tlCenter and 24 px down for tlBottom.
  if (FArgs.Layout != tlTop) {
    RECT Calc = R;
    DrawTextW(ADC, Caption.c_str(), static_cast<int>(Caption.size()), &Calc, Flags | DT_CALCRECT);
    const int Spare = (R.bottom - R.top) - (Calc.bottom - Calc.top);
    // Text taller than the label starts at the top and is cut at the bottom.
    if (Spare > 0) R.top += FArgs.Layout == tlCenter ? Spare / 2 : Spare;
  }
  DrawTextW(ADC, Caption.c_str(), static_cast<int>(Caption.size()), &R, Flags);
  SelectObject(ADC, OldFont);
}

LRESULT TLabel::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  switch (AMsg) {
    case WM_SETTEXT:
    case WM_ENABLE: {
      // The label draws itself, so after the default handling stores the text or state it must be
      // repainted by hand.
      const LRESULT R = DefWindowProcW(FHandle, AMsg, AWParam, ALParam);
      InvalidateRect(FHandle, nullptr, TRUE);
      return R;
    }
    default:
      return TPaintedControl::WndProc(AMsg, AWParam, ALParam);
  }
}

// --- TButton -------------------------------------------------------------------

TButton::TButton(TButtonArgs AArgs)
    : TControl(std::move(AArgs.Caption), AArgs.Place),
      OnClick(std::move(AArgs.OnClick)),
      ModalResult(AArgs.ModalResult),
      FDefault(AArgs.Default) {}

TControl::TCreateParams TButton::CreateParams() const {
  TCreateParams P;
  P.ClassName = L"Button";
  P.Style = (FDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
  return P;
}

// Registers the button as the form's DefaultButton once its window exists inside a form.
void TButton::HandleCreated() {
  if (FDefault)
    if (TForm* F = Form()) F->DefaultButton = this;
}

void TButton::Command(WORD ANotifyCode) {
  if (ANotifyCode == BN_CLICKED) Click();
}

// The modal result is set before OnClick runs. Returning true tells the caller that the access key
// was acted on.
bool TButton::Click() {
  if (ModalResult != mrNone)
    if (TForm* F = Form()) F->SetModalResult(ModalResult);
  if (OnClick) OnClick(*this);
  return true;
}

// --- TCheckBox -----------------------------------------------------------------

TCheckBox::TCheckBox(TCheckBoxArgs AArgs)
    : TControl(std::move(AArgs.Caption), AArgs.Place), OnClick(std::move(AArgs.OnClick)), FChecked(AArgs.Checked) {}

TControl::TCreateParams TCheckBox::CreateParams() const {
  TCreateParams P;
  P.ClassName = L"Button";
  P.Style = BS_AUTOCHECKBOX | WS_TABSTOP;
  return P;
}

// The check state kept before the window existed is copied into it.
void TCheckBox::HandleCreated() { Perform(BM_SETCHECK, FChecked ? BST_CHECKED : BST_UNCHECKED); }

bool TCheckBox::Checked() const {
  // Without a window, the kept value is the answer.
  return FHandle ? Perform(BM_GETCHECK) == BST_CHECKED : FChecked;
}

void TCheckBox::SetChecked(bool AValue) {
  FChecked = AValue;
  // Perform sends nothing while there is no window, so FChecked carries the value until
  // HandleCreated.
  Perform(BM_SETCHECK, AValue ? BST_CHECKED : BST_UNCHECKED);
}

void TCheckBox::Command(WORD ANotifyCode) {
  if (ANotifyCode != BN_CLICKED) return;
  // BS_AUTOCHECKBOX toggles itself on a click; the new state is read back to keep FChecked in
  // step.
  FChecked = Checked();
  if (OnClick) OnClick(*this);
}

bool TCheckBox::Click() {
  // The access-key path toggles the box by hand and calls OnClick directly, since this path does
  // not go through Command.
  SetChecked(!Checked());
  SetFocus();
  if (OnClick) OnClick(*this);
  return true;
}

// --- TEdit ---------------------------------------------------------------------

TEdit::TEdit(TEditArgs AArgs)
    : TControl(std::move(AArgs.Text), AArgs.Place),
      OnChange(std::move(AArgs.OnChange)),
      OnKeyDown(std::move(AArgs.OnKeyDown)),
      OnEnter(std::move(AArgs.OnEnter)),
      OnExit(std::move(AArgs.OnExit)),
      FReadOnly(AArgs.ReadOnly),
      FWindowBackground(AArgs.WindowBackground),
      FNumbersOnly(AArgs.NumbersOnly) {}

TControl::TCreateParams TEdit::CreateParams() const {
  TCreateParams P;
  P.ClassName = L"Edit";
  P.Style = ES_AUTOHSCROLL | WS_TABSTOP | (FReadOnly ? ES_READONLY : 0) | (FNumbersOnly ? ES_NUMBER : 0);
  P.ExStyle = WS_EX_CLIENTEDGE;
  return P;
}

void TEdit::Command(WORD ANotifyCode) {
  switch (ANotifyCode) {
    case EN_CHANGE:
      if (OnChange) OnChange(*this);
      break;
    case EN_SETFOCUS:
      if (OnEnter) OnEnter(*this);
      break;
    case EN_KILLFOCUS:
      if (OnExit) OnExit(*this);
      break;
    default:
      break;
  }
}

void TEdit::KeyDown(WORD& AKey) {
  if (OnKeyDown) OnKeyDown(*this, AKey);
}

void TEdit::SetTextColor(COLORREF AColor) {
  FTextColor = AColor;
  // Repainting makes the edit ask for its colours again through CtlColor.
  if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
}

HBRUSH TEdit::CtlColor(HDC ADC) {
  // A read-only box would be drawn on the button face by default.
  if (FTextColor == CLR_INVALID && !(FReadOnly && FWindowBackground)) return nullptr;
  ::SetTextColor(ADC, FTextColor != CLR_INVALID ? FTextColor : GetSysColor(COLOR_WINDOWTEXT));
  // The text cell background matches the returned brush, so typed text has no band of another
  // colour.
  SetBkColor(ADC, GetSysColor(COLOR_WINDOW));
  return GetSysColorBrush(COLOR_WINDOW);
}

// --- TMemo ---------------------------------------------------------------------

TMemo::TMemo(const TMemoArgs& AArgs) : TControl(AArgs.Text, AArgs.Place), FArgs(AArgs) {
  // Without FontName the memo keeps the message font.
  if (FArgs.FontName) {
    FOwnFont = CreatePointFont(FArgs.FontName, FArgs.FontSize);
    if (FOwnFont.Get()) ApplyFont(FOwnFont.Font());
  }
}

TControl::TCreateParams TMemo::CreateParams() const {
  TCreateParams P;
  P.ClassName = L"Edit";
  P.Style = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP | (FArgs.ReadOnly ? ES_READONLY : 0) |
            (FArgs.WordWrap ? 0 : ES_AUTOHSCROLL) |
            (FArgs.ScrollBars == ssVertical || FArgs.ScrollBars == ssBoth ? WS_VSCROLL : 0) |
            (FArgs.ScrollBars == ssHorizontal || FArgs.ScrollBars == ssBoth ? WS_HSCROLL : 0);
  P.ExStyle = WS_EX_CLIENTEDGE;
  return P;
}

std::string TMemo::PrepareText(const std::string& AText) const {
  std::string R;
  // Reserves about one extra byte per 16 for the CR characters that may be added.
  R.reserve(AText.size() + AText.size() / 16);
  for (size_t I = 0; I < AText.size(); ++I) {
    // Only a lone LF gains a CR: "a\nb\r\nc" becomes "a\r\nb\r\nc". The I == 0 test keeps the
    // check from reading before the start.
    if (AText[I] == '\n' && (I == 0 || AText[I - 1] != '\r')) R += '\r';
    R += AText[I];
  }
  return R;
}

}  // namespace mvn
