// Lives with the update feature it drives: the check, the update window and
// the download all start here.
#include "update/frmAbout.h"

#include <windows.h>
#include <shellapi.h>

#include "base/uModule.h"
#include "base/uText.h"
#include "base/uUnicode.h"
#include "i18n/uTranslator.h"
#include "ui/frmDialogs.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uImage.h"
#include "ui/wnd/uLinkLabel.h"
#include "ui/wnd/uWndControls.h"
#include "update/uProgressForm.h"
#include "update/uUpdateCheckThread.h"
#include "update/uUpdateForm.h"
#include "update/uVersionCheck.h"

namespace mvn {

namespace {

// A raw data resource of this module; false when there is none. AData
// stays empty when it cannot be loaded.
bool FindRawResource(const wchar_t* AName, std::string_view& AData) {
  // AData is cleared first, so callers can tell two cases apart: false means no such resource,
  // while true with an empty view means it exists but could not be loaded or has no bytes.
  AData = {};
  const HMODULE Module = ThisModule();
  const HRSRC Info = FindResourceW(Module, AName, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!Info) return false;
  const HGLOBAL Loaded = LoadResource(Module, Info);
  const void* Bytes = Loaded ? LockResource(Loaded) : nullptr;
  const DWORD Size = SizeofResource(Module, Info);
  // The view points straight into the module's loaded resource memory and is not a copy; it stays
  // usable while the module is loaded and needs no freeing.
  if (Bytes && Size > 0) AData = std::string_view(static_cast<const char*>(Bytes), Size);
  // This is true even when loading or locking failed; OnPrivacyClick reports that case through the
  // empty view.
  return true;
}

void ShellOpen(const std::string& ATarget) {
  // The shell picks the handler from the target, so a "mailto:" address opens the mail program and
  // a web address opens the browser.
  ShellExecuteW(nullptr, L"open", Utf8ToWide(ATarget).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

class TAboutForm : public TForm {
 public:
  TAboutForm();
  ~TAboutForm() override;
  const char* ClassName() const noexcept override { return "TAboutForm"; }

 private:
  void FormShow();
  void OnPrivacyClick();
  void OnUpdateClick();
  void DoCheckUpdateComplete(const TVersionInfo& AInfo);

  TButton* FBtnUpdate = nullptr;
  TPanel* FTopPan = nullptr;
  TImage* FImg = nullptr;
  TLabel* FNameLbl = nullptr;
  TLabel* FVerLbl = nullptr;
  // The running check; nullptr when none runs.
  TUpdateCheckThread* FUpdateThread = nullptr;
};

TAboutForm::TAboutForm()
    : TForm(TFormArgs{.Caption = TLang("about.title"), .Width = 420, .Height = 340, .KeyPreview = true}) {
  const bool Zh = LocaleCode() == "zh";
  FTopPan = &Add<TPanel>(TPanelArgs{.Place = {.Align = alTop, .Top = 8, .Height = 80}});
  FNameLbl = &FTopPan->Add<TLabel>(TLabelArgs{.Caption = Zh ? PRODUCT_NAME_ZH : PRODUCT_NAME,
                                             .ShowAccelChar = false,
                                             .FontSize = 13,
                                             .Bold = true});
  FVerLbl = &FTopPan->Add<TLabel>(TLabelArgs{.Caption = std::string("v") + PRODUCT_VERSION,
                                            .ShowAccelChar = false,
                                            .TextColor = RGB(128, 128, 128),
                                            .FontSize = 9});
  // The labels are sized to their text here, so FormShow can read their real Place.Width and
  // Place.Height when it centres the group.
  FNameLbl->AutoSize();
  FVerLbl->AutoSize();
  FImg = &FTopPan->Add<TImage>(TImageArgs{.Place = {.Width = 64, .Height = 64}});
  try {
    std::string_view Logo;
    if (FindRawResource(L"APPIMAGE", Logo)) FImg->LoadFromBytes(Logo);
  } catch (...) {
    // Without its logo the window is still whole.
  }

  auto& Content = Add<TPanel>(TPanelArgs{.Place = {.Align = alClient, .Left = 24, .Top = 12, .Right = 24}});
  Content.Add<TLinkLabel>(TLinkLabelArgs{
      .Label = {.Caption = TLang("about.email") + ": " + SUPPORT_EMAIL,
                .Place = {.Align = alTop, .Top = 6, .Height = 22},
                .Layout = tlCenter},
      .OnClick = [](TLinkLabel&) { ShellOpen(std::string("mailto:") + SUPPORT_EMAIL); }});
  Content.Add<TLinkLabel>(TLinkLabelArgs{
      .Label = {.Caption = TLang("about.website") + ": " + ServiceBaseUrl(),
                .Place = {.Align = alTop, .Height = 22},
                .Layout = tlCenter},
      .OnClick = [](TLinkLabel&) { ShellOpen(ServiceBaseUrl()); }});

  auto& Buttons = Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = 50}});
  auto& Close = Buttons.Add<TButton>(TButtonArgs{
      .Caption = TLang("common.close"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8, .Width = 100, .Height = 30},
      .ModalResult = mrOk});
  Buttons.Add<TButton>(TButtonArgs{
      .Caption = TLang("about.privacyPolicy"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8 + 100 + 16, .Width = 110, .Height = 30},
      .OnClick = [this](TButton&) { OnPrivacyClick(); }});
  FBtnUpdate = &Buttons.Add<TButton>(TButtonArgs{
      .Caption = TLang("about.checkUpdate"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8 + 100 + 16 + 110 + 16, .Width = 110, .Height = 30},
      .OnClick = [this](TButton&) { OnUpdateClick(); }});
  // The Close button gets the initial focus, so Enter closes the window.
  ActiveControl = &Close;

