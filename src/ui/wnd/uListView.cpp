/*
 * Wraps the common-controls list view in report mode with single, whole-row selection. Columns
 * from the args are inserted once the window handle exists. Rows are either stored by the control
 * through AddRow and SetCell, or, when OnGetText is given, kept virtual with LVS_OWNERDATA and
 * supplied cell by cell in Notify. Notify also raises OnSelect and OnDblClick, and BeginUpdate and
 * EndUpdate count their nesting in FUpdateDepth.
 */
#include "ui/wnd/uListView.h"

#include <commctrl.h>

#include "base/uUnicode.h"

namespace mvn {

TListView::TListView(TListViewArgs AArgs)
    : TControl({}, AArgs.Place),
      OnSelect(std::move(AArgs.OnSelect)),
      OnDblClick(std::move(AArgs.OnDblClick)),
      OnKeyDown(std::move(AArgs.OnKeyDown)),
      FColumns(std::move(AArgs.Columns)),
      FGridLines(AArgs.GridLines),
      FOnGetText(std::move(AArgs.OnGetText)) {}

TControl::TCreateParams TListView::CreateParams() const {
  TCreateParams P;
  P.ClassName = WC_LISTVIEWW;
  // The virtual mode is fixed here, from whether OnGetText was given.
  P.Style = LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | WS_TABSTOP | (FOnGetText ? LVS_OWNERDATA : 0);
  P.ExStyle = WS_EX_CLIENTEDGE;
  return P;
}

void TListView::HandleCreated() {
  DWORD Ex = LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER;
  if (FGridLines) Ex |= LVS_EX_GRIDLINES;
  Perform(LVM_SETEXTENDEDLISTVIEWSTYLE, Ex, Ex);
  for (size_t I = 0; I < FColumns.size(); ++I) {
    std::wstring Caption = Utf8ToWide(FColumns[I].Caption);
    LVCOLUMNW Col{};
    Col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    Col.pszText = Caption.data();
    // Widths are given at 96 DPI and scaled to the current DPI.
    Col.cx = DpiScale(FColumns[I].Width);
    Col.iSubItem = static_cast<int>(I);
    Perform(LVM_INSERTCOLUMNW, I, reinterpret_cast<LPARAM>(&Col));
  }
}

void TListView::BeginUpdate() {
  HandleNeeded();
  // Only the outermost call turns redraw off. With Begin, Begin, End, End, the first Begin stops
  // it and the last End restores it.
  if (FUpdateDepth++ == 0) Perform(WM_SETREDRAW, FALSE);
}

void TListView::EndUpdate() {
  // An End without a matching Begin is ignored.
  if (FUpdateDepth == 0 || --FUpdateDepth > 0) return;
  Perform(WM_SETREDRAW, TRUE);
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TListView::Clear() {
  HandleNeeded();
  Perform(LVM_DELETEALLITEMS);
}

void TListView::SetVirtualCount(int ACount) {
  HandleNeeded();
  // Does nothing for a list that stores its own rows. LVSICF_NOINVALIDATEALL avoids repainting the
  // whole list.
  if (FOnGetText) Perform(LVM_SETITEMCOUNT, static_cast<WPARAM>(ACount), LVSICF_NOINVALIDATEALL);
}

int TListView::AddRow(const std::vector<std::string>& ATexts, void* AData) {
  HandleNeeded();
  if (FOnGetText) return -1;
  std::wstring First = ATexts.empty() ? std::wstring() : Utf8ToWide(ATexts[0]);
  LVITEMW Item{};
  Item.mask = LVIF_TEXT | LVIF_PARAM;
  // Inserting at the current count appends the row.
  Item.iItem = RowCount();
  Item.pszText = First.data();
  Item.lParam = reinterpret_cast<LPARAM>(AData);
  const int Row = static_cast<int>(Perform(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&Item)));
  if (Row < 0) return Row;
  // The insert already set column 0; the remaining texts go in through SetCell, up to the number
  // of columns.
  for (size_t C = 1; C < ATexts.size() && C < FColumns.size(); ++C) SetCell(Row, static_cast<int>(C), ATexts[C]);
  return Row;
}

void TListView::SetCell(int ARow, int ACol, const std::string& AText) {
  if (FOnGetText) return;
  std::wstring Text = Utf8ToWide(AText);
  LVITEMW Item{};
  Item.iSubItem = ACol;
  Item.pszText = Text.data();
  Perform(LVM_SETITEMTEXTW, ARow, reinterpret_cast<LPARAM>(&Item));
}

int TListView::RowCount() const { return static_cast<int>(Perform(LVM_GETITEMCOUNT)); }

std::string TListView::Cell(int ARow, int ACol) const {
  // The control answers with the length it copied; grow until it fits.
  for (size_t Size = 256;; Size *= 4) {
    std::wstring Buf(Size, L'\0');
    LVITEMW Item{};
    Item.iSubItem = ACol;
    Item.pszText = Buf.data();
    Item.cchTextMax = static_cast<int>(Size);
    const auto Len = static_cast<size_t>(Perform(LVM_GETITEMTEXTW, ARow, reinterpret_cast<LPARAM>(&Item)));
    if (Len + 1 < Size) return WideToUtf8(std::wstring(Buf.data(), Len));
  }
}

void* TListView::RowData(int ARow) const {
  LVITEMW Item{};
  Item.mask = LVIF_PARAM;
  Item.iItem = ARow;
  // Returns nullptr when the item cannot be fetched, for example for an index outside the list.
  if (!Perform(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Item))) return nullptr;
  return reinterpret_cast<void*>(Item.lParam);
}

