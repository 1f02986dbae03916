/*
 * Lets the user review one run's options in a modal form before it starts. The constructor lays
 * out the controls top to bottom from the given options, Result reads them back into a copy of
 * those options, and ShowReplaceOptions hands that copy to the caller only when the form closes
 * with OK. The partial-match box decides whether the replace-all box below it can be used.
 */
#include "ui/frmReplaceOptions.h"

#include <algorithm>

#include "i18n/uTranslator.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uSpinEdit.h"
#include "ui/wnd/uWndComboBox.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {

namespace {

// Upper bound of the cell-limit spin edit; its lower bound is 1.
constexpr int64_t MaxCellsLimit = 999999999;
constexpr int CheckLeft = 24;
constexpr int CheckHeight = 20;
constexpr int SubCheckIndent = 20;  // a box that depends on the one above it

class TReplaceOptionsForm : public TForm {
 public:
  explicit TReplaceOptionsForm(const TReplaceOptions& AOptions);
  const char* ClassName() const noexcept override { return "TReplaceOptionsForm"; }
  // The options as the controls show them.
  TReplaceOptions Result() const;

 private:
  void FormKeyPress(wchar_t& AKey);
  // Replacing every value is a way of partial matching: the box is open
  // only while that one is checked, and keeps its state while closed.
  void PartialClicked() { FChkReplaceAll->SetEnabled(FChkPartial->Checked()); }

  TCheckBox* FChkCase;
  TCheckBox* FChkTrim;
  TCheckBox* FChkPartial;
  TCheckBox* FChkReplaceAll;
  TCheckBox* FChkSummary;
  TCheckBox* FChkPreview;
  TCheckBox* FChkConfirm;
  TComboBox* FCmbScope;
  TSpinEdit* FSpnMaxCells;
  TReplaceOptions FOptions;
};

TReplaceOptionsForm::TReplaceOptionsForm(const TReplaceOptions& AOptions)
    : TForm(TFormArgs{.Caption = TLang("ro.title"), .Width = 400, .Height = 438, .KeyPreview = true}),
      FOptions(AOptions) {
  OnKeyPress = [this](TForm&, wchar_t& AKey) { FormKeyPress(AKey); };

  auto& Options = Add<TPanel>(TPanelArgs{.Place = {.Align = alTop, .Height = 308}});
  int Top = 16;
  // Each box moves Top down 36 pixels; an indent shifts the box right and narrows it by as much,
  // so its right edge stays where the others end.
  auto Check = [&](const char* AKey, bool AChecked, int AWidth, int AIndent = 0) -> TCheckBox& {
    auto& Box = Options.Add<TCheckBox>(TCheckBoxArgs{
        .Caption = TLang(AKey),
        .Place = {.Left = CheckLeft + AIndent, .Top = Top, .Width = AWidth - AIndent, .Height = CheckHeight},
        .Checked = AChecked});
    Top += 36;
    return Box;
  };
  FChkCase = &Check("ro.case_sensitive", AOptions.CaseSensitive, 340);
  FChkTrim = &Check("ro.trim", AOptions.TrimBeforeMatch, 340);
  FChkPartial = &Check("ro.partial_match", AOptions.MatchMode == mmPartial, 340);
  FChkReplaceAll = &Check("ro.replace_all", AOptions.ReplaceAll, 340, SubCheckIndent);
  FChkPartial->OnClick = [this](TCheckBox&) { PartialClicked(); };
  // Run once by hand so the replace-all box starts enabled or disabled to match the initial
  // partial setting.
  PartialClicked();
  FChkSummary = &Check("ro.show_summary", AOptions.ShowSummary, 340);
  FChkPreview = &Check("ro.preview", AOptions.Preview, 340);
  // The last box shares its line with the cell limit.
  Top += 2;
  // Six boxes from 16 leave Top at 232, plus 2 gives 234; the label at 237 and the spin edit at
  // 232 centre on roughly the same line as the 20-pixel box.
  const int LimitTop = Top;
  FChkConfirm = &Check("ro.confirm_large", AOptions.ConfirmLarge, 180);
  Options.Add<TLabel>(TLabelArgs{.Caption = TLang("ro.max_cells"),
                                 .Place = {.Left = 205, .Top = LimitTop + 3, .Width = 100, .Height = 17},
                                 .Layout = tlCenter});
  FSpnMaxCells = &Options.Add<TSpinEdit>(
      TSpinEditArgs{.Place = {.Anchors = akTop | akRight, .Top = LimitTop - 2, .Right = 24, .Width = 60, .Height = 23},
                    .MinValue = 1,
                    .MaxValue = MaxCellsLimit,
                    .Value = AOptions.MaxCells});

  // Where the run works, in the order of TReplaceScope.
  const int ScopeTop = Top;
  // ScopeTop is 270, the line below the confirm box, still inside the 308-pixel panel.
  Options.Add<TLabel>(TLabelArgs{.Caption = TLang("ro.scope"),
                                 .Place = {.Left = CheckLeft, .Top = ScopeTop + 3, .Width = 120, .Height = 17},
                                 .Layout = tlCenter});
  FCmbScope = &Options.Add<TComboBox>(TComboBoxArgs{
      .Place = {.Anchors = akTop | akRight, .Top = ScopeTop, .Right = 24, .Width = 200, .Height = 23}});
  for (const char* Key : {"ro.scope_selection", "ro.scope_sheet", "ro.scope_workbook"}) FCmbScope->AddItem(TLang(Key));
  FCmbScope->SetItemIndex(int(AOptions.Scope));

  auto& Buttons = Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = 50}});
  // OK's right edge is 8 + 100 + 16 = 124, leaving 16 pixels before Cancel's left edge.
  Buttons.Add<TButton>(TButtonArgs{
      .Caption = TLang("common.ok"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8 + 100 + 16, .Width = 100, .Height = 30},
      .ModalResult = mrOk,
      .Default = true});
  Buttons.Add<TButton>(TButtonArgs{
      .Caption = TLang("common.cancel"),
      .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = 8, .Width = 100, .Height = 30},
      .ModalResult = mrCancel});
  ActiveControl = FChkCase;
}

