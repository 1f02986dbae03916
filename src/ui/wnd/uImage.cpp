/*
 * Decodes an encoded picture through WIC into a 32-bit premultiplied BGRA DIB section and paints
 * it scaled to fit and centred. LoadFromBytes first clears the old picture and size, so any
 * failure leaves the control empty. Only on success does it store the bitmap and FSize and ask for
 * a repaint. Paint uses FSize to keep the picture's proportions.
 */
#include "ui/wnd/uImage.h"

#include <wincodec.h>

#include <vector>

#include "base/uComPtr.h"

namespace mvn {

namespace {

// COM for the imaging component, balanced when this call started it.
struct TComScope {
  // S_FALSE from an already initialised thread also counts as success here, so that call is
  // balanced too.
  HRESULT Result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ~TComScope() {
    if (SUCCEEDED(Result)) CoUninitialize();
  }
};

}  // namespace

bool TImage::LoadFromBytes(std::string_view AData) {
  FBitmap.Reset();
  FSize = SIZE{0, 0};
  // The size is passed on as a DWORD to InitializeFromMemory below, hence the cap.
  if (AData.empty() || AData.size() > 0x7FFFFFFF) return false;
  TComScope Com;
  TComPtr<IWICImagingFactory> Factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(Factory.Put()))))
    return false;
  TComPtr<IWICStream> Stream;
  if (FAILED(Factory->CreateStream(Stream.Put())) ||
      FAILED(Stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(AData.data())),
                                          static_cast<DWORD>(AData.size()))))
    return false;
  TComPtr<IWICBitmapDecoder> Decoder;
  if (FAILED(Factory->CreateDecoderFromStream(Stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, Decoder.Put())))
    return false;
  TComPtr<IWICBitmapFrameDecode> Frame;
  // Only the first frame is used, so a multi-frame image shows its first picture.
  if (FAILED(Decoder->GetFrame(0, Frame.Put()))) return false;
  TComPtr<IWICFormatConverter> Converter;
  // Premultiplied BGRA matches the byte order of a 32-bit BI_RGB DIB, so the pixels can be copied
  // straight in.
  if (FAILED(Factory->CreateFormatConverter(Converter.Put())) ||
      FAILED(Converter->Initialize(Frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return false;
  UINT Width = 0, Height = 0;
  // A logo, not a photograph: anything larger is refused rather than held.
  if (FAILED(Converter->GetSize(&Width, &Height)) || Width == 0 || Height == 0 || Width > 4096 || Height > 4096)
    return false;

  BITMAPINFO Info{};
  Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
  Info.bmiHeader.biWidth = static_cast<LONG>(Width);
  // The negative height makes row 0 the top row, which is the order CopyPixels writes.
  Info.bmiHeader.biHeight = -static_cast<LONG>(Height);  // top-down
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = 32;
  Info.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  TGdiObject Bitmap(CreateDIBSection(nullptr, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0));
  if (!Bitmap.Get() || !Bits) return false;
  // At the 4096 limit a row is 16384 bytes and the whole buffer is 64 MiB, well inside a UINT.
  const UINT Stride = Width * 4;
  if (FAILED(Converter->CopyPixels(nullptr, Stride, Stride * Height, static_cast<BYTE*>(Bits)))) return false;
  FBitmap = std::move(Bitmap);
  FSize = SIZE{static_cast<LONG>(Width), static_cast<LONG>(Height)};
  if (FHandle) InvalidateRect(FHandle, nullptr, TRUE);
  return true;
}

// Fits by width first, then by height if the result is too tall. A 400×200 picture in a 300×300
// box gives W 300, H 150, Y 75. A 200×400 picture gives H 600, which is clamped to 300, so W
// becomes 150 and X becomes 75.
void TImage::Paint(HDC ADC, const RECT& AClient) {
  if (!FBitmap.Get()) return;
  const int BoxW = AClient.right - AClient.left, BoxH = AClient.bottom - AClient.top;
  if (BoxW <= 0 || BoxH <= 0) return;
  // Proportional: the side that meets the box first decides the scale.
  int W = BoxW, H = MulDiv(FSize.cy, BoxW, FSize.cx);
  if (H > BoxH) {
    H = BoxH;
    W = MulDiv(FSize.cx, BoxH, FSize.cy);
  }
  const int X = (BoxW - W) / 2, Y = (BoxH - H) / 2;
  HDC Mem = CreateCompatibleDC(ADC);
  if (!Mem) return;
  HGDIOBJ Old = SelectObject(Mem, FBitmap.Get());
  // With HALFTONE the brush origin must be reset afterwards, or the halftone pattern can be
  // misaligned.
  SetStretchBltMode(ADC, HALFTONE);
  SetBrushOrgEx(ADC, 0, 0, nullptr);
  StretchBlt(ADC, X, Y, W, H, Mem, 0, 0, FSize.cx, FSize.cy, SRCCOPY);
  // The old bitmap is selected back before DeleteDC, so FBitmap is not left selected in a deleted
  // DC.
  SelectObject(Mem, Old);
  DeleteDC(Mem);
}

}  // namespace mvn
