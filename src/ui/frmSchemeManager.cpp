/*
 * Shows every scheme of a TSchemeList in a modal, resizable list window, where the user can add,
 * edit and delete schemes or open the data directory. Each list row carries the address of its
 * TScheme, so a row and its scheme stay tied without any lookup by Id. After each change
 * RefreshList rebuilds all rows, reading each referenced CSV file once through a cache that lasts
 * one refresh, so that column headers can be shown. EditScheme does the editing itself; for New
 * this window adds a blank scheme first and removes it again when that edit is cancelled or
 * throws.
 */
#include "ui/frmSchemeManager.h"

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/uText.h"
#include "base/uUnicode.h"
#include "engine/uCsv.h"
#include "i18n/uTranslator.h"
#include "store/uUtils.h"
#include "store/uWinFile.h"
#include "ui/frmDialogs.h"
#include "ui/frmSchemeEdit.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uListView.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {

namespace {

// Geometry at 96 DPI.
constexpr int FormWidth = 760;
constexpr int FormHeight = 460;
constexpr int MinWidth = 640;
constexpr int MinHeight = 360;
constexpr int ButtonPanelHeight = 46;
constexpr int ButtonTop = 8;
constexpr int ButtonHeight = 30;
constexpr int ButtonWidth = 80;
constexpr int OpenDirWidth = 120;
constexpr int ButtonRightGap = 8;

enum TColumn { colName, colDesc, colCsv, colSource, colTarget, colPath };

// The CSV tables of one refresh, read once per file. A file that is missing
// or cannot be read (locked, too large) has no table: its rows show column
// numbers, and the rest of the list is still shown.
class TTableCache {
 public:
  const TCsvData* Find(const std::string& APath) {
    auto It = FTables.find(APath);
    // A failed load is stored as a null entry, so a missing or unreadable file is tried only once
    // per refresh, and every scheme sharing that path gets the same result.
    if (It == FTables.end()) It = FTables.emplace(APath, Load(APath)).first;
    return It->second.get();
  }

 private:
  static std::unique_ptr<TCsvData> Load(const std::string& APath) {
    if (!FileExistsU(APath)) return nullptr;
    auto Csv = std::make_unique<TCsvData>();
    try {
      Csv->LoadFromFile(APath);
    } catch (const std::exception&) {
      // Only std::exception is caught; the half-filled table is dropped and the file counts as
      // having no table.
      return nullptr;
    }
    return Csv;
  }

  std::map<std::string, std::unique_ptr<TCsvData>> FTables;
};

// The header text of a 1-based column of the table, else its number.
std::string ColumnCaption(const TCsvData* ACsv, int AColumn) {
  // AColumn is 1-based while the table is 0-based: with a three-column table, column 3 shows the
  // header at index 2, while column 0 or 4 shows "0" or "4".
  if (ACsv && AColumn - 1 >= 0 && AColumn - 1 < ACsv->ColCount()) return ACsv->ColumnDisplayName(AColumn - 1);
  return std::to_string(AColumn);
}

class TSchemeManagerForm : public TForm {
 public:
  explicit TSchemeManagerForm(TSchemeList& ASchemes);
  const char* ClassName() const noexcept override { return "TSchemeManagerForm"; }

 private:
  void BuildButtons(TPanel& APanel);
  void RefreshList();
  // The scheme of the selected row, or nullptr (after telling the user).
  TScheme* SelectedScheme();
  // Removes the scheme itself from the list: Ids are not unique in a file
  // someone has edited by hand, so looking it up by Id could remove another.
  void RemoveScheme(const TScheme& AScheme);
  void DoNew();
  void DoEdit();
  void DoDelete();
  void DoOpenDataDir();
  void FormKeyPress(wchar_t& AKey);