void TReplaceOptionsForm::FormKeyPress(wchar_t& AKey) {
  if (AKey != 27) return;
  AKey = 0;
  SetModalResult(mrCancel);
}

TReplaceOptions TReplaceOptionsForm::Result() const {
  // Starting from the options given keeps every field the form has no control for.
  TReplaceOptions R = FOptions;
  R.CaseSensitive = FChkCase->Checked();
  R.TrimBeforeMatch = FChkTrim->Checked();
  R.MatchMode = FChkPartial->Checked() ? mmPartial : mmWhole;
  // Read whatever the box's enabled state, so a checked but greyed box still returns true.
  R.ReplaceAll = FChkReplaceAll->Checked();
  R.ShowSummary = FChkSummary->Checked();
  R.Preview = FChkPreview->Checked();
  // A combo with nothing selected falls back to the selection scope.
  R.Scope = FCmbScope->ItemIndex() < 0 ? rsSelection : TReplaceScope(FCmbScope->ItemIndex());
  R.ConfirmLarge = FChkConfirm->Checked();
  // Held at 1 or more whatever the spin edit returns.
  R.MaxCells = std::max<int64_t>(1, FSpnMaxCells->Value());
  return R;
}

}  // namespace

bool ShowReplaceOptions(const TScheme& /*AScheme*/, const TAppSettings& /*ASettings*/, TReplaceOptions& AOptions) {
  TReplaceOptionsForm Form(AOptions);
  LoadFormIcon(Form);
  // Any close but OK, Cancel and Esc included, leaves AOptions as it was.
  if (Form.ShowModal() != mrOk) return false;
  AOptions = Form.Result();
  return true;
}

}  // namespace mvn
