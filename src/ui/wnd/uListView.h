// A list in report view: rows of texts under column headers, whole-row
// selection, each row carrying a pointer of the caller's (not owned).
//
//   auto& List = Panel.Add<TListView>(TListViewArgs{
//       .Place = {.Align = alClient},
//       .Columns = {{TLang("ss.col_name"), 210}, {TLang("ss.col_desc"), 300}},
//       .OnDblClick = [this](TListView&) { DoOk(); }});
//   List.BeginUpdate();
//   List.Clear();
//   List.AddRow({S.Name, S.Description}, &S);
//   List.EndUpdate();
//   List.SelectRow(0);                      // selection and focus mark
//   auto* S = static_cast<TScheme*>(List.RowData(List.SelectedIndex()));
//
// Rows are indexed from 0; -1 means no row. Methods that change rows create
// the window (with its form) if it does not exist yet.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/wnd/uWnd.h"

namespace mvn {

class TListView;

struct TListColumn {
  std::string Caption;
  int Width = 100;  // 96 DPI
};

struct TListViewArgs {
  TPlace Place{};
  std::vector<TListColumn> Columns{};
  bool GridLines = false;
  // The selection moved (by the user or by SelectRow).
  std::function<void(TListView& ASender)> OnSelect = nullptr;
  std::function<void(TListView& ASender)> OnDblClick = nullptr;
  // A key while the list has the focus, before the list sees it; AKey := 0
  // swallows it.
  std::function<void(TListView& ASender, WORD& AKey)> OnKeyDown = nullptr;
  // When set, the list keeps no rows of its own: it holds SetVirtualCount
  // rows and asks for the text of each cell as it draws it, so that a
  // million rows cost nothing until they are seen. AddRow and SetCell do
  // nothing then.
  std::function<std::string(int ARow, int ACol)> OnGetText = nullptr;
};

class TListView : public TControl {
 public:
  explicit TListView(TListViewArgs AArgs);
  const char* ClassName() const noexcept override { return "TListView"; }
  std::function<void(TListView& ASender)> OnSelect;
  std::function<void(TListView& ASender)> OnDblClick;
  std::function<void(TListView& ASender, WORD& AKey)> OnKeyDown;

  // Repainting stops between the two; they nest.
  void BeginUpdate();
  void EndUpdate();

  void Clear();
  // Appends a row; texts beyond the columns are ignored. Returns its index.
  int AddRow(const std::vector<std::string>& ATexts, void* AData = nullptr);
  void SetCell(int ARow, int ACol, const std::string& AText);
  int RowCount() const;
  // The rows of a list that asks for its texts (OnGetText).
  void SetVirtualCount(int ACount);
  std::string Cell(int ARow, int ACol) const;
  void* RowData(int ARow) const;

  // The selected row, or -1.
  int SelectedIndex() const;
  // Selects the row, gives it the focus mark and scrolls it fully into view;
  // -1 (or an index outside the list) clears the selection.
  void SelectRow(int ARow);

 protected:
  TCreateParams CreateParams() const override;
  void HandleCreated() override;
  LRESULT Notify(NMHDR* AHeader) override;
  void KeyDown(WORD& AKey) override;

 private:
  std::vector<TListColumn> FColumns;
  bool FGridLines;
  std::function<std::string(int ARow, int ACol)> FOnGetText;
  std::wstring FDispText;  // the text last handed to the control
  int FUpdateDepth = 0;
};

}  // namespace mvn