  OnShow = [this](TForm&) { FormShow(); };
  OnKeyPress = [this](TForm&, wchar_t& AKey) {
    // Esc (27) is cleared so no control also handles it, then the window closes as if Close were
    // pressed.
    if (AKey == 27) {
      AKey = 0;
      SetModalResult(mrOk);
    }
  };
}

TAboutForm::~TAboutForm() {
  // Closed while a check runs: its result has nobody to go to.
  if (FUpdateThread) {
    FUpdateThread->Abandon();
    FUpdateThread = nullptr;
    // The wait window is a single global opened by OnUpdateClick; it is closed here so it does not
    // outlive the form that asked for it.
    CloseProgressForm();
  }
}

void TAboutForm::FormShow() {
  if (!FImg || !FNameLbl || !FTopPan || !FTopPan->HandleAllocated()) return;
  RECT Client;
  GetClientRect(FTopPan->Handle(), &Client);
  // The client width is in physical pixels and is scaled to 96-DPI units, the same units as Place.
  // For example, 600 pixels at 144 DPI gives 400. With a 64-wide image, a 12 gap and a 200-wide
  // name, the group is 276 wide and X = (400 - 276) / 2 = 62.
  const int PanelWidth = MulDiv(Client.right - Client.left, 96, ScreenDpi());
  const int GroupWidth = FImg->Place.Width + 12 + FNameLbl->Place.Width;
  int X = (PanelWidth - GroupWidth) / 2;
  // When the group is wider than the panel, it starts at the left edge instead of going negative.
  if (X < 0) X = 0;
  FImg->Place.Left = X;
  FImg->Place.Top = 6;
  FNameLbl->Place.Left = X + FImg->Place.Width + 12;
  FNameLbl->Place.Top = 12;
  if (FVerLbl) {
    // This centres the version label under the name: name left, plus half the name's width, minus
    // half the label's width.
    FVerLbl->Place.Left = FNameLbl->Place.Left + FNameLbl->Place.Width / 2 - FVerLbl->Place.Width / 2;
    FVerLbl->Place.Top = FNameLbl->Place.Top + FNameLbl->Place.Height + 2;
  }
  // The new Place values take effect only when the panel lays out its children again.
  FTopPan->Realign();
}

void TAboutForm::OnPrivacyClick() {
  const wchar_t* Name = LocaleCode() == "zh" ? L"PRIVACY_ZH" : L"PRIVACY_EN";
  std::string_view Data;
  // A missing resource and an empty one show different messages.
  if (!FindRawResource(Name, Data)) {
    ShowErrorDialog(TLang("about.title"), TLang("about.privacy_res_missing"));
    return;
  }
  if (Data.empty()) {
    ShowErrorDialog(TLang("about.title"), TLang("about.privacy_load_fail"));
    return;
  }
  // A UTF-8 byte-order mark is dropped so it does not show as stray characters at the start of the
  // memo.
  if (Data.substr(0, 3) == "\xEF\xBB\xBF") Data.remove_prefix(3);

  // The button caption may carry an access-key mark such as "(&P)", which does not belong in a
  // window title.
  TForm Privacy(TFormArgs{.Caption = StripAccessKey(TLang("about.privacyPolicy")),
                          .Width = 520, .Height = 500, .KeyPreview = true});
  LoadFormIcon(Privacy);
  auto& Bottom = Privacy.Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = 46}});
  auto& Close = Bottom.Add<TButton>(TButtonArgs{
      .Caption = TLang("common.close"),
      .Place = {.Anchors = akTop | akRight, .Top = 8, .Right = 8, .Width = 90, .Height = 30},
      .ModalResult = mrOk});
  auto& Text = Privacy.Add<TMemo>(TMemoArgs{.Text = std::string(Data),
                                            .Place = {.Align = alClient, .Left = 8, .Top = 8, .Right = 8, .Bottom = 8},
                                            .ReadOnly = true,
                                            .WordWrap = true,
                                            .ScrollBars = ssVertical});
  Privacy.DefaultButton = &Close;
  // Close answers Enter, while the memo takes focus so the arrow keys and paging scroll the text.
  Privacy.ActiveControl = &Text;
  Privacy.OnKeyPress = [](TForm& ASender, wchar_t& AKey) {
    if (AKey == 27) {
      AKey = 0;
      ASender.SetModalResult(mrOk);
    }
  };
  Privacy.ShowModal();
}

