#include "ui/wnd/uWndComboBox.h"

#include "base/uText.h"
#include "base/uUnicode.h"

namespace mvn {

namespace {
// One entry of the dropped list at 96 DPI, as the system draws it with the
// message font.
constexpr int DropItemHeight = 18;
}  // namespace

TComboBox::TComboBox(TComboBoxArgs AArgs) : TControl({}, AArgs.Place), OnChange(std::move(AArgs.OnChange)) {
  // The system window's height covers the field and the dropped list.
  Place.Height += AArgs.DropDownCount * DropItemHeight;
}

TControl::TCreateParams TComboBox::CreateParams() const {
  TCreateParams P;
  P.ClassName = L"ComboBox";
  P.Style = CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
  return P;
}

void TComboBox::HandleCreated() {
  for (const std::string& Item : FItems) Perform(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(Item).c_str()));
  Perform(CB_SETCURSEL, static_cast<WPARAM>(FItemIndex));
}

void TComboBox::Clear() {
  FItems.clear();
  FItemIndex = -1;
  Perform(CB_RESETCONTENT);
}

void TComboBox::AddItem(const std::string& AText) {
  FItems.push_back(AText);
  Perform(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(AText).c_str()));
}

void TComboBox::SetItemIndex(int AIndex) {
  FItemIndex = AIndex >= 0 && AIndex < Count() ? AIndex : -1;
  Perform(CB_SETCURSEL, static_cast<WPARAM>(FItemIndex));
}

std::string TComboBox::SelectedText() const { return FItemIndex >= 0 ? FItems[static_cast<size_t>(FItemIndex)] : std::string(); }

int TComboBox::IndexOfNoCase(const std::string& AText) const {
  for (int I = 0; I < Count(); ++I)
    if (SameTextAscii(FItems[static_cast<size_t>(I)], AText)) return I;
  return -1;
}

bool TComboBox::DroppedDown() const { return Perform(CB_GETDROPPEDSTATE) != 0; }

// Esc and Enter while the list is dropped down close the list only: the
// form must not take them as Cancel (losing what was typed) or OK.
void TComboBox::KeyDown(WORD& AKey) {
  if ((AKey == VK_ESCAPE || AKey == VK_RETURN) && DroppedDown()) {
    Perform(CB_SHOWDROPDOWN, FALSE);
    AKey = 0;
  }
}

void TComboBox::Command(WORD ANotifyCode) {
  if (ANotifyCode != CBN_SELCHANGE) return;
  const LRESULT Sel = Perform(CB_GETCURSEL);
  FItemIndex = Sel >= 0 && Sel < Count() ? static_cast<int>(Sel) : -1;
  if (OnChange) OnChange(*this);
}

}  // namespace mvn
