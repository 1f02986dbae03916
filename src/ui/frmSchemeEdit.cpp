/*
 * Edits one scheme in a modal form: its name, description and path, the CSV file in the data
 * directory it uses, and which columns of that file are source and target. Choosing a file loads
 * it into FCsv, which refills both column lists from its header and redraws a preview of its first
 * rows, along the chain RefreshCsvCombo, CsvComboChange, LoadCsv, PopulateColumns, UpdatePreview.
 * Browse copies a chosen file into the data directory and refreshes the file list. OK checks the
 * input and writes it into the scheme only when every check passes, so Cancel leaves the scheme
 * untouched.
 */
#include "ui/frmSchemeEdit.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/uHandles.h"
#include "base/uText.h"
#include "base/uUnicode.h"
#include "engine/uCsv.h"
#include "i18n/uTranslator.h"
#include "store/uUtils.h"
#include "store/uWinFile.h"
#include "ui/frmDialogs.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uOpenDialog.h"
#include "ui/wnd/uWndComboBox.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {

namespace {

// Geometry at 96 DPI.
constexpr int FormWidth = 660;
constexpr int FormHeight = 520;
constexpr int Margin = 16;
constexpr int LabelWidth = 110;
constexpr int LabelHeight = 20;
constexpr int LabelDrop = 6;  // a label sits this much below its row's top
// 110 + 16 = 126, where every edit and combo of a field row starts.
constexpr int ControlLeft = LabelWidth + Margin;
constexpr int ControlWidth = FormWidth - 2 * Margin - LabelWidth;
constexpr int EditHeight = 23;
constexpr int RowStep = 34;
constexpr int HintStep = 30;
constexpr int HintHeight = 16;
// The import button is wider than 80 pixels, the file list narrower by as
// much: "Browse & Import…" was cut off at 80.
constexpr int CsvComboWidth = 400;
// With right offsets taken from FormWidth, the file combo runs from 126 to 526 and Browse from 534
// to 644, leaving 8 pixels between them and 16 at the right.
constexpr int BrowseLeft = 534;
constexpr int BrowseWidth = 110;
constexpr int BrowseHeight = 28;
constexpr int ColumnComboWidth = 200;
constexpr int ColumnGap = 20;
// Below the last field row, which starts at 180: 14, three rows of 34, the 30-pixel hint step, and
// one more row.
constexpr int PreviewLabelTop = 218;
constexpr int PreviewTop = 238;
constexpr int PreviewBottomGap = 4;
constexpr int ButtonPanelHeight = 50;
constexpr int ButtonTop = 10;
constexpr int ButtonWidth = 100;
constexpr int ButtonHeight = 30;
constexpr int OpenDirWidth = 120;
constexpr int CancelRightGap = 8;
constexpr int OkToCancelGap = 16;
constexpr COLORREF HintColor = RGB(128, 128, 128);
constexpr int HintPoints = 8;

// At most this many data rows are previewed, after the header.
constexpr int MaxPreviewPairs = 30;

// The part of a path after its last separator.
std::string BareFileName(const std::string& APath) {
  // Both slash kinds count; a path with neither is returned whole.
  const size_t Slash = APath.find_last_of("\\/");
  return Slash == std::string::npos ? APath : APath.substr(Slash + 1);
}

// Both paths name one existing file, however differently they are written
// (another case, a short name, "..", a second link to it).
bool SameFileU(const std::string& A, const std::string& B) {
  auto Identity = [](const std::string& APath, BY_HANDLE_FILE_INFORMATION& AInfo) {
    // Opened with no access rights, only to read the file's identity, and with full sharing so a
    // file another program holds open still answers.
    TUniqueHandle<TFileTraits> File(CreateFileW(Utf8ToWide(APath).c_str(), 0,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return File.Valid() && GetFileInformationByHandle(File.Get(), &AInfo);
  };
  BY_HANDLE_FILE_INFORMATION InfoA{}, InfoB{};
  // A path that cannot be opened makes the answer false, so two missing files never count as the
  // same.
  return Identity(A, InfoA) && Identity(B, InfoB) && InfoA.dwVolumeSerialNumber == InfoB.dwVolumeSerialNumber &&
         InfoA.nFileIndexHigh == InfoB.nFileIndexHigh && InfoA.nFileIndexLow == InfoB.nFileIndexLow;
}

// A cell as one preview line shows it: a line break inside the value would
// split its pair over two lines, so each becomes the two characters "\n".
std::string PreviewCell(const std::string& AValue) {
  std::string R;
  R.reserve(AValue.size());
  for (size_t I = 0; I < AValue.size(); ++I) {
    const char C = AValue[I];
    if (C == '\r' || C == '\n') {
      // A CRLF pair becomes one marker, not two: a, CR, LF, b gives a, the two characters
      // backslash and n, then b.
      if (C == '\r' && I + 1 < AValue.size() && AValue[I + 1] == '\n') ++I;
      R += "\\n";
    } else {
      R += C;
    }
  }
  return R;
}

// An "&" followed by a blank marks no access key: it is meant as text.
std::string ShowLoneAmpersands(const std::string& ACaption) {
  std::string R;
  for (size_t I = 0; I < ACaption.size(); ++I) {
    R += ACaption[I];
    // Doubling shows the ampersand as text: "A & B" becomes "A && B", while "&Browse" keeps its
    // access key.
    if (ACaption[I] == '&' && I + 1 < ACaption.size() && IsBlankChar(ACaption[I + 1])) R += '&';
  }
  return R;
}

// The folder as explorer.exe's parameter: quoted, so a path with blanks stays
// one argument, and without a trailing backslash that would escape the quote.
std::wstring ExplorerFolderParameter(const std::string& ADir) {
  // "C:\My Data\" becomes the quoted "C:\My Data" with no backslash before the closing quote.
  std::wstring Dir = Utf8ToWide(ADir);
  while (Dir.size() > 1 && (Dir.back() == L'\\' || Dir.back() == L'/')) Dir.pop_back();
  if (!Dir.empty() && Dir.back() == L':') Dir += L'\\';
  return L"\"" + Dir + L"\"";
}

class TSchemeEditForm : public TForm {
 public:
  TSchemeEditForm(TScheme& AScheme, TSchemeList& ASchemes, bool ANew);
  const char* ClassName() const noexcept override { return "TSchemeEditForm"; }

 private:
  void BuildFields(TPanel& APanel);
  void BuildButtons(TPanel& APanel);
  TLabel& AddLabel(TPanel& APanel, const char* AKey, int ALeft, int ATop);
  TEdit& AddTextRow(TPanel& APanel, const char* AKey, int ATop, const std::string& AText);

  void RefreshCsvCombo();
  void CsvComboChange();
  void LoadCsv(const std::string& ACsvFile);
  void PopulateColumns();
  void SelectColumn(TComboBox& ACombo, int AColumn);
  void UpdatePreview();
  void BtnBrowseClick();
  void BtnOpenDataDirClick();
  void BtnOkClick();
  // The first failing check's message; empty when all pass.
  std::string CheckInput(const std::string& AName) const;
  void FormKeyPress(wchar_t& AKey);

  // The scheme being edited and the list it is checked against for duplicate names; both belong to
  // the caller.
  TScheme& FScheme;
  TSchemeList& FSchemes;
  bool FIsNew;
  TEdit* FEdName = nullptr;
  TEdit* FEdDesc = nullptr;
  TEdit* FEdPath = nullptr;
  TComboBox* FCsvCombo = nullptr;
  TComboBox* FCmbSource = nullptr;
  TComboBox* FCmbTarget = nullptr;
  TMemo* FPreview = nullptr;
  // The loaded table, or null when no file is chosen or it failed to load; every column and
  // preview method checks it.
  std::unique_ptr<TCsvData> FCsv;
};

TSchemeEditForm::TSchemeEditForm(TScheme& AScheme, TSchemeList& ASchemes, bool ANew)
    : TForm(TFormArgs{.Caption = TLang("se.title"), .Width = FormWidth, .Height = FormHeight, .KeyPreview = true}),
      FScheme(AScheme),
      FSchemes(ASchemes),
      FIsNew(ANew) {
  OnKeyPress = [this](TForm&, wchar_t& AKey) { FormKeyPress(AKey); };
  // The button panel first: the fields panel fills what it leaves. Tab order
  // follows creation, so the fields panel is created first.
  auto& Fields = Add<TPanel>(TPanelArgs{.Place = {.Align = alClient}});
  auto& Buttons = Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = ButtonPanelHeight}});
  BuildFields(Fields);
  BuildButtons(Buttons);
  ActiveControl = FEdName;
  // Must follow BuildFields: it fills the file list, which in turn loads the table, the column
  // lists and the preview.
  RefreshCsvCombo();
}

