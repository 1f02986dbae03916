/*
 * Builds the modal update window from one version-check result. Two labels show the running and
 * the offered version, and a memo shows the release notes. A bottom strip holds Later plus either
 * Download or, for an answer that came over plain HTTP, a warning text instead. Download joins the
 * answer's path to the web site, hands the address and the expected digest to the progress form,
 * and then closes the window with OK. ShowUpdateForm builds the form on the stack, sets its icon
 * and returns the modal result.
 */
#include "update/uUpdateForm.h"

#include "i18n/uTranslator.h"
#include "ui/frmDialogs.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uWndControls.h"
#include "update/uProgressForm.h"

namespace mvn {

namespace {

class TUpdateForm : public TForm {
 public:
  TUpdateForm(const TVersionInfo& AInfo, std::string ALocale);
  const char* ClassName() const noexcept override { return "TUpdateForm"; }

 private:
  void DownloadClick();

  TVersionInfo FInfo;
  std::string FLocale;
};

TUpdateForm::TUpdateForm(const TVersionInfo& AInfo, std::string ALocale)
    : TForm(TFormArgs{.Caption = TLang("update.title"), .Width = 480, .Height = 360, .KeyPreview = true}),
      FInfo(AInfo),
      FLocale(std::move(ALocale)) {
  // Texts from the service are shown as they are: an "&" is no access key.
  Add<TLabel>(TLabelArgs{.Caption = TLang("update.current") + " " + PRODUCT_VERSION,
                         .Place = {.Align = alTop, .Left = 16, .Top = 12, .Right = 16, .Height = 24},
                         .ShowAccelChar = false,
                         .Layout = tlCenter});
  Add<TLabel>(TLabelArgs{
      .Caption = TLang("update.new") + " " + FInfo.CurrentVersion + "  (" + FInfo.ReleaseDate + ")",
      .Place = {.Align = alTop, .Left = 16, .Top = 4, .Right = 16, .Height = 20},
      .ShowAccelChar = false,
      .Layout = tlCenter});
  auto& Strip = Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = 50}});
  Add<TMemo>(TMemoArgs{.Text = FInfo.ReleaseNotes,
                                     .Place = {.Align = alClient, .Left = 16, .Top = 8, .Right = 16, .Bottom = 8},
                                     .ReadOnly = true,
                                     .WordWrap = true,
                                     .ScrollBars = ssVertical});
  auto& Later = Strip.Add<TButton>(TButtonArgs{
      .Caption = TLang("update.later"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8, .Width = 90, .Height = 30},
      .ModalResult = mrCancel});
  // The label's right edge stops 12 px short of Later, which sits 8 px from the strip's edge and
  // is 90 px wide: 8 + 90 + 12 = 110.
  if (FInfo.OverPlainHttp) {
    // Whoever sat on the unencrypted path may have written the answer: it
    // may tell that a version exists, but where it comes from is the user's
    // business, on the web site.
    Strip.Add<TLabel>(TLabelArgs{
        .Caption = TLang("update.plain_http"),
        .Place = {.Anchors = akLeft | akTop | akRight, .Left = 16, .Top = 4, .Right = 8 + 90 + 12, .Height = 42},
        .WordWrap = true,
        .ShowAccelChar = false,
        .Layout = tlCenter});
  } else {
    // Download sits 8 px left of Later: 8 px margin plus 90 px of Later plus an 8 px gap puts its
    // right edge 106 px from the strip's edge.
    Strip.Add<TButton>(TButtonArgs{
        .Caption = TLang("update.download"),
        .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8 + 90 + 8, .Width = 90, .Height = 30},
        .OnClick = [this](TButton&) { DownloadClick(); }});
  }
  OnKeyPress = [this](TForm&, wchar_t& AKey) {
    // 27 is Esc. The key is zeroed so the focused control does not handle it too.
    if (AKey == 27) {
      AKey = 0;
      SetModalResult(mrCancel);
    }
  };
  // The window opens with focus on Later rather than Download.
  ActiveControl = &Later;
}

void TUpdateForm::DownloadClick() {
  // Repeats the plain-HTTP rule here even though no Download button exists in that case.
  if (FInfo.DownloadUrl.empty() || FInfo.OverPlainHttp) return;
  const std::string Url = BuildDownloadUrl(FInfo.DownloadUrl, FLocale);
  if (Url.empty()) {
    // The answer pointed away from the web site: nothing is fetched.
    ShowErrorDialog(TLang("update.title"), "Download failed");
  } else {
    ShowProgressForm(Url, FLocale, FInfo.Sha256);
  }
  // Reached after a refused address too, so OK only means Download was clicked, not that the
  // installer arrived.
  SetModalResult(mrOk);
}

}  // namespace

int ShowUpdateForm(const TVersionInfo& AInfo, const std::string& ALocale) {
  TUpdateForm Form(AInfo, ALocale);
  LoadFormIcon(Form);
  return Form.ShowModal();
}

}  // namespace mvn