int TListView::SelectedIndex() const {
  // Starting from -1 searches from the first row; -1 comes back when nothing is selected.
  return static_cast<int>(Perform(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void TListView::SelectRow(int ARow) {
  HandleNeeded();
  LVITEMW Clear{};
  Clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // Index -1 applies the zeroed state to every row, clearing selection and focus.
  Perform(LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&Clear));
  if (ARow < 0 || ARow >= RowCount()) return;
  LVITEMW Set{};
  Set.state = Set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  Perform(LVM_SETITEMSTATE, ARow, reinterpret_cast<LPARAM>(&Set));
  // FALSE asks for the row to be fully visible, not just partly.
  Perform(LVM_ENSUREVISIBLE, ARow, FALSE);
}

LRESULT TListView::Notify(NMHDR* AHeader) {
  switch (AHeader->code) {
    case LVN_ITEMCHANGED: {
      auto* Change = reinterpret_cast<NMLISTVIEW*>(AHeader);
      // Fires only when a row becomes selected, not when a row loses the selection.
      if ((Change->uChanged & LVIF_STATE) && ((Change->uNewState ^ Change->uOldState) & LVIS_SELECTED) &&
          (Change->uNewState & LVIS_SELECTED) && OnSelect)
        OnSelect(*this);
      break;
    }
    case LVN_GETDISPINFOW: {
      // The text stays in FDispText until the next request, as the control
      // may keep the pointer until then.
      auto* Info = reinterpret_cast<NMLVDISPINFOW*>(AHeader);
      if (!FOnGetText || !(Info->item.mask & LVIF_TEXT)) break;
      FDispText = Utf8ToWide(FOnGetText(Info->item.iItem, Info->item.iSubItem));
      if (Info->item.pszText && Info->item.cchTextMax > 0) {
        // One place is kept for the terminating NUL: with cchTextMax 260, at most 259 characters
        // are copied.
        const size_t Room = static_cast<size_t>(Info->item.cchTextMax) - 1;
        const size_t Length = FDispText.size() < Room ? FDispText.size() : Room;
        FDispText.copy(Info->item.pszText, Length);
        Info->item.pszText[Length] = L'\0';
      }
      break;
    }
    case NM_DBLCLK:
      if (OnDblClick) OnDblClick(*this);
      break;
    default:
      break;
  }
  return 0;
}

void TListView::KeyDown(WORD& AKey) {
  if (OnKeyDown) OnKeyDown(*this, AKey);
}

}  // namespace mvn