TLabel& TSchemeEditForm::AddLabel(TPanel& APanel, const char* AKey, int ALeft, int ATop) {
  return APanel.Add<TLabel>(TLabelArgs{
      .Caption = TLang(AKey), .Place = {.Left = ALeft, .Top = ATop, .Width = LabelWidth, .Height = LabelHeight}});
}

TEdit& TSchemeEditForm::AddTextRow(TPanel& APanel, const char* AKey, int ATop, const std::string& AText) {
  AddLabel(APanel, AKey, Margin, ATop + LabelDrop);
  // Anchored left and right, so the edit widens with the window while staying 16 pixels from its
  // right edge.
  return APanel.Add<TEdit>(TEditArgs{
      .Text = AText,
      .Place = {.Anchors = akLeft | akTop | akRight, .Left = ControlLeft, .Top = ATop, .Right = Margin, .Height = EditHeight}});
}

void TSchemeEditForm::BuildFields(TPanel& APanel) {
  int Top = 14;
  FEdName = &AddTextRow(APanel, "se.name", Top, FScheme.Name);
  Top += RowStep;
  FEdDesc = &AddTextRow(APanel, "se.desc", Top, FScheme.Description);
  Top += RowStep;
  FEdPath = &AddTextRow(APanel, "se.path", Top, FScheme.Path);
  Top += RowStep;

  APanel.Add<TLabel>(TLabelArgs{.Caption = TLang("se.path_hint"),
                                .Place = {.Anchors = akLeft | akTop | akRight,
                                          .Left = ControlLeft,
                                          .Top = Top,
                                          .Right = Margin,
                                          .Height = HintHeight},
                                .ShowAccelChar = false,
                                .TextColor = HintColor,
                                .FontSize = HintPoints});
  Top += HintStep;

  AddLabel(APanel, "se.csv_file", Margin, Top + LabelDrop);
  // Left and right anchors make this combo, not the Browse button, take the extra width when the
  // window widens.
  FCsvCombo = &APanel.Add<TComboBox>(TComboBoxArgs{
      .Place = {.Anchors = akLeft | akTop | akRight,
                .Left = ControlLeft,
                .Top = Top,
                .Right = FormWidth - ControlLeft - CsvComboWidth,
                .Height = EditHeight},
      .OnChange = [this](TComboBox&) { CsvComboChange(); }});
  APanel.Add<TButton>(TButtonArgs{
      .Caption = ShowLoneAmpersands(TLang("se.browse")),
      .Place = {.Anchors = akTop | akRight,
                .Top = Top,
                .Right = FormWidth - BrowseLeft - BrowseWidth,
                .Width = BrowseWidth,
                .Height = BrowseHeight},
      .OnClick = [this](TButton&) { BtnBrowseClick(); }});
  Top += RowStep;

  AddLabel(APanel, "se.source_col", Margin, Top + LabelDrop);
  FCmbSource = &APanel.Add<TComboBox>(
      TComboBoxArgs{.Place = {.Left = ControlLeft, .Top = Top, .Width = ColumnComboWidth, .Height = EditHeight},
                    .OnChange = [this](TComboBox&) { UpdatePreview(); }});
  const int TargetLabelLeft = ControlLeft + ColumnComboWidth + ColumnGap;
  AddLabel(APanel, "se.target_col", TargetLabelLeft, Top + LabelDrop);
  // Its right edge lines up with the preview's instead of running to the
  // window's border.
  FCmbTarget = &APanel.Add<TComboBox>(TComboBoxArgs{
      .Place = {.Left = TargetLabelLeft + LabelWidth,
                .Top = Top,
                .Width = std::min(ColumnComboWidth, FormWidth - Margin - TargetLabelLeft - LabelWidth),
                .Height = EditHeight},
      .OnChange = [this](TComboBox&) { UpdatePreview(); }});

  AddLabel(APanel, "se.preview", Margin, PreviewLabelTop);
  FPreview = &APanel.Add<TMemo>(TMemoArgs{.Place = {.Anchors = akLeft | akTop | akRight | akBottom,
                                                    .Left = Margin,
                                                    .Top = PreviewTop,
                                                    .Right = Margin,
                                                    .Bottom = PreviewBottomGap},
                                          .ReadOnly = true,
                                          .WordWrap = true,
                                          .ScrollBars = ssVertical});
}

