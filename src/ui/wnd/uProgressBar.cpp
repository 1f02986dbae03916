/*
 * Wraps the system progress bar. The range and position are kept in fields, so values set before
 * the window exists are applied in HandleCreated. SetPosition clamps to the range before sending
 * it.
 */
#include "ui/wnd/uProgressBar.h"

#include <commctrl.h>

namespace mvn {

TProgressBar::TProgressBar(const TProgressBarArgs& AArgs)
    : TControl({}, AArgs.Place), FMin(AArgs.Min), FMax(AArgs.Max), FPosition(AArgs.Min) {}

TControl::TCreateParams TProgressBar::CreateParams() const {
  TCreateParams P;
  P.ClassName = PROGRESS_CLASSW;
  return P;
}

void TProgressBar::HandleCreated() {
  Perform(PBM_SETRANGE32, static_cast<WPARAM>(FMin), static_cast<LPARAM>(FMax));
  Perform(PBM_SETPOS, static_cast<WPARAM>(FPosition));
}

void TProgressBar::SetPosition(int AValue) {
  // With range 0–100, SetPosition(150) stores and shows 100, and SetPosition(-5) stores and shows
  // 0.
  FPosition = AValue < FMin ? FMin : AValue > FMax ? FMax : AValue;
  Perform(PBM_SETPOS, static_cast<WPARAM>(FPosition));
}

}  // namespace mvn
