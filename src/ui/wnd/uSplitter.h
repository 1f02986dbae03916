// A bar between two panes: dragging it resizes the pane aligned to the left
// just before it in the parent (the splitter itself is aligned left too).
#pragma once
#include <functional>

#include "ui/wnd/uWnd.h"

namespace mvn {

class TSplitter;

struct TSplitterArgs {
  TPlace Place{.Align = alLeft, .Width = 2};
  int MinSize = 30;  // 96 DPI; kept for the pane and for what lies right of the bar
  std::function<void(TSplitter& ASender)> OnMoved = nullptr;
};

class TSplitter : public TControl {
 public:
  explicit TSplitter(TSplitterArgs AArgs);
  const char* ClassName() const noexcept override { return "TSplitter"; }
  std::function<void(TSplitter& ASender)> OnMoved;

 protected:
  TCreateParams CreateParams() const override;
  LRESULT WndProc(UINT AMsg, WPARAM AWParam, LPARAM ALParam) override;

 private:
  TControl* Pane() const;
  void DragTo(int AScreenX);

  int FMinSize;
  int FGrabOffset = 0;  // pixels from the pane's right edge to the mouse
  bool FDragging = false;
};

}  // namespace mvn