  TSchemeList& FSchemes;
  TListView* FList = nullptr;
};

TSchemeManagerForm::TSchemeManagerForm(TSchemeList& ASchemes)
    : TForm(TFormArgs{.Caption = TLang("sm.title"),
                      .Width = FormWidth,
                      .Height = FormHeight,
                      .BorderStyle = bsSizeable,
                      .KeyPreview = true,
                      .MinWidth = MinWidth,
                      .MinHeight = MinHeight}),
      FSchemes(ASchemes) {
  OnKeyPress = [this](TForm&, wchar_t& AKey) { FormKeyPress(AKey); };
  FList = &Add<TListView>(TListViewArgs{.Place = {.Align = alClient, .Left = 6, .Top = 6, .Right = 6, .Bottom = 4},
                                        .Columns = {{TLang("sm.col_name"), 120},
                                                    {TLang("sm.col_desc"), 150},
                                                    {TLang("sm.col_csv"), 140},
                                                    {TLang("sm.col_source"), 80},
                                                    {TLang("sm.col_target"), 80},
                                                    {TLang("sm.col_path"), 150}},
                                        .OnDblClick = [this](TListView&) { DoEdit(); }});
  // The button panel takes the bottom, so the list, aligned to the client area, fills whatever
  // height remains.
  BuildButtons(Add<TPanel>(TPanelArgs{.Place = {.Align = alBottom, .Height = ButtonPanelHeight}}));
  ActiveControl = FList;
  RefreshList();
}

void TSchemeManagerForm::BuildButtons(TPanel& APanel) {
  struct TSpec {
    const char* Key;
    int Left, Width;
    void (TSchemeManagerForm::*Handler)();
  } Specs[] = {{"sm.btn_new", 8, ButtonWidth, &TSchemeManagerForm::DoNew},
               {"sm.btn_edit", 94, ButtonWidth, &TSchemeManagerForm::DoEdit},
               {"sm.btn_delete", 180, ButtonWidth, &TSchemeManagerForm::DoDelete},
               {"sm.btn_open_dir", 266, OpenDirWidth, &TSchemeManagerForm::DoOpenDataDir}};
  // The buttons start 86 pixels apart (80 wide plus a 6-pixel gap), at 8, 94, 180 and 266; each
  // click calls its member handler on this form through the stored pointer.
  for (const TSpec& S : Specs)
    APanel.Add<TButton>(TButtonArgs{.Caption = TLang(S.Key),
                                    .Place = {.Left = S.Left, .Top = ButtonTop, .Width = S.Width, .Height = ButtonHeight},
                                    .OnClick = [this, Handler = S.Handler](TButton&) { (this->*Handler)(); }});
  // Close is anchored to the right edge and ends the modal loop with mrOk; ShowSchemeManager does
  // not look at the result, because every change has already been made in ASchemes.
  APanel.Add<TButton>(TButtonArgs{
      .Caption = TLang("sm.btn_close"),
      .Place = {.Anchors = akTop | akRight, .Top = ButtonTop, .Right = ButtonRightGap, .Width = ButtonWidth, .Height = ButtonHeight},
      .ModalResult = mrOk});
}

void TSchemeManagerForm::RefreshList() {
  FList->BeginUpdate();
  // EndUpdate runs from a destructor, so the list view leaves update mode even when loading a
  // table or adding a row throws.
  struct TEndUpdate {
    TListView& List;
    ~TEndUpdate() { List.EndUpdate(); }
  } EndUpdate{*FList};
  FList->Clear();
  TTableCache Tables;
  for (int I = 0; I < FSchemes.Count(); ++I) {
    TScheme& S = FSchemes.Items(I);
    // Schemes without a CSV file skip the cache, and ColumnCaption then shows plain column
    // numbers.
    const TCsvData* Csv = S.CsvFile.empty() ? nullptr : Tables.Find(S.CsvFullPath());
    // The row keeps the scheme's address, which SelectedScheme reads back; rows must be rebuilt
    // after any removal so that no row points at a deleted scheme.
    FList->AddRow({S.Name, S.Description, S.CsvFile, ColumnCaption(Csv, S.SourceColumn),
                   ColumnCaption(Csv, S.TargetColumn), S.Path},
                  &S);
  }
  if (FList->RowCount() > 0) FList->SelectRow(0);
}

TScheme* TSchemeManagerForm::SelectedScheme() {
  const int Row = FList->SelectedIndex();
  auto* Scheme = Row >= 0 ? static_cast<TScheme*>(FList->RowData(Row)) : nullptr;
  // The missing selection is reported here, so callers only need to return on nullptr.
  if (!Scheme) ShowErrorDialog(TLang("common.prompt"), TLang("sm.select_first"));
  return Scheme;
}

void TSchemeManagerForm::RemoveScheme(const TScheme& AScheme) {
  for (int I = 0; I < FSchemes.Count(); ++I)
    if (&FSchemes.Items(I) == &AScheme) {
      FSchemes.Delete(I);
      return;
    }
}

void TSchemeManagerForm::DoNew() {
  // The scheme is added before editing because EditScheme, given ANew true, treats it as already
  // part of ASchemes.
  TScheme& Scheme = FSchemes.Add();
  bool Confirmed = false;
  try {
    Confirmed = EditScheme(Scheme, FSchemes, true);
  } catch (...) {
    // A blank scheme must not stay behind to be saved with the list.
    RemoveScheme(Scheme);
    throw;
  }
  if (Confirmed)
    RefreshList();
  else
    RemoveScheme(Scheme);
}

void TSchemeManagerForm::DoEdit() {
  TScheme* Scheme = SelectedScheme();
  if (Scheme && EditScheme(*Scheme, FSchemes, false)) RefreshList();
}

void TSchemeManagerForm::DoDelete() {
  TScheme* Scheme = SelectedScheme();
  if (!Scheme) return;
  if (ShowPromptDialog(TLang("sm.confirm_delete"), FormatStr(TLang("sm.delete_msg"), Scheme->Name), true) != mrYes)
    return;
  // The scheme's CSV file stays in the data directory.
  RemoveScheme(*Scheme);
  // RefreshList also drops the row that still held the removed scheme's address.
  RefreshList();
}

void TSchemeManagerForm::DoOpenDataDir() {
  const std::string Dir = DataDir();
  if (!DirectoryExistsU(Dir)) {
    ShowErrorDialog(TLang("common.prompt"), TLang("sm.data_dir_missing"));
    return;
  }
  // The open verb on a directory shows that directory in the shell's file browser.
  ShellExecuteW(nullptr, L"open", Utf8ToWide(Dir).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TSchemeManagerForm::FormKeyPress(wchar_t& AKey) {
  // KeyPreview lets the form see Escape before the focused control does; setting AKey to 0
  // swallows the key.
  if (AKey == VK_ESCAPE) {
    AKey = 0;
    SetModalResult(mrCancel);
  }
}

}  // namespace

void ShowSchemeManager(TSchemeList& ASchemes) {
  TSchemeManagerForm Form(ASchemes);
  LoadFormIcon(Form);
  Form.ShowModal();
}

}  // namespace mvn
