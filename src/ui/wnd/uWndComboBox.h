// A drop-down list the user picks from and cannot type into.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/wnd/uWnd.h"

namespace mvn {

class TComboBox;

struct TComboBoxArgs {
  // Height is the field's: the system sizes it from the font. The dropped
  // list adds room for DropDownCount entries below it.
  TPlace Place{};
  int DropDownCount = 12;
  // The user picked another entry (not raised when the program selects one).
  std::function<void(TComboBox& ASender)> OnChange = nullptr;
};

// Entries and the selection are kept by the object too, so a list may be
// filled before its window exists.
class TComboBox : public TControl {
 public:
  explicit TComboBox(TComboBoxArgs AArgs);
  const char* ClassName() const noexcept override { return "TComboBox"; }
  std::function<void(TComboBox& ASender)> OnChange = nullptr;

  void Clear();
  void AddItem(const std::string& AText);
  int Count() const noexcept { return static_cast<int>(FItems.size()); }
  const std::string& Item(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)); }
  // The selected entry, or -1 when none is.
  int ItemIndex() const noexcept { return FItemIndex; }
  // Any value outside the entries selects nothing.
  void SetItemIndex(int AIndex);
  // The selected entry's text; empty when none is selected.
  std::string SelectedText() const;
  // The first entry equal to AText, ignoring the case of ASCII letters, or -1.
  int IndexOfNoCase(const std::string& AText) const;
  // The list is dropped down (the user is choosing).
  bool DroppedDown() const;

 protected:
  TCreateParams CreateParams() const override;
  void HandleCreated() override;
  void Command(WORD ANotifyCode) override;
  void KeyDown(WORD& AKey) override;

 private:
  std::vector<std::string> FItems;
  int FItemIndex = -1;
};

}  // namespace mvn
