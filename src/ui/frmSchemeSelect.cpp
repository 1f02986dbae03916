/*
 * Lets the user pick one scheme in a modal window. On the left, a tree is built from the
 * backslash-separated Path of each scheme; on the right, a list shows the schemes under the
 * selected tree node whose name or description contains the search text. Choosing a node stores
 * its joined path in FCurrentPath and reruns ApplyFilter, as does each edit of the search box
 * unless its gray hint is showing, which FPlaceholderActive tracks. Up and Down in the search box
 * move the list selection, and Enter or a double click returns the selected row's scheme. The tree
 * pane's width is read from the settings file on opening and written back on close.
 */
#include "ui/frmSchemeSelect.h"

#include "base/uText.h"
#include "engine/uStrUtil.h"
#include "i18n/uTranslator.h"
#include "store/uSettings.h"
#include "store/uUtils.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uListView.h"
#include "ui/wnd/uSplitter.h"
#include "ui/wnd/uTreeView.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {

// A leading backslash, as in "\A", gives an empty part and then "A"; BuildTree skips empty parts
// when it makes nodes.
std::vector<std::string> SplitPath(const std::string& APath) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t Slash = APath.find('\\', Start);
    Parts.push_back(APath.substr(Start, Slash == std::string::npos ? std::string::npos : Slash - Start));
    if (Slash == std::string::npos) break;
    Start = Slash + 1;
  }
  while (!Parts.empty() && Parts.back().empty()) Parts.pop_back();
  // An empty path gives one empty part, which the loop above removes, so the result is empty.
  return Parts;
}

bool SchemeInPath(const TScheme& AScheme, const std::string& APath) {
  if (APath.empty()) return true;
  const std::string_view Path = TrimView(AScheme.Path);
  // Only the scheme's path is trimmed; APath is compared as given, and here it is a path joined
  // from tree node texts.
  return Path == APath || (Path.size() > APath.size() && Path.substr(0, APath.size()) == APath &&
                           Path[APath.size()] == '\\');
}

namespace {

constexpr COLORREF HintColor = RGB(128, 128, 128);

class TSchemeSelectForm : public TForm {
 public:
  TSchemeSelectForm(TSchemeList& ASchemes, std::string ASettingsFile);
  const char* ClassName() const noexcept override { return "TSchemeSelectForm"; }
  TScheme* Selected() const { return FSelected; }
  // Keeps the folder pane's width in the settings file; runs on every close.
  void FormClose();

 private:
  void BuildTree();
  TTreeNode FindOrAddChild(TTreeNode AParent, const std::string& AName);
  std::string NodeFullPath(TTreeNode ANode) const;
  void TreeChange(TTreeNode ANode);
  void ApplyFilter();
  void SelectFirst();
  void SelectNext(int ADelta);
  void UpdatePlaceholder(bool AFocused);
  void EditKeyDown(WORD& AKey);
  void ListKeyDown(WORD& AKey);
  void DoOk();