void TSchemeEditForm::BuildButtons(TPanel& APanel) {
  APanel.Add<TButton>(TButtonArgs{.Caption = TLang("se.open_dir"),
                                  .Place = {.Left = Margin, .Top = ButtonTop, .Width = OpenDirWidth, .Height = ButtonHeight},
                                  .OnClick = [this](TButton&) { BtnOpenDataDirClick(); }});
  const TPlace CancelPlace{.Anchors = akTop | akRight, .Top = ButtonTop, .Right = CancelRightGap,
                           .Width = ButtonWidth, .Height = ButtonHeight};
  TPlace OkPlace = CancelPlace;
  OkPlace.Right = CancelRightGap + ButtonWidth + OkToCancelGap;
  APanel.Add<TButton>(TButtonArgs{.Caption = TLang("common.ok"),
                                  .Place = OkPlace,
                                  .OnClick = [this](TButton&) { BtnOkClick(); },
                                  .Default = true});
  APanel.Add<TButton>(TButtonArgs{.Caption = TLang("common.cancel"), .Place = CancelPlace, .ModalResult = mrCancel});
}

void TSchemeEditForm::RefreshCsvCombo() {
  // The selection is kept across a refresh; on the first call the combo is empty and the scheme's
  // stored file is used instead.
  std::string Remembered = FCsvCombo->SelectedText();
  FCsvCombo->Clear();
  const std::string Dir = DataDir();
  if (DirectoryExistsU(Dir)) {
    std::vector<std::string> Names;
    // A mask without wildcards matches plain files whose names end in .csv, in any ASCII case.
    ListFilesU(Dir, ".csv", Names);
    for (const std::string& Name : Names) FCsvCombo->AddItem(Name);
  }
  if (Remembered.empty()) Remembered = FScheme.CsvFile;
  int Index = FCsvCombo->IndexOfNoCase(Remembered);
  // A remembered name no longer listed falls back to the first file; with no files the index stays
  // -1 and nothing is selected.
  if (Index < 0 && FCsvCombo->Count() > 0) Index = 0;
  FCsvCombo->SetItemIndex(Index);
  // Called directly, so the table and columns are reloaded after every refresh.
  CsvComboChange();
}

