/*
 * Shows the cells a run will write, in a modal form that asks for each cell's text through the
 * caller's Text callback instead of holding the rows itself. With Listed false the window is a
 * fixed small dialog with only the count, Cancel and Replace; with it true a virtual list view and
 * an Export button are added. Export writes the same rows to a CSV without closing the window, and
 * ShowPreview reports only whether Replace closed it.
 */
#include "ui/frmPreview.h"

#include <climits>

#include "base/uText.h"
#include "engine/uCsvWriter.h"
#include "i18n/uTranslator.h"
#include "ui/frmDialogs.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uListView.h"
#include "ui/wnd/uOpenDialog.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {

namespace {

// Translation keys of the column titles, used both for the list view headers and for the CSV's
// first row.
constexpr const char* ColumnKeys[PreviewColumns] = {"pv.col_sheet", "pv.col_cell", "pv.col_before", "pv.col_after"};

class TPreviewForm : public TForm {
 public:
  explicit TPreviewForm(const TPreviewArgs& AArgs);
  const char* ClassName() const noexcept override { return "TPreviewForm"; }

 private:
  void FormKeyPress(wchar_t& AKey);
  void ExportClick();

  // A reference: the args belong to ShowPreview's caller, which outlives the form, and the list
  // asks them for text on every draw.
  const TPreviewArgs& FArgs;
};

// FormatInt fills the count into the translated sentence; ExtraLines already begin with their own
// line breaks.
std::string CountText(const TPreviewArgs& AArgs) {
  std::string Text = FormatInt(TLang("pv.count"), AArgs.Changes) + AArgs.ExtraLines;
  if (!AArgs.Listed) Text += "\r\n" + TLang("pv.too_many");
  return Text;
}

TPreviewForm::TPreviewForm(const TPreviewArgs& AArgs)
    : TForm(TFormArgs{.Caption = TLang("pv.title"),
                      .Width = 640,
                      .Height = AArgs.Listed ? 440 : 170,
                      .BorderStyle = AArgs.Listed ? bsSizeable : bsDialog,
                      .KeyPreview = true,
                      .MinWidth = 420,
                      .MinHeight = 240}),
      FArgs(AArgs) {
  OnKeyPress = [this](TForm&, wchar_t& AKey) { FormKeyPress(AKey); };

  // Without the list this panel fills the window, so the count text takes all the space above the
  // buttons.
  auto& Top = Add<TPanel>(TPanelArgs{.Place = {.Align = AArgs.Listed ? alTop : alClient, .Height = 84}});
  Top.Add<TLabel>(TLabelArgs{.Caption = CountText(AArgs),
                             .Place = {.Anchors = akLeft | akTop | akRight, .Left = 16, .Top = 12, .Right = 16,
                                       .Height = 66},
                             .WordWrap = true,
                             .ShowAccelChar = false});

  auto& Buttons = Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = 50}});
  int Right = 8;
  const auto Button = [&](const char* AKey, int AResult, bool ADefault) -> TButton& {
    auto& B = Buttons.Add<TButton>(TButtonArgs{
        .Caption = TLang(AKey),
        .Place = {.Anchors = akTop | akRight, .Top = 10, .Right = Right, .Width = 100, .Height = 30},
        .ModalResult = AResult,
        .Default = ADefault});
    // Each button moves the next one 116 pixels left: Cancel's right edge is 8, Export's 124 and
    // Replace's 240, or Replace's 124 when Export is not made.
    Right += 100 + 16;
    return B;
  };
  // Placed from the right: Cancel, Export, then Replace leftmost.
  Button("common.cancel", mrCancel, false);
  // mrNone keeps the window open after the export.
  if (AArgs.Listed) Button("pv.export", mrNone, false).OnClick = [this](TButton&) { ExportClick(); };
  TButton& Replace = Button("pv.replace", mrOk, true);
  ActiveControl = &Replace;

  if (!AArgs.Listed) return;
  std::vector<TListColumn> Columns;
  const int Widths[PreviewColumns] = {110, 70, 210, 210};
  for (int C = 0; C < PreviewColumns; ++C) Columns.push_back({TLang(ColumnKeys[C]), Widths[C]});
  auto& List = Add<TListView>(TListViewArgs{
      .Place = {.Align = alClient},
      .Columns = std::move(Columns),
      .OnGetText = [this](int ARow, int ACol) { return FArgs.Text(ARow, ACol); }});
  // A list view holds at most INT_MAX rows; a run listed here holds far fewer.
  List.SetVirtualCount(int(AArgs.Rows < INT_MAX ? AArgs.Rows : INT_MAX));
}

void TPreviewForm::FormKeyPress(wchar_t& AKey) {
  if (AKey != 27) return;
  AKey = 0;
  SetModalResult(mrCancel);
}

// The list as a CSV: the column names in the language shown, then one row
// per change.
void TPreviewForm::ExportClick() {
  const std::string Path = ExecuteSaveDialog(TSaveDialogArgs{.Title = TLang("pv.export_title"),
                                                             .Filter = TLang("se.csv_filter"),
                                                             .DefaultExt = "csv",
                                                             .Owner = this});
  // An empty path means the save dialog was cancelled.
  if (Path.empty()) return;
  TCsvWriter Csv;
  std::vector<std::string> Row(PreviewColumns);
  for (int C = 0; C < PreviewColumns; ++C) Row[C] = TLang(ColumnKeys[C]);
  Csv.AddRow(Row);
  // Every row is written, not only those drawn, each fetched through the same callback the list
  // view uses.
  for (int64_t R = 0; R < FArgs.Rows; ++R) {
    for (int C = 0; C < PreviewColumns; ++C) Row[C] = FArgs.Text(R, C);
    Csv.AddRow(Row);
  }
  if (!Csv.SaveToFile(Path)) ShowErrorDialog(TLang("app.error"), TLang("pv.export_fail") + Path);
}

}  // namespace

bool ShowPreview(const TPreviewArgs& AArgs) {
  TPreviewForm Form(AArgs);
  LoadFormIcon(Form);
  return Form.ShowModal() == mrOk;
}

}  // namespace mvn