  TSchemeList& FSchemes;
  std::string FSettingsFile;
  TScheme* FSelected = nullptr;
  std::string FCurrentPath;
  bool FPlaceholderActive = false;
  TPanel* FLeftPane = nullptr;
  TTreeView* FTree = nullptr;
  TEdit* FEdit = nullptr;
  TListView* FList = nullptr;
};

TSchemeSelectForm::TSchemeSelectForm(TSchemeList& ASchemes, std::string ASettingsFile)
    : TForm(TFormArgs{.Caption = TLang("ss.title"),
                      .Width = 780,
                      .Height = 480,
                      .BorderStyle = bsSizeable,
                      .KeyPreview = true,
                      .MinWidth = 620,
                      .MinHeight = 360}),
      FSchemes(ASchemes),
      FSettingsFile(std::move(ASettingsFile)) {
  TAppSettings Stored(FSettingsFile);
  Stored.Load();

  // The tree pane starts at the width that the last FormClose saved.
  FLeftPane = &Add<TPanel>(TPanelArgs{.Place = {.Align = alLeft, .Width = Stored.TreeWidth}});
  FTree = &FLeftPane->Add<TTreeView>(
      TTreeViewArgs{.Place = {.Align = alClient, .Left = 4, .Top = 4, .Right = 1, .Bottom = 4},
                    .OnChange = [this](TTreeView&, TTreeNode ANode) { TreeChange(ANode); }});
  Add<TSplitter>(TSplitterArgs{});

  auto& Right = Add<TPanel>(TPanelArgs{.Place = {.Align = alClient}});
  auto& SearchBar = Right.Add<TPanel>(TPanelArgs{.Place = {.Align = alTop, .Height = 26}});
  FEdit = &SearchBar.Add<TEdit>(TEditArgs{
      .Place = {.Align = alClient, .Left = 1, .Top = 3, .Right = 4, .Bottom = 3},
      .OnChange = [this](TEdit&) {
        if (!FPlaceholderActive) ApplyFilter();
      },
      .OnKeyDown = [this](TEdit&, WORD& AKey) { EditKeyDown(AKey); },
      .OnEnter = [this](TEdit&) { UpdatePlaceholder(true); },
      .OnExit = [this](TEdit&) { UpdatePlaceholder(false); }});
  FList = &Right.Add<TListView>(TListViewArgs{
      .Place = {.Align = alClient, .Left = 1, .Right = 4, .Bottom = 4},
      .Columns = {{TLang("ss.col_name"), 210}, {TLang("ss.col_desc"), 300}},
      .OnDblClick = [this](TListView&) { DoOk(); },
      .OnKeyDown = [this](TListView&, WORD& AKey) { ListKeyDown(AKey); }});

  BuildTree();
  // FCurrentPath is still empty at this point, so the list first shows every scheme.
  ApplyFilter();

  OnKeyPress = [this](TForm&, wchar_t& AKey) {
    // 27 is the Escape key code; clearing AKey keeps the focused control from also handling it.
    if (AKey == 27) {
      AKey = 0;
      SetModalResult(mrCancel);
    }
  };
  // The user can type a search at once; the hint shows only once the box is
  // left empty.
  OnShow = [this](TForm&) {
    UpdatePlaceholder(false);
    FEdit->SetFocus();
    UpdatePlaceholder(true);
  };
  ActiveControl = FEdit;
}

void TSchemeSelectForm::BuildTree() {
  FTree->Clear();
  const TTreeNode Root = FTree->AddChild(nullptr, TLang("ss.all"));
  for (int I = 0; I < FSchemes.Count(); ++I) {
    TTreeNode Node = Root;
    // The path is trimmed before splitting, as SchemeInPath trims it too; each non-empty part goes
    // one level deeper and reuses a node when one with the same text exists there.
    for (const std::string& Part : SplitPath(Trim(FSchemes.Items(I).Path)))
      if (!Part.empty()) Node = FindOrAddChild(Node, Part);
  }
  FTree->FullExpand();
  FTree->Select(Root);
}

TTreeNode TSchemeSelectForm::FindOrAddChild(TTreeNode AParent, const std::string& AName) {
  // Text is compared exactly, so names that differ only in case become separate nodes.
  for (TTreeNode N = FTree->FirstChild(AParent); N; N = FTree->NextSibling(N))
    if (FTree->NodeText(N) == AName) return N;
  return FTree->AddChild(AParent, AName);
}

std::string TSchemeSelectForm::NodeFullPath(TTreeNode ANode) const {
  // Texts are joined from the node upward, so selecting B under A under the root gives "A\B"; the
  // root itself gives an empty path, which SchemeInPath takes as matching every scheme.
  std::string Path;
  // The root (the node without a parent) is not part of the path.
  for (TTreeNode N = ANode; N && FTree->ParentOf(N); N = FTree->ParentOf(N))
    Path = Path.empty() ? FTree->NodeText(N) : FTree->NodeText(N) + "\\" + Path;
  return Path;
}

void TSchemeSelectForm::TreeChange(TTreeNode ANode) {
  FCurrentPath = NodeFullPath(ANode);
  ApplyFilter();
}

void TSchemeSelectForm::ApplyFilter() {
  // While the hint is shown the search counts as empty, so the hint text never filters the list.
  const std::string Search = FPlaceholderActive ? std::string() : Trim(FEdit->Text());
  FList->BeginUpdate();
  struct TResume {
    TListView& List;
    ~TResume() { List.EndUpdate(); }
  } Resume{*FList};
  FList->Clear();
  for (int I = 0; I < FSchemes.Count(); ++I) {
    TScheme& S = FSchemes.Items(I);
    if (!SchemeInPath(S, FCurrentPath)) continue;
    // A row passes when the search text is found in either the name or the description.
    if (!Search.empty() && !UTF8Contains(S.Name, Search) && !UTF8Contains(S.Description, Search)) continue;
    FList->AddRow({S.Name, S.Description}, &S);
  }
  SelectFirst();
}

// With no rows, -1 clears the selection, so DoOk and Enter do nothing.
void TSchemeSelectForm::SelectFirst() { FList->SelectRow(FList->RowCount() > 0 ? 0 : -1); }

void TSchemeSelectForm::SelectNext(int ADelta) {
  const int Count = FList->RowCount();
  if (Count == 0) return;
  const int Current = FList->SelectedIndex();
  // Moves wrap around: with 3 rows, Down from row 2 goes to 0 and Up from row 0 goes to 2; with
  // nothing selected, either key selects row 0.
  int Next = Current < 0 ? 0 : Current + ADelta;
  if (Next < 0) Next = Count - 1;
  if (Next >= Count) Next = 0;
  FList->SelectRow(Next);
}

void TSchemeSelectForm::UpdatePlaceholder(bool AFocused) {
  // The flag changes before the text, so that the change handler ignores the
  // hint and re-filters when it goes.
  if (!AFocused) {
    if (!Trim(FEdit->Text()).empty()) return;
    FPlaceholderActive = true;
    FEdit->SetText(TLang("ss.placeholder"));
    FEdit->SetTextColor(HintColor);
  } else if (FPlaceholderActive) {
    FPlaceholderActive = false;
    FEdit->SetText("");
    FEdit->SetTextColor(CLR_INVALID);
  }
}

void TSchemeSelectForm::EditKeyDown(WORD& AKey) {
  switch (AKey) {
    case VK_UP:
    case VK_DOWN:
      SelectNext(AKey == VK_UP ? -1 : 1);
      AKey = 0;
      break;
    case VK_RETURN:
      // Without a selected row, Enter is left to the edit control.
      if (FList->SelectedIndex() >= 0) {
        DoOk();
        AKey = 0;
      }
      break;
    default:
      break;
  }
}

void TSchemeSelectForm::ListKeyDown(WORD& AKey) {
  // Enter is swallowed even when no row is selected and DoOk does nothing.
  if (AKey != VK_RETURN) return;
  DoOk();
  AKey = 0;
}

void TSchemeSelectForm::DoOk() {
  const int Row = FList->SelectedIndex();
  if (Row < 0) return;
  // The row data is the address of the scheme inside ASchemes, as set in ApplyFilter.
  FSelected = static_cast<TScheme*>(FList->RowData(Row));
  SetModalResult(mrOk);
}

void TSchemeSelectForm::FormClose() {
  // A fresh object: the add-in's own settings are not touched here.
  TAppSettings Stored(FSettingsFile);
  Stored.Load();
  // Only TreeWidth changes; every other value is written back as it was just loaded from the file.
  Stored.TreeWidth = FLeftPane->Place.Width;
  Stored.Save();
}

}  // namespace

TScheme* SelectScheme(TSchemeList& ASchemes, const std::string& ASettingsFile) {
  TSchemeSelectForm Form(ASchemes, ASettingsFile);
  LoadFormIcon(Form);
  // Declared after Form, so its destructor runs before Form is destroyed, on every way out of this
  // function, including an exception from ShowModal.
  struct TOnClose {
    TSchemeSelectForm& Form;
    ~TOnClose() {
      Application().Guard(Form.ClassName(), [&] { Form.FormClose(); });
    }
  } OnClose{Form};
  // FSelected is set only by DoOk, so it stays nullptr unless a row was chosen.
  return Form.ShowModal() == mrOk ? Form.Selected() : nullptr;
}

TScheme* SelectScheme(TSchemeList& ASchemes) { return SelectScheme(ASchemes, SettingsIniPath()); }

}  // namespace mvn