// The entry is a name the directory listing gave: taken as it is, since
// trimming it could only point at another file.
void TSchemeEditForm::CsvComboChange() { LoadCsv(FCsvCombo->SelectedText()); }

void TSchemeEditForm::LoadCsv(const std::string& ACsvFile) {
  // Dropped first, so a missing or broken file leaves no table from the earlier choice.
  FCsv.reset();
  const std::string Path = DataDir() + ACsvFile;
  if (!ACsvFile.empty() && FileExistsU(Path)) {
    auto Csv = std::make_unique<TCsvData>();
    try {
      Csv->LoadFromFile(Path);
      // Only a file that loaded without throwing becomes the table.
      FCsv = std::move(Csv);
    } catch (const std::exception& E) {
      // The reader's message becomes the error text; the form stays open with empty column lists.
      ShowErrorDialog(TLang("se.error_csv"), E.what());
    }
  }
  // Without a table the column lists empty too: columns picked from the file
  // chosen before would otherwise be stored with this one.
  PopulateColumns();
}

void TSchemeEditForm::SelectColumn(TComboBox& ACombo, int AColumn) {
  // Scheme columns count from 1, combo items from 0; a number past the last column selects the
  // first item.
  const int Index = AColumn - 1;
  // A column number of 0 or less selects nothing.
  ACombo.SetItemIndex(Index < ACombo.Count() ? Index : 0);
}

void TSchemeEditForm::PopulateColumns() {
  FCmbSource->Clear();
  FCmbTarget->Clear();
  if (FCsv) {
    // Both lists get the same names, so an item index means the same column in either.
    for (const std::string& Name : FCsv->ColumnDisplayNames()) {
      FCmbSource->AddItem(Name);
      FCmbTarget->AddItem(Name);
    }
    SelectColumn(*FCmbSource, FScheme.SourceColumn);
    SelectColumn(*FCmbTarget, FScheme.TargetColumn);
  }
  UpdatePreview();
}

void TSchemeEditForm::UpdatePreview() {
  if (!FCsv) {
    FPreview->SetText(TLang("se.preview_empty"));
    return;
  }
  // The inner FormatInt fills the row count into the sentence, the outer one the column count.
  std::string Text = FormatInt(FormatInt(TLang("se.preview_stats"), FCsv->RowCount()), FCsv->ColCount());
  Text += "\r\n" + TLang("se.preview_limit");
  const int Source = FCmbSource->ItemIndex();
  const int Target = FCmbTarget->ItemIndex();
  // The first row is the header and is never previewed.
  const int32_t Last = std::min<int32_t>(FCsv->RowCount(), MaxPreviewPairs + 1);
  for (int32_t Row = 1; Row < Last; ++Row) {
    // A list with nothing selected gives an empty side instead of reading column -1.
    const std::string SourceText = Source >= 0 ? PreviewCell(FCsv->Cell(Row, Source)) : std::string();
    const std::string TargetText = Target >= 0 ? PreviewCell(FCsv->Cell(Row, Target)) : std::string();
    Text += "\r\n[" + std::to_string(Row) + "] " + SourceText + "  ->  " + TargetText;
  }
  FPreview->SetText(Text);
}

