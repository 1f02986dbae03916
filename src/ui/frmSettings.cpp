/*
 * A modal dialog edits two settings, the data directory and a global hotkey, and writes them back
 * into a TAppSettings. The form keeps a working copy of the hotkey in FHotKeyModifiers and
 * FHotKeyVK. The read-only hotkey box captures key presses through EdHotKeyDown, which uses
 * IsModifierKey and HotKeyAcceptable to decide which presses count. HotKeyToString and KeyName
 * turn the stored pair back into text for the box. Only BtnOkClick copies the edited values into
 * the settings and saves them, so Esc and Cancel leave ASettings as it was.
 */
#include "ui/frmSettings.h"

#include <cstdio>

#include "base/uText.h"
#include "i18n/uTranslator.h"
#include "ui/frmDialogs.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uFolderDialog.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {

namespace {

// Bit flags combined into one int32_t: Ctrl with Shift is 2 | 4 = 6. HotKeyAcceptable and
// HotKeyToString test these same bits, so stored settings must use them too.
constexpr int32_t ModAlt = 1, ModCtrl = 2, ModShift = 4;
constexpr COLORREF HintColor = RGB(128, 128, 128);

// The form edits a copy of the hotkey and only reaches the caller's settings object when OK is
// pressed.
class TSettingsForm : public TForm {
 public:
  explicit TSettingsForm(TAppSettings& ASettings);
  const char* ClassName() const noexcept override { return "TSettingsForm"; }

 private:
  // Handler for the read-only hotkey box; it turns each key press into a new combination or into a
  // refusal shown on the hint line.
  void EdHotKeyDown(WORD& AKey);
  void BtnClearHotKeyClick();
  void BtnBrowseClick();
  void BtnOkClick();
  void ShowHotKey();
  void ShowHotKeyHint(const char* AKey);

  TAppSettings& FSettings;
  TEdit* FEdPath;
  TEdit* FEdHotKey;
  // Set in the constructor right after the hint label is created; ShowHotKeyHint dereferences it
  // without a check.
  TLabel* FHotKeyHint = nullptr;
  // Working copy of the hotkey; 0 and 0 mean no hotkey. Written to FSettings only in BtnOkClick.
  int32_t FHotKeyModifiers;
  int32_t FHotKeyVK;
};

TSettingsForm::TSettingsForm(TAppSettings& ASettings)
    : TForm(TFormArgs{.Caption = TLang("cfg.title"), .Width = 500, .Height = 300, .KeyPreview = true}),
      FSettings(ASettings),
      FHotKeyModifiers(ASettings.HotKeyModifiers),
      FHotKeyVK(ASettings.HotKeyVK) {
  // KeyPreview lets the form see keys before its controls; character 27 is Esc. Clearing AKey
  // consumes the key before the dialog closes with mrCancel.
  OnKeyPress = [this](TForm&, wchar_t& AKey) {
    if (AKey != 27) return;
    AKey = 0;
    SetModalResult(mrCancel);
  };

  auto& Fields = Add<TPanel>(TPanelArgs{.Place = {.Align = alTop, .Height = 180}});
  // The caption is 17 high and vertically centred, and is placed at Top 21 beside a field at Top
  // 16 of height 28: 16 + (28 - 17) / 2 = 21.5.
  auto Caption = [&](const char* AKey, int ATop) {
    Fields.Add<TLabel>(TLabelArgs{.Caption = TLang(AKey),
                                  .Place = {.Left = 24, .Top = ATop, .Width = 120, .Height = 17},
                                  .Layout = tlCenter});
  };
  // Returns the label so that the hotkey hint can be kept and re-texted later.
  auto Hint = [&](const char* AKey, int ATop) -> TLabel& {
    return Fields.Add<TLabel>(TLabelArgs{.Caption = TLang(AKey),
                                  .Place = {.Left = 150, .Top = ATop, .Width = 310, .Height = 16},
                                  .ShowAccelChar = false,
                                  .TextColor = HintColor,
                                  .FontSize = 8});
  };

  Caption("cfg.data_dir", 21);
  FEdPath = &Fields.Add<TEdit>(
      TEditArgs{.Text = ASettings.DataDir, .Place = {.Left = 150, .Top = 16, .Width = 220, .Height = 28}});
  Fields.Add<TButton>(TButtonArgs{.Caption = TLang("cfg.browse"),
                                  .Place = {.Left = 390, .Top = 16, .Width = 84, .Height = 28},
                                  .OnClick = [this](TButton&) { BtnBrowseClick(); }});
  Hint("cfg.data_dir_hint", 52);

  Caption("cfg.hotkey", 105);
  // Read-only, so typed characters never land in the box; its text changes only through ShowHotKey
  // and BtnClearHotKeyClick.
  FEdHotKey = &Fields.Add<TEdit>(TEditArgs{.Text = HotKeyToString(FHotKeyModifiers, FHotKeyVK),
                                           .Place = {.Left = 150, .Top = 100, .Width = 220, .Height = 28},
                                           .ReadOnly = true,
                                           .WindowBackground = true,
                                           .OnKeyDown = [this](TEdit&, WORD& AKey) { EdHotKeyDown(AKey); }});
  Fields.Add<TButton>(TButtonArgs{.Caption = TLang("cfg.clear_hotkey"),
                                  .Place = {.Left = 390, .Top = 100, .Width = 84, .Height = 28},
                                  .OnClick = [this](TButton&) { BtnClearHotKeyClick(); }});
  FHotKeyHint = &Hint("cfg.hotkey_hint", 136);

  auto& Buttons = Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = 50}});
  // Both buttons are anchored to the right edge. Cancel sits 8 px from it, and OK sits 8 + 100 +
  // 16 = 124 px from it, which leaves a 16 px gap between them.
  Buttons.Add<TButton>(TButtonArgs{
      .Caption = TLang("common.ok"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8 + 100 + 16, .Width = 100, .Height = 30},
      .OnClick = [this](TButton&) { BtnOkClick(); },
      .Default = true});
  // Cancel closes through ModalResult alone and never writes the settings.
  Buttons.Add<TButton>(TButtonArgs{
      .Caption = TLang("common.cancel"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8, .Width = 100, .Height = 30},
      .ModalResult = mrCancel});
  ActiveControl = FEdPath;
}

