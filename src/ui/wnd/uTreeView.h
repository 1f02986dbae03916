// A tree of text nodes. Nodes are the system's item handles; nullptr stands
// for "no node" (and, as a parent, for the top level).
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "ui/wnd/uWnd.h"

namespace mvn {

class TTreeView;
using TTreeNode = HTREEITEM;

struct TTreeViewArgs {
  TPlace Place{};
  // The selected node changed (by the user or by Select); ANode may be
  // nullptr.
  std::function<void(TTreeView& ASender, TTreeNode ANode)> OnChange = nullptr;
};

// Scroll bars as needed, node texts not editable, lines and buttons shown.
// Methods that add nodes create the window (with its form) if needed.
class TTreeView : public TControl {
 public:
  explicit TTreeView(TTreeViewArgs AArgs);
  const char* ClassName() const noexcept override { return "TTreeView"; }
  std::function<void(TTreeView& ASender, TTreeNode ANode)> OnChange;

  void Clear();
  // Appends a node as the last child of AParent (nullptr: the top level).
  TTreeNode AddChild(TTreeNode AParent, const std::string& AText);

  std::string NodeText(TTreeNode ANode) const;
  TTreeNode ParentOf(TTreeNode ANode) const;
  TTreeNode FirstChild(TTreeNode ANode) const;  // nullptr: the first top-level node
  TTreeNode NextSibling(TTreeNode ANode) const;

  void FullExpand();
  TTreeNode Selected() const;
  void Select(TTreeNode ANode);

 protected:
  TCreateParams CreateParams() const override;
  LRESULT Notify(NMHDR* AHeader) override;

 private:
  TTreeNode Next(TTreeNode ANode, UINT ACode) const;
};

}  // namespace mvn
