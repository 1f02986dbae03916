/*
 * A TLabel made to act as a link. It takes link colours, becomes a tab stop, shows the hand
 * cursor, and runs OnClick on a mouse release inside it, Space, or Enter through ClickOnReturn.
 */
#include "ui/wnd/uLinkLabel.h"

namespace mvn {

namespace {

TLabelArgs LinkArgs(TLabelArgs AArgs) {
  // Link blue replaces the colour only when the caller left it as CLR_INVALID.
  if (AArgs.TextColor == CLR_INVALID) AArgs.TextColor = RGB(0, 0, 255);
  // A link's text is shown as it is: an "&" in an address is no access key.
  AArgs.ShowAccelChar = false;
  return AArgs;
}

}  // namespace

TLinkLabel::TLinkLabel(const TLinkLabelArgs& AArgs) : TLabel(LinkArgs(AArgs.Label)), OnClick(AArgs.OnClick) {}

TControl::TCreateParams TLinkLabel::CreateParams() const {
  TCreateParams P = TLabel::CreateParams();
  P.Style |= WS_TABSTOP;
  return P;
}

bool TLinkLabel::Click() {
  if (OnClick) OnClick(*this);
  return true;
}

LRESULT TLinkLabel::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  switch (AMsg) {
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_HAND));
      return TRUE;
    case WM_LBUTTONUP: {
      // Coordinates are signed, so they are read through short.
      POINT Pt{static_cast<short>(LOWORD(ALParam)), static_cast<short>(HIWORD(ALParam))};
      RECT R;
      GetClientRect(FHandle, &R);
      // A press that is dragged out before release does not click.
      if (PtInRect(&R, Pt)) Application().Guard(ClassName(), [&] { Click(); });
      return 0;
    }
    case WM_KEYDOWN:
      if (AWParam == VK_SPACE) {
        Application().Guard(ClassName(), [&] { Click(); });
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(FHandle, nullptr, TRUE);
      break;
    case WM_GETDLGCODE:
      // Tells the dialog manager to treat the control like a button for keyboard navigation.
      return DLGC_BUTTON;
    default:
      break;
  }
  return TLabel::WndProc(AMsg, AWParam, ALParam);
}

}  // namespace mvn
