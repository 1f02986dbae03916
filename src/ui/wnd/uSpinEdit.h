// A whole-number box with up and down arrows, held within its range: typing
// is limited to digits, the arrows and the Up/Down keys step by one, and the
// text is brought back into the range when the box loses the focus.
#pragma once
#include <cstdint>

#include "ui/wnd/uWnd.h"

namespace mvn {

class TEdit;

struct TSpinEditArgs {
  TPlace Place{};
  int64_t MinValue = 0;
  int64_t MaxValue = 100;
  int64_t Value = 0;  // held within the range
};

class TSpinEdit : public TControl {
 public:
  explicit TSpinEdit(const TSpinEditArgs& AArgs);
  const char* ClassName() const noexcept override { return "TSpinEdit"; }

  // The number in the box held within the range; an empty box or one that
  // holds no number gives the minimum.
  int64_t Value() const;
  void SetValue(int64_t AValue);
  int64_t MinValue() const noexcept { return FMin; }
  int64_t MaxValue() const noexcept { return FMax; }
  void Step(int ADelta);

 protected:
  TCreateParams CreateParams() const override;

 private:
  int64_t Clamp(int64_t AValue) const noexcept;
  TEdit* FEdit;
  int64_t FMin, FMax;
};

}  // namespace mvn