void TSettingsForm::ShowHotKey() { FEdHotKey->SetText(HotKeyToString(FHotKeyModifiers, FHotKeyVK)); }

void TSettingsForm::ShowHotKeyHint(const char* AKey) { FHotKeyHint->SetText(TLang(AKey)); }

// The box takes a key that makes a usable hotkey: one with Ctrl or Alt, or a
// function key. A key that every program types (a letter, Space, Delete...)
// is refused with a word on the hint line, and a modifier alone waits for
// its key. Esc and Enter alone are left to the dialog: Cancel and OK.
void TSettingsForm::EdHotKeyDown(WORD& AKey) {
  // A key already cleared by an earlier handler is left alone.
  if (AKey == 0) return;
  int32_t Mods = 0;
  // A negative GetKeyState result means the key is held down at the time of this message.
  if (GetKeyState(VK_CONTROL) < 0) Mods |= ModCtrl;
  if (GetKeyState(VK_MENU) < 0) Mods |= ModAlt;
  if (GetKeyState(VK_SHIFT) < 0) Mods |= ModShift;
  if (Mods == 0 && (AKey == VK_ESCAPE || AKey == VK_RETURN)) return;
  // A modifier pressed alone is consumed, and the box keeps its old text. For example, Ctrl then R
  // gives Mods = 2 and AKey = 'R', so the box shows "Ctrl + R".
  if (!IsModifierKey(AKey)) {
    if (HotKeyAcceptable(Mods, AKey)) {
      FHotKeyModifiers = Mods;
      FHotKeyVK = AKey;
      ShowHotKey();
      ShowHotKeyHint("cfg.hotkey_hint");
    } else {
      ShowHotKeyHint("cfg.hotkey_needs_modifier");
    }
  }
  // Every key that reaches this point is consumed, whether it was accepted or refused, so no key
  // does its usual work while the box has the focus.
  AKey = 0;
}

void TSettingsForm::BtnClearHotKeyClick() {
  // 0 and 0 is the no-hotkey state; HotKeyToString renders it as an empty string.
  FHotKeyModifiers = 0;
  FHotKeyVK = 0;
  FEdHotKey->SetText("");
  ShowHotKeyHint("cfg.hotkey_hint");
}

void TSettingsForm::BtnBrowseClick() {
  // An empty result means the dialog was cancelled or failed; in that case the typed path is kept.
  const std::string Folder = ExecuteFolderDialog(TFolderDialogArgs{.Title = TLang("cfg.data_dir"), .Owner = this});
  if (!Folder.empty()) FEdPath->SetText(Folder);
}

void TSettingsForm::BtnOkClick() {
  // Surrounding blanks are trimmed before storing, so a path of only spaces is stored as empty.
  FSettings.DataDir = Trim(FEdPath->Text());
  FSettings.HotKeyModifiers = FHotKeyModifiers;
  FSettings.HotKeyVK = FHotKeyVK;
  // The new values hold for this session either way; the user is told when
  // they will not survive a restart.
  if (!FSettings.Save())
    ShowErrorDialog(TLang("cfg.title"), FormatStr(TLang("gl.sample_fail_write"), FSettings.FilePath()));
  // The dialog closes as confirmed even after a failed save, because the values already stand in
  // FSettings.
  SetModalResult(mrOk);
}

}  // namespace

