/*
 * Wraps the system tree-view control, with nodes as its item handles. Each method sends one
 * control message. Clear, AddChild and Select create the window, with its parents, before sending.
 * With no window, the queries get 0 back, which reads as nullptr, empty text or no node. Selection
 * changes reach Notify through the parent's reflection and are passed to OnChange.
 */
#include "ui/wnd/uTreeView.h"

#include "base/uUnicode.h"

namespace mvn {

TTreeView::TTreeView(TTreeViewArgs AArgs) : TControl({}, AArgs.Place), OnChange(std::move(AArgs.OnChange)) {}

TControl::TCreateParams TTreeView::CreateParams() const {
  TCreateParams P;
  P.ClassName = WC_TREEVIEWW;
  P.Style = TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_TABSTOP;
  P.ExStyle = WS_EX_CLIENTEDGE;
  return P;
}

void TTreeView::Clear() {
  HandleNeeded();
  Perform(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
}

TTreeNode TTreeView::AddChild(TTreeNode AParent, const std::string& AText) {
  HandleNeeded();
  std::wstring Text = Utf8ToWide(AText);
  TVINSERTSTRUCTW Insert{};
  // The text buffer only has to live until the insert message returns; the control keeps its own
  // copy.
  Insert.hParent = AParent ? AParent : TVI_ROOT;
  Insert.hInsertAfter = TVI_LAST;
  Insert.item.mask = TVIF_TEXT;
  Insert.item.pszText = Text.data();
  return reinterpret_cast<TTreeNode>(Perform(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&Insert)));
}

std::string TTreeView::NodeText(TTreeNode ANode) const {
  if (!ANode) return {};
  // A text that fills the buffer may have been cut, so the buffer grows fourfold. A 300-character
  // text fills 256 (Len 255), then fits in 1024 (301 < 1024). A failed get gives an empty text.
  for (int Size = 256;; Size *= 4) {
    std::wstring Buf(static_cast<size_t>(Size), L'\0');
    TVITEMW Item{};
    Item.mask = TVIF_TEXT;
    Item.hItem = ANode;
    Item.pszText = Buf.data();
    Item.cchTextMax = Size;
    if (!Perform(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Item))) return {};
    const size_t Len = wcsnlen(Buf.c_str(), Buf.size());
    if (static_cast<int>(Len) + 1 < Size) return WideToUtf8(Buf.substr(0, Len));
  }
}

TTreeNode TTreeView::Next(TTreeNode ANode, UINT ACode) const {
  return reinterpret_cast<TTreeNode>(Perform(TVM_GETNEXTITEM, ACode, reinterpret_cast<LPARAM>(ANode)));
}

TTreeNode TTreeView::ParentOf(TTreeNode ANode) const { return ANode ? Next(ANode, TVGN_PARENT) : nullptr; }
// With nullptr, TVGN_ROOT gives the first top-level node.
TTreeNode TTreeView::FirstChild(TTreeNode ANode) const { return ANode ? Next(ANode, TVGN_CHILD) : Next(nullptr, TVGN_ROOT); }
TTreeNode TTreeView::NextSibling(TTreeNode ANode) const { return ANode ? Next(ANode, TVGN_NEXT) : nullptr; }
TTreeNode TTreeView::Selected() const { return Next(nullptr, TVGN_CARET); }

void TTreeView::FullExpand() {
  // Depth first over every node: TVE_EXPAND expands one level only.
  std::function<void(TTreeNode)> Expand = [&](TTreeNode AParent) {
    for (TTreeNode N = FirstChild(AParent); N; N = NextSibling(N)) {
      Perform(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(N));
      Expand(N);
    }
  };
  Expand(nullptr);
}

void TTreeView::Select(TTreeNode ANode) {
  HandleNeeded();
  Perform(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(ANode));
}

LRESULT TTreeView::Notify(NMHDR* AHeader) {
  // The node in itemNew is the newly selected one; the notification's result is always 0.
  if (AHeader->code == TVN_SELCHANGEDW && OnChange) OnChange(*this, reinterpret_cast<NMTREEVIEWW*>(AHeader)->itemNew.hItem);
  return 0;
}

}  // namespace mvn
