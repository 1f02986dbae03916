#include "ui/wnd/uSpinEdit.h"

#include <commctrl.h>

#include <algorithm>
#include <limits>

#include "ui/wnd/uWndControls.h"

namespace mvn {

namespace {

constexpr int ArrowsWidth = 17;  // 96 DPI

// The arrows beside the box. They keep no position of their own: each click
// steps the box's value.
class TUpDown : public TControl {
 public:
  TUpDown(TSpinEdit& AOwner) : TControl({}, TPlace{.Align = alRight, .Width = ArrowsWidth}), FOwner(AOwner) {}
  const char* ClassName() const noexcept override { return "TUpDown"; }

 protected:
  TCreateParams CreateParams() const override {
    TCreateParams P;
    P.ClassName = UPDOWN_CLASSW;
    P.Style = UDS_ARROWKEYS;
    return P;
  }
  void HandleCreated() override { Perform(UDM_SETRANGE32, 0, 100); }
  LRESULT Notify(NMHDR* AHeader) override {
    if (AHeader->code != UDN_DELTAPOS) return 0;
    // The control counts up with a positive delta.
    FOwner.Step(reinterpret_cast<NMUPDOWN*>(AHeader)->iDelta > 0 ? 1 : -1);
    return 1;  // keep the control's own position unchanged
  }

 private:
  TSpinEdit& FOwner;
};

// Digits only; a text that is not a number gives the fallback.
int64_t ParseWhole(const std::string& AText, int64_t AFallback) {
  size_t I = 0;
  while (I < AText.size() && static_cast<unsigned char>(AText[I]) <= 32) ++I;
  size_t End = AText.size();
  while (End > I && static_cast<unsigned char>(AText[End - 1]) <= 32) --End;
  if (I == End) return AFallback;
  int64_t V = 0;
  for (; I < End; ++I) {
    if (AText[I] < '0' || AText[I] > '9') return AFallback;
    if (V > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::numeric_limits<int64_t>::max();
    V = V * 10 + (AText[I] - '0');
  }
  return V;
}

}  // namespace

TSpinEdit::TSpinEdit(const TSpinEditArgs& AArgs)
    : TControl({}, AArgs.Place), FMin(AArgs.MinValue), FMax(std::max(AArgs.MinValue, AArgs.MaxValue)) {
  // The arrows first: aligned right, they leave the rest to the box.
  Add<TUpDown>(*this);
  FEdit = &Add<TEdit>(TEditArgs{.Text = std::to_string(Clamp(AArgs.Value)),
                                .Place = {.Align = alClient},
                                .NumbersOnly = true,
                                .OnKeyDown =
                                    [this](TEdit&, WORD& AKey) {
                                      if (AKey == VK_UP || AKey == VK_DOWN) {
                                        Step(AKey == VK_UP ? 1 : -1);
                                        AKey = 0;
                                      }
                                    },
                                .OnExit = [this](TEdit&) { SetValue(Value()); }});
}

TControl::TCreateParams TSpinEdit::CreateParams() const {
  TCreateParams P;
  P.ClassName = WndClassName(wcPanel);
  P.OwnClass = true;
  P.Style = WS_CLIPCHILDREN;
  P.ExStyle = WS_EX_CONTROLPARENT;
  return P;
}

int64_t TSpinEdit::Clamp(int64_t AValue) const noexcept { return std::clamp(AValue, FMin, FMax); }

int64_t TSpinEdit::Value() const { return Clamp(ParseWhole(FEdit->Text(), FMin)); }

void TSpinEdit::SetValue(int64_t AValue) {
  const std::string Text = std::to_string(Clamp(AValue));
  if (FEdit->Text() != Text) FEdit->SetText(Text);
}

void TSpinEdit::Step(int ADelta) {
  const int64_t V = Value();
  if ((ADelta > 0 && V < FMax) || (ADelta < 0 && V > FMin)) SetValue(V + ADelta);
}

}  // namespace mvn