void TSchemeEditForm::BtnBrowseClick() {
  const std::string Chosen = ExecuteOpenDialog(
      {.Title = TLang("se.import_title"), .Filter = TLang("se.csv_filter"), .FileMustExist = true, .Owner = this});
  if (Chosen.empty()) return;
  const std::string Name = BareFileName(Chosen);
  const std::string Target = DataDir() + Name;
  // A file that already lies in the data directory is not copied onto itself.
  const bool InPlace = SameTextAscii(Chosen, Target) || SameFileU(Chosen, Target);
  if (!InPlace) {
    // Overwriting goes ahead only on Yes; No, Esc or the title-bar close end the import.
    if (FileExistsU(Target) &&
        ShowPromptDialog(TLang("se.file_exists"), FormatStr(TLang("se.file_exists_msg"), Name), true) != mrYes)
      return;
    // CopyFileU replaces an existing target, which is why the question comes first.
    if (!CopyFileU(Chosen, Target)) {
      ShowErrorDialog(TLang("se.copy_failed"), FormatStr(TLang("se.copy_failed_msg"), Target));
      return;
    }
  }
  // Lists the directory again so the copied file appears; the current choice is kept while it is
  // still listed.
  RefreshCsvCombo();
}

void TSchemeEditForm::BtnOpenDataDirClick() {
  ShellExecuteW(nullptr, L"open", L"explorer.exe", ExplorerFolderParameter(DataDir()).c_str(), nullptr, SW_SHOWNORMAL);
}

std::string TSchemeEditForm::CheckInput(const std::string& AName) const {
  if (AName.empty()) return TLang("se.enter_name");
  for (int I = 0; I < FSchemes.Count(); ++I) {
    const TScheme& Other = FSchemes.Items(I);
    // Comparing by address skips the scheme being edited, so keeping its own name is no clash;
    // names match without regard to ASCII case.
    if (&Other != &FScheme && SameTextAscii(Other.Name, AName)) return FormatStr(TLang("se.name_exists"), AName);
  }
  if (FCsvCombo->ItemIndex() < 0) return TLang("se.select_csv");
  if (FCmbSource->ItemIndex() < 0 || FCmbTarget->ItemIndex() < 0) return TLang("se.select_columns");
  // The same column as source and target would map each value to itself.
  if (FCmbSource->ItemIndex() == FCmbTarget->ItemIndex()) return TLang("se.same_column");
  return {};
}

void TSchemeEditForm::BtnOkClick() {
  // Checked and stored trimmed, so a name of blanks alone counts as empty.
  const std::string Name = Trim(FEdName->Text());
  const std::string Problem = CheckInput(Name);
  if (!Problem.empty()) {
    ShowErrorDialog(TLang("common.prompt"), Problem);
    return;
  }
  FScheme.Name = Name;
  FScheme.Description = Trim(FEdDesc->Text());
  FScheme.Path = Trim(FEdPath->Text());
  // Stored as the bare file name; LoadCsv puts the data directory in front of it.
  FScheme.CsvFile = FCsvCombo->SelectedText();
  // Always true, matching the column lists and the preview, which treat the first row as the
  // header.
  FScheme.HasHeader = true;
  // Stored counting from 1, the numbering SelectColumn reads back.
  FScheme.SourceColumn = FCmbSource->ItemIndex() + 1;
  FScheme.TargetColumn = FCmbTarget->ItemIndex() + 1;
  // The OK button has no modal result of its own, so a failed check returns above with the window
  // still open.
  SetModalResult(mrOk);
}

void TSchemeEditForm::FormKeyPress(wchar_t& AKey) {
  if (AKey == VK_ESCAPE) {
    AKey = 0;
    SetModalResult(mrCancel);
  }
}

}  // namespace

bool EditScheme(TScheme& AScheme, TSchemeList& ASchemes, bool ANew) {
  TSchemeEditForm Form(AScheme, ASchemes, ANew);
  LoadFormIcon(Form);
  // True only after BtnOkClick has written the fields; on false AScheme is as it was.
  return Form.ShowModal() == mrOk;
}

}  // namespace mvn
