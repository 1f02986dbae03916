// The list, tree, spin box and key routing of the window layer, on windows
// built by the test itself.
#include <windows.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "support/DialogDriver.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uListView.h"
#include "ui/wnd/uSpinEdit.h"
#include "ui/wnd/uTreeView.h"
#include "ui/wnd/uWnd.h"
#include "ui/wnd/uWndControls.h"

namespace mvn {
namespace {

using test::TDialogDriver;

// SetUp calls InitWindowLayer before every test body, so each test can build its forms and
// controls straight away.
class Wnd : public ::testing::Test {
 protected:
  void SetUp() override { InitWindowLayer(); }
};

TEST_F(Wnd, ListRowsKeepTextsDataAndSelection) {
  TForm Form(TFormArgs{.Caption = "List"});
  auto& List = Form.Add<TListView>(TListViewArgs{.Place = {.Align = alClient}, .Columns = {{"A", 50}, {"B", 80}}});
  int Values[3] = {};
  List.BeginUpdate();
  // AddRow returns the new row's index, here 0, 1 and 2 in order. The pointer passed with each row
  // is what RowData later returns for that row.
  EXPECT_EQ(List.AddRow({"one", "eins"}, &Values[0]), 0);
  EXPECT_EQ(List.AddRow({"two"}, &Values[1]), 1);
  const std::string Long(1000, 'x');
  EXPECT_EQ(List.AddRow({"three", Long, "ignored"}, &Values[2]), 2);
  List.EndUpdate();
  EXPECT_EQ(List.RowCount(), 3);
  EXPECT_EQ(List.Cell(0, 1), "eins");
  // Row 1 was given only one text, so its second column reads as an empty string.
  EXPECT_EQ(List.Cell(1, 1), "");
  EXPECT_EQ(List.Cell(2, 1), Long);
  EXPECT_EQ(List.RowData(1), &Values[1]);
  EXPECT_EQ(List.SelectedIndex(), -1);
  List.SelectRow(2);
  EXPECT_EQ(List.SelectedIndex(), 2);
  List.SelectRow(-1);
  EXPECT_EQ(List.SelectedIndex(), -1);
  // After SelectRow(-1) has cleared the selection, the out-of-range index 3 leaves nothing
  // selected.
  List.SelectRow(3);
  EXPECT_EQ(List.SelectedIndex(), -1);
  List.Clear();
  EXPECT_EQ(List.RowCount(), 0);
}

TEST_F(Wnd, TreeNodesKeepOrderAndParents) {
  TForm Form(TFormArgs{.Caption = "Tree"});
  int Changes = 0;
  auto& Tree = Form.Add<TTreeView>(
      TTreeViewArgs{.Place = {.Align = alClient}, .OnChange = [&](TTreeView&, TTreeNode) { ++Changes; }});
  // A null parent adds a top-level node, and FirstChild(nullptr) returns the first of those.
  TTreeNode Root = Tree.AddChild(nullptr, "root");
  TTreeNode B = Tree.AddChild(Root, "b");
  // Children keep the order they were added in, not the order of their texts. So "b", added first,
  // stays ahead of "a".
  TTreeNode A = Tree.AddChild(Root, "a");
  // Non-ASCII node text comes back unchanged from NodeText.
  TTreeNode Inner = Tree.AddChild(B, "内");
  EXPECT_EQ(Tree.FirstChild(nullptr), Root);
  EXPECT_EQ(Tree.FirstChild(Root), B);
  EXPECT_EQ(Tree.NextSibling(B), A);
  EXPECT_EQ(Tree.NextSibling(A), nullptr);
  EXPECT_EQ(Tree.ParentOf(Inner), B);
  EXPECT_EQ(Tree.ParentOf(Root), nullptr);
  EXPECT_EQ(Tree.NodeText(Inner), "内");
  Tree.Select(A);
  EXPECT_EQ(Tree.Selected(), A);
  // One change is counted in all, across the four adds and the one Select.
  EXPECT_EQ(Changes, 1);
  Tree.Clear();
  EXPECT_EQ(Tree.FirstChild(nullptr), nullptr);
}

TEST_F(Wnd, SpinBoxHoldsItsValueWithinTheRange) {
  TForm Form(TFormArgs{.Caption = "Spin"});
  // The starting Value of 0 is below MinValue, so the box holds 1 from the start.
  auto& Spin = Form.Add<TSpinEdit>(TSpinEditArgs{.Place = {.Width = 80, .Height = 24}, .MinValue = 1,
                                                 .MaxValue = 999999999, .Value = 0});
  EXPECT_EQ(Spin.Value(), 1);  // held within the range from the start
  struct {
    const char* Typed;
    int64_t Expected;
  } Cases[] = {{"", 1}, {"0", 1}, {"  42 ", 42}, {"999999999", 999999999}, {"1000000000", 999999999},
               {"99999999999999999999999", 999999999}, {"12a", 1}};
  // Creating the handles makes the spin box's inner "Edit" child window exist before it is looked
  // up.
  Form.HandleNeeded();
  HWND Box = FindWindowExW(Spin.Handle(), nullptr, L"Edit", nullptr);
  ASSERT_NE(Box, nullptr);
  for (auto& C : Cases) {
    // Value reads the typed text. Empty, "0" and "12a" give the minimum 1. "  42 " gives 42, so
    // surrounding spaces are dropped. Anything above 999999999 clamps to it, including a number
    // too large for 64 bits.
    SetWindowTextA(Box, C.Typed);
    EXPECT_EQ(Spin.Value(), C.Expected) << "typed \"" << C.Typed << "\"";
  }
  Spin.SetValue(999999999);
  // Step never leaves the range: +1 at the maximum and -1 at the minimum both leave the value
  // unchanged.
  Spin.Step(1);
  EXPECT_EQ(Spin.Value(), 999999999);
  Spin.SetValue(1);
  Spin.Step(-1);
  EXPECT_EQ(Spin.Value(), 1);
  Spin.Step(1);
  EXPECT_EQ(Spin.Value(), 2);
}

// Enter presses the default button wherever the focus is, a focused check
// box included, which keeps its state; keys reach the focused control's own
// handler first.
TEST_F(Wnd, EnterPressesTheDefaultButtonFromACheckBox) {
  TForm Form(TFormArgs{.Caption = "Keys", .Width = 300, .Height = 200});
  auto& Check = Form.Add<TCheckBox>(TCheckBoxArgs{.Caption = "Check", .Place = {.Left = 8, .Top = 8, .Width = 100, .Height = 20}});
  std::string Keys;
  auto& Box = Form.Add<TEdit>(TEditArgs{.Place = {.Left = 8, .Top = 40, .Width = 100, .Height = 24},
                                        .OnKeyDown = [&](TEdit&, WORD& AKey) {
                                          Keys += std::to_string(AKey) + " ";
                                          if (AKey == VK_ESCAPE) AKey = 0;
                                        }});
  Form.Add<TButton>(TButtonArgs{.Caption = "Go", .Place = {.Left = 8, .Top = 80, .Width = 100, .Height = 30},
                                .ModalResult = mrOk, .Default = true});
  // The check box takes the focus when the form is shown, so Enter is pressed while it is focused.
  Form.ActiveControl = &Check;
  // The driver waits for the window captioned "Keys" and presses Enter in it, which ends ShowModal
  // with the default button's mrOk.
  TDialogDriver Driver([](TDialogDriver& D) {
    if (HWND W = D.WaitFor("Keys")) D.PressKey(W, VK_RETURN);
  });
  EXPECT_EQ(Form.ShowModal(), mrOk);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_FALSE(Check.Checked());

  // Esc swallowed by the box's handler does not close the window; Enter in
  // the box still presses the default button.
  Form.ActiveControl = &Box;
  TDialogDriver Driver2([](TDialogDriver& D) {
    HWND W = D.WaitFor("Keys");
    if (!W) return;
    // The handler zeroes Escape, so the form stays open. 'A' is then logged, and Enter reaches the
    // handler as 13 before the default button closes the form.
    D.PressKey(W, VK_ESCAPE);
    D.PressKey(W, 'A');
    D.PressKey(W, VK_RETURN);
  });
  EXPECT_EQ(Form.ShowModal(), mrOk);
  EXPECT_EQ(Driver2.Finish(), "");
  EXPECT_EQ(Keys, "27 65 13 ");
}

}  // namespace
}  // namespace mvn
