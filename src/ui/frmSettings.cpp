#include "ui/frmSettings.h"

#include "base/uText.h"
#include "i18n/uTranslator.h"
#include "ui/frmDialogs.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uFolderDialog.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {

namespace {

constexpr int32_t ModAlt = 1, ModCtrl = 2, ModShift = 4;
constexpr COLORREF HintColor = RGB(128, 128, 128);

class TSettingsForm : public TForm {
 public:
  explicit TSettingsForm(TAppSettings& ASettings);
  const char* ClassName() const noexcept override { return "TSettingsForm"; }

 private:
  void EdHotKeyDown(WORD& AKey);
  void BtnClearHotKeyClick();
  void BtnBrowseClick();
  void BtnOkClick();
  void ShowHotKey();

  TAppSettings& FSettings;
  TEdit* FEdPath;
  TEdit* FEdHotKey;
  int32_t FHotKeyModifiers;
  int32_t FHotKeyVK;
};

TSettingsForm::TSettingsForm(TAppSettings& ASettings)
    : TForm(TFormArgs{.Caption = TLang("cfg.title"), .Width = 500, .Height = 300, .KeyPreview = true}),
      FSettings(ASettings),
      FHotKeyModifiers(ASettings.HotKeyModifiers),
      FHotKeyVK(ASettings.HotKeyVK) {
  OnKeyPress = [this](TForm&, wchar_t& AKey) {
    if (AKey != 27) return;
    AKey = 0;
    SetModalResult(mrCancel);
  };

  auto& Fields = Add<TPanel>(TPanelArgs{.Place = {.Align = alTop, .Height = 180}});
  auto Caption = [&](const char* AKey, int ATop) {
    Fields.Add<TLabel>(TLabelArgs{.Caption = TLang(AKey),
                                  .Place = {.Left = 24, .Top = ATop, .Width = 120, .Height = 17},
                                  .Layout = tlCenter});
  };
  auto Hint = [&](const char* AKey, int ATop) {
    Fields.Add<TLabel>(TLabelArgs{.Caption = TLang(AKey),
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
  FEdHotKey = &Fields.Add<TEdit>(TEditArgs{.Text = HotKeyToString(FHotKeyModifiers, FHotKeyVK),
                                           .Place = {.Left = 150, .Top = 100, .Width = 220, .Height = 28},
                                           .ReadOnly = true,
                                           .WindowBackground = true,
                                           .OnKeyDown = [this](TEdit&, WORD& AKey) { EdHotKeyDown(AKey); }});
  Fields.Add<TButton>(TButtonArgs{.Caption = TLang("cfg.clear_hotkey"),
                                  .Place = {.Left = 390, .Top = 100, .Width = 84, .Height = 28},
                                  .OnClick = [this](TButton&) { BtnClearHotKeyClick(); }});
  Hint("cfg.hotkey_hint", 136);

  auto& Buttons = Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = 50}});
  Buttons.Add<TButton>(TButtonArgs{
      .Caption = TLang("common.ok"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8 + 100 + 16, .Width = 100, .Height = 30},
      .OnClick = [this](TButton&) { BtnOkClick(); },
      .Default = true});
  Buttons.Add<TButton>(TButtonArgs{
      .Caption = TLang("common.cancel"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8, .Width = 100, .Height = 30},
      .ModalResult = mrCancel});
  ActiveControl = FEdPath;
}

void TSettingsForm::ShowHotKey() { FEdHotKey->SetText(HotKeyToString(FHotKeyModifiers, FHotKeyVK)); }

// Every key is taken as it comes, modifiers, Esc and Enter included; the last
// one wins.
void TSettingsForm::EdHotKeyDown(WORD& AKey) {
  if (AKey == 0) return;
  int32_t Mods = 0;
  if (GetKeyState(VK_CONTROL) < 0) Mods |= ModCtrl;
  if (GetKeyState(VK_MENU) < 0) Mods |= ModAlt;
  if (GetKeyState(VK_SHIFT) < 0) Mods |= ModShift;
  FHotKeyModifiers = Mods;
  FHotKeyVK = AKey;
  ShowHotKey();
  AKey = 0;
}

void TSettingsForm::BtnClearHotKeyClick() {
  FHotKeyModifiers = 0;
  FHotKeyVK = 0;
  FEdHotKey->SetText("");
}

void TSettingsForm::BtnBrowseClick() {
  const std::string Folder = ExecuteFolderDialog(TFolderDialogArgs{.Title = TLang("cfg.data_dir"), .Owner = this});
  if (!Folder.empty()) FEdPath->SetText(Folder);
}

void TSettingsForm::BtnOkClick() {
  FSettings.DataDir = Trim(FEdPath->Text());
  FSettings.HotKeyModifiers = FHotKeyModifiers;
  FSettings.HotKeyVK = FHotKeyVK;
  // The new values hold for this session either way; the user is told when
  // they will not survive a restart.
  if (!FSettings.Save())
    ShowErrorDialog(TLang("cfg.title"), FormatStr(TLang("gl.sample_fail_write"), FSettings.FilePath()));
  SetModalResult(mrOk);
}

}  // namespace

std::string HotKeyToString(int32_t AMods, int32_t AVK) {
  if (AMods == 0 && AVK == 0) return {};
  std::string R;
  if (AMods & ModCtrl) R += "Ctrl + ";
  if (AMods & ModAlt) R += "Alt + ";
  if (AMods & ModShift) R += "Shift + ";
  if (AVK != 0) {
    // The character whose code is the key's low byte, as UTF-8.
    const auto Code = static_cast<unsigned char>(AVK & 0xFF);
    if (Code < 0x80) {
      R += static_cast<char>(Code);
    } else {
      R += static_cast<char>(0xC0 | (Code >> 6));
      R += static_cast<char>(0x80 | (Code & 0x3F));
    }
  }
  return R;
}

void ShowSettings(TAppSettings& ASettings) {
  TSettingsForm Form(ASettings);
  LoadFormIcon(Form);
  Form.ShowModal();
}

}  // namespace mvn