void TAboutForm::OnUpdateClick() {
  // A second click while a check is running is ignored.
  if (FUpdateThread) return;
  // Set before anything lets messages through, so that a second click finds
  // the check running.
  FUpdateThread = TUpdateCheckThread::Create(LocaleCode(), [this](const TVersionInfo& AInfo) {
    DoCheckUpdateComplete(AInfo);
  });
  try {
    FBtnUpdate->SetEnabled(false);
    FBtnUpdate->SetText(TLang("about.checking"));
    // Pending messages are handled here so the disabled button repaints before the wait window
    // appears; that is why FUpdateThread had to be set beforehand.
    Application().ProcessMessages();
    ShowSimpleProgress(TLang("update.checking"));
    // The thread is started last, so any earlier throw reaches the catch while the thread has not
    // run yet.
    FUpdateThread->Start();
  } catch (...) {
    // Never started: there is no thread to wait for or to tell.
    FUpdateThread->Discard();
    FUpdateThread = nullptr;
    CloseProgressForm();
    FBtnUpdate->SetEnabled(true);
    FBtnUpdate->SetText(TLang("about.checkUpdate"));
    // The button and wait window are restored first, and the error is then passed on to the
    // caller.
    throw;
  }
}

void TAboutForm::DoCheckUpdateComplete(const TVersionInfo& AInfo) {
  // The pointer is cleared first so a new check can start and the destructor does not abandon a
  // check that has already finished.
  FUpdateThread = nullptr;
  CloseProgressForm();
  FBtnUpdate->SetEnabled(true);
  FBtnUpdate->SetText(TLang("about.checkUpdate"));
  // An error message wins over HasUpdate, whatever the latter says.
  if (!AInfo.ErrorMessage.empty()) {
    ShowPromptDialog(TLang("about.title"), TLang("about.checkFailed") + "\r\n" + AInfo.ErrorMessage, false);
  } else if (AInfo.HasUpdate) {
    ShowUpdateForm(AInfo, LocaleCode());
  } else {
    ShowPromptDialog(TLang("about.title"), TLang("update.latest"), false);
  }
}

}  // namespace

std::string StripAccessKey(const std::string& S) {
  std::string R = S;
  const size_t I = R.find("(&");
  // Only a four-character mark of the form "(&X)" is cut out. For "Privacy Policy (&P)" the mark
  // is found at 15, R[18] is ')', and erasing it leaves "Privacy Policy ". The I + 3 < size test
  // keeps R[I + 3] in range.
  if (I != std::string::npos && I + 3 < R.size() && R[I + 3] == ')') R.erase(I, 4);
  std::string Out;
  for (char C : R)
    if (C != '&') Out += C;
  return Trim(Out);
}

void ShowAbout() {
  // The form lives only for the modal run; if a check is still going when it closes, the
  // destructor handles it.
  TAboutForm Form;
  LoadFormIcon(Form);
  Form.ShowModal();
}

}  // namespace mvn