// Covers both the generic codes and the left and right variants, plus both Windows keys.
bool IsModifierKey(int32_t AVK) {
  switch (AVK) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL:
    case VK_LMENU: case VK_RMENU: case VK_LWIN: case VK_RWIN:
      return true;
    default:
      return false;
  }
}

// Only codes from 1 to 0xFF count. F1–F24 need no modifier; any other key needs Ctrl or Alt. For
// example, Shift+A (4, 'A') is refused, Ctrl+Shift+A (6, 'A') is accepted, and F7 with no modifier
// is accepted.
bool HotKeyAcceptable(int32_t AMods, int32_t AVK) {
  if (AVK <= 0 || AVK > 0xFF || IsModifierKey(AVK)) return false;
  if (AVK >= VK_F1 && AVK <= VK_F24) return true;
  return (AMods & (ModCtrl | ModAlt)) != 0;
}

namespace {

// The name printed on the key, for the keys that carry a word rather than a
// character.
const char* NamedKey(int32_t AVK) {
  // Returns nullptr for keys without a word name; KeyName then tries the keyboard layout.
  switch (AVK) {
    case VK_SPACE: return "Space";
    case VK_RETURN: return "Enter";
    case VK_TAB: return "Tab";
    case VK_BACK: return "Backspace";
    case VK_ESCAPE: return "Esc";
    case VK_DELETE: return "Delete";
    case VK_INSERT: return "Insert";
    case VK_HOME: return "Home";
    case VK_END: return "End";
    case VK_PRIOR: return "Page Up";
    case VK_NEXT: return "Page Down";
    case VK_LEFT: return "Left";
    case VK_RIGHT: return "Right";
    case VK_UP: return "Up";
    case VK_DOWN: return "Down";
    case VK_PAUSE: return "Pause";
    case VK_CANCEL: return "Break";
    case VK_SNAPSHOT: return "Print Screen";
    case VK_SCROLL: return "Scroll Lock";
    case VK_CAPITAL: return "Caps Lock";
    case VK_NUMLOCK: return "Num Lock";
    case VK_APPS: return "Menu";
    case VK_MULTIPLY: return "Num *";
    case VK_ADD: return "Num +";
    case VK_SUBTRACT: return "Num -";
    case VK_DECIMAL: return "Num .";
    case VK_DIVIDE: return "Num /";
    default: return nullptr;
  }
}

// Checks are tried in order. Letters and digits have virtual codes equal to their ASCII
// characters. Function keys count from VK_F1: VK_F1 + 6 gives "F7". Numpad digits become "Num 5".
// Named keys, then the layout's character, then "Key n" follow.
std::string KeyName(int32_t AVK) {
  if ((AVK >= 'A' && AVK <= 'Z') || (AVK >= '0' && AVK <= '9')) return std::string(1, static_cast<char>(AVK));
  if (AVK >= VK_F1 && AVK <= VK_F24) return "F" + std::to_string(AVK - VK_F1 + 1);
  if (AVK >= VK_NUMPAD0 && AVK <= VK_NUMPAD9) return "Num " + std::to_string(AVK - VK_NUMPAD0);
  if (const char* Name = NamedKey(AVK)) return Name;
  // Punctuation keys: the character the keyboard layout puts on them.
  const UINT Char = MapVirtualKeyW(static_cast<UINT>(AVK), MAPVK_VK_TO_CHAR) & 0x7FFF;
  if (Char > L' ' && Char < 0x7F) return std::string(1, static_cast<char>(Char));
  char Code[16];
  // A last resort for keys with no name and no printable character: the decimal virtual-key code.
  snprintf(Code, sizeof(Code), "Key %d", static_cast<int>(AVK));
  return Code;
}

}  // namespace

// Empty only when both are 0. Modifiers always come in the order Ctrl, Alt, Shift: (6, 'S') gives
// "Ctrl + Shift + S". With modifiers but key 0, the text ends in "+ ".
std::string HotKeyToString(int32_t AMods, int32_t AVK) {
  if (AMods == 0 && AVK == 0) return {};
  std::string R;
  if (AMods & ModCtrl) R += "Ctrl + ";
  if (AMods & ModAlt) R += "Alt + ";
  if (AMods & ModShift) R += "Shift + ";
  if (AVK != 0) R += KeyName(AVK & 0xFF);
  return R;
}

// The form lives only for this call. When ShowModal returns, ASettings already holds any confirmed
// values.
void ShowSettings(TAppSettings& ASettings) {
  TSettingsForm Form(ASettings);
  LoadFormIcon(Form);
  Form.ShowModal();
}

}  // namespace mvn
