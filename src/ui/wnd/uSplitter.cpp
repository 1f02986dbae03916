/*
 * Lets the user resize the pane to its left by dragging this bar. A left button press records how
 * far the mouse sits from the pane's right edge and captures the mouse; each move then sets a new
 * pane width, lays out the parent again and raises OnMoved. Releasing the button, or losing the
 * capture, ends the drag.
 */
#include "ui/wnd/uSplitter.h"

#include <windowsx.h>

#include <algorithm>

namespace mvn {

TSplitter::TSplitter(TSplitterArgs AArgs)
    : TControl({}, AArgs.Place), OnMoved(std::move(AArgs.OnMoved)), FMinSize(AArgs.MinSize) {}

TControl::TCreateParams TSplitter::CreateParams() const {
  TCreateParams P;
  P.ClassName = WndClassName(wcPanel);
  P.OwnClass = true;
  return P;
}

// Walks the parent's children in order and keeps the last left-aligned one seen before reaching
// this bar; nullptr when there is none or no parent.
TControl* TSplitter::Pane() const {
  if (!Parent()) return nullptr;
  TControl* Found = nullptr;
  for (auto& Child : Parent()->Children()) {
    if (Child.get() == this) return Found;
    if (Child->Place.Align == alLeft) Found = Child.get();
  }
  return nullptr;
}

void TSplitter::DragTo(int AScreenX) {
  TControl* P = Pane();
  if (!P || !P->Handle() || !Parent()->Handle()) return;
  RECT PaneRect, ParentClient;
  GetWindowRect(P->Handle(), &PaneRect);
  GetClientRect(Parent()->Handle(), &ParentClient);
  const int Dpi = ScreenDpi();
  const int Min = DpiScale(FMinSize, Dpi);
  const int Max = std::max<int>(Min, ParentClient.right - DpiScale(Place.Width, Dpi) - Min);
  // At 144 DPI with MinSize 30, Min is 45; a client 800 wide and a 2-wide bar give Max = 800 - 3 -
  // 45 = 752. Mouse x 500, grab offset 1 and pane left 100 give 399, kept as MulDiv(399, 96, 144)
  // = 266.
  const int Width = std::clamp<int>(AScreenX - FGrabOffset - PaneRect.left, Min, Max);
  // The pane's width is kept at 96 DPI like every other length.
  const int Logical = MulDiv(Width, 96, Dpi);
  // An unchanged logical width skips the layout and OnMoved.
  if (Logical == P->Place.Width) return;
  P->Place.Width = Logical;
  Parent()->Realign();
  if (OnMoved) OnMoved(*this);
}

LRESULT TSplitter::WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) {
  switch (AMsg) {
    case WM_SETCURSOR:
      SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
      return TRUE;
    case WM_LBUTTONDOWN: {
      TControl* P = Pane();
      if (!P || !P->Handle()) break;
      POINT Pt{GET_X_LPARAM(ALParam), GET_Y_LPARAM(ALParam)};
      ClientToScreen(FHandle, &Pt);
      RECT PaneRect;
      GetWindowRect(P->Handle(), &PaneRect);
      FGrabOffset = Pt.x - PaneRect.right;
      FDragging = true;
      SetCapture(FHandle);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (FDragging) {
        POINT Pt{GET_X_LPARAM(ALParam), GET_Y_LPARAM(ALParam)};
        ClientToScreen(FHandle, &Pt);
        DragTo(Pt.x);
      }
      return 0;
    case WM_LBUTTONUP:
    // A lost capture ends the drag without ReleaseCapture, since the capture is already gone.
    case WM_CAPTURECHANGED:
      if (FDragging) {
        FDragging = false;
        if (AMsg == WM_LBUTTONUP) ReleaseCapture();
      }
      return 0;
    default:
      break;
  }
  return TControl::WndProc(AMsg, AWParam, ALParam);
}

}  // namespace mvn
