// The system's progress bar.
#pragma once
#include "ui/wnd/uWnd.h"

namespace mvn {

struct TProgressBarArgs {
  TPlace Place{};
  // Without arguments the range is 0 to 100, and the position starts at Min.
  int Min = 0, Max = 100;
};

class TProgressBar : public TControl {
 public:
  explicit TProgressBar(const TProgressBarArgs& AArgs);
  const char* ClassName() const noexcept override { return "TProgressBar"; }
  int Position() const noexcept { return FPosition; }
  void SetPosition(int AValue);

 protected:
  TCreateParams CreateParams() const override;
  void HandleCreated() override;

 private:
  // FPosition is what Position returns; it is not read back from the control.
  int FMin, FMax, FPosition;
};

}  // namespace mvn
