// A label that acts as a link: blue text, the hand pointer, and a click
// handler that a mouse click, Enter or Space (when it has the focus) runs.
#pragma once
#include <functional>

#include "ui/wnd/uWndControls.h"

namespace mvn {

class TLinkLabel;

struct TLinkLabelArgs {
  TLabelArgs Label{};  // TextColor defaults to link blue
  std::function<void(TLinkLabel& ASender)> OnClick = nullptr;
};

class TLinkLabel : public TLabel {
 public:
  explicit TLinkLabel(const TLinkLabelArgs& AArgs);
  const char* ClassName() const noexcept override { return "TLinkLabel"; }
  std::function<void(TLinkLabel& ASender)> OnClick;
  bool Click() override;

 protected:
  TCreateParams CreateParams() const override;
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;
  bool ClickOnReturn() const override { return true; }
};

}  // namespace mvn
