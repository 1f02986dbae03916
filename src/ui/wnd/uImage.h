// A picture control: shows an image (JPEG, PNG, BMP: whatever the system's
// imaging component decodes) scaled proportionally to fit and centred.
#pragma once
#include <string_view>

#include "ui/wnd/uWndControls.h"

namespace mvn {

struct TImageArgs {
  TPlace Place{};
};

class TImage : public TPaintedControl {
 public:
  explicit TImage(const TImageArgs& AArgs) : TPaintedControl({}, AArgs.Place) {}
  const char* ClassName() const noexcept override { return "TImage"; }

  // Decodes the encoded picture; the format is recognised from the data.
  // False, and an empty picture, when it cannot be decoded.
  bool LoadFromBytes(std::string_view AData);
  bool Empty() const noexcept { return !FBitmap.Get(); }
  // Size of the decoded picture in pixels; 0 x 0 when empty.
  SIZE PictureSize() const noexcept { return FSize; }

 protected:
  void Paint(HDC ADC, const RECT& AClient) override;

 private:
  TGdiObject FBitmap;  // 32-bit top-down DIB
  SIZE FSize{0, 0};
};

}  // namespace mvn
