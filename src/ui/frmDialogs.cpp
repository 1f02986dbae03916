/*
 * Builds and runs the add-in's modal message windows on one form class. Each Show function makes a
 * TDialogForm on the stack, gives it the icon, calls Build to lay out the text and buttons, and
 * returns what ShowModal gives. Build must come first: it creates the button panel that
 * AddSecondButton adds to, which is how the summary dialog gets its Undo button. Buttons close the
 * window through their modal results, and Esc closes it as Cancel.
 */
#include "ui/frmDialogs.h"

#include "i18n/uTranslator.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uClipboard.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {

namespace {

// Client sizes in pixels: an error gets a taller window for its scrollable memo, a prompt a short
// one.
constexpr int DialogWidth = 400;
constexpr int ErrorHeight = 300;
constexpr int PromptHeight = 150;
constexpr int ButtonWidth = 100;
constexpr int ButtonHeight = 30;
constexpr int ButtonMargin = 8;

int ShowDialog(const std::string& ACaption, const std::string& AMessage, bool AConfirm, bool AError) {
  // The form's destructor destroys the window, also when showing it fails.
  TDialogForm Form;
  LoadFormIcon(Form);
  Form.Build(ACaption, AMessage, AConfirm, AError);
  return Form.ShowModal();
}

// The second button sits left of the first: its right edge is 8 + 100 + 8 = 116 from the panel's
// right, leaving an 8-pixel gap beside OK at 8.
TPlace SecondButtonPlace() {
  return TPlace{.Anchors = akTop | akRight, .Top = ButtonMargin, .Right = ButtonMargin + ButtonWidth + ButtonMargin,
                .Width = ButtonWidth, .Height = ButtonHeight};
}

}  // namespace

TDialogForm::TDialogForm() : TForm(TFormArgs{}) {}

void TDialogForm::Build(const std::string& ACaption, const std::string& AMessage, bool AConfirm, bool AError) {
  SetText(ACaption);
  SetClientSize(DialogWidth, AError ? ErrorHeight : PromptHeight);
  KeyPreview = true;
  OnKeyPress = [this](TForm&, wchar_t& AKey) { FormKeyPress(AKey); };

  // 8 + 30 + 8 = 46 pixels, so buttons at top 8 keep the same margin below; FButtons keeps the
  // panel for AddSecondButton.
  auto& Panel = *(FButtons = &Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = 2 * ButtonMargin + ButtonHeight}}));

  if (AError) {
    FErrorMemo = &Add<TMemo>(TMemoArgs{.Text = AMessage,
                                       .Place = {.Align = alClient, .Left = 8, .Top = 8, .Right = 8, .Bottom = 8},
                                       .ReadOnly = true,
                                       .WordWrap = false,
                                       .ScrollBars = ssBoth,
                                       .FontName = L"Consolas",
                                       .FontSize = 9});
  } else {
    // The message is shown as it is: an "&" in it is text, not an access key.
    Add<TLabel>(TLabelArgs{.Caption = AMessage,
                           .Place = {.Align = alClient, .Left = 16, .Top = 16, .Right = 16, .Bottom = 8},
                           .WordWrap = true,
                           .ShowAccelChar = false,
                           .Layout = tlCenter});
  }

  const TPlace First{.Anchors = akTop | akRight, .Top = ButtonMargin, .Right = ButtonMargin,
                     .Width = ButtonWidth, .Height = ButtonHeight};
  const TPlace Second = SecondButtonPlace();

  // OK is made in every mode; for a question it is relabelled Yes and returns mrYes instead of
  // mrOk.
  auto& Ok = Panel.Add<TButton>(TButtonArgs{.Caption = TLang("common.ok"), .Place = First, .ModalResult = mrOk});
  if (AConfirm) {
    Ok.SetText(TLang("common.yes"));
    Ok.ModalResult = mrYes;
    Panel.Add<TButton>(TButtonArgs{.Caption = TLang("common.no"), .Place = Second, .ModalResult = mrNo});
  } else if (AError) {
    // Copy has no modal result, so clicking it copies the memo text and leaves the dialog open.
    Panel.Add<TButton>(
        TButtonArgs{.Caption = TLang("common.copy"), .Place = Second, .OnClick = [this](TButton&) { CopyBtnClick(); }});
  }
  ActiveControl = &Ok;
}

// Valid only after Build has set FButtons; the button takes the place that No or Copy would have,
// so it fits dialogs built with neither.
void TDialogForm::AddSecondButton(const std::string& ACaption, int AResult, bool AEnabled) {
  auto& Button = FButtons->Add<TButton>(TButtonArgs{.Caption = ACaption, .Place = SecondButtonPlace(), .ModalResult = AResult});
  Button.SetEnabled(AEnabled);
}

void TDialogForm::CopyBtnClick() {
  if (FErrorMemo) SetClipboardText(FErrorMemo->Text());
}

void TDialogForm::FormKeyPress(wchar_t& AKey) {
  if (AKey == 27) {
    AKey = 0;
    SetModalResult(mrCancel);
  }
}

int ShowErrorDialog(const std::string& ACaption, const std::string& AMessage) {
  // The dialog's own result is dropped, so Esc and the title-bar close also report mrOk.
  ShowDialog(ACaption, AMessage, false, true);
  return mrOk;
}

int ShowPromptDialog(const std::string& ACaption, const std::string& AMessage, bool AConfirm) {
  return ShowDialog(ACaption, AMessage, AConfirm, false);
}

int ShowSummaryDialog(const std::string& ACaption, const std::string& AMessage, bool ACanUndo) {
  TDialogForm Form;
  LoadFormIcon(Form);
  Form.Build(ACaption, AMessage, false, false);
  // Built as a plain one-button message, then Undo is added beside OK; when ACanUndo is false it
  // shows but cannot be pressed.
  Form.AddSecondButton(TLang("app.undo_button"), mrUndo, ACanUndo);
  return Form.ShowModal();
}

}  // namespace mvn
