// The scheme picker, driven as a user would from a second thread: the folder
// tree built from the schemes' paths, the folder and search filters, the
// keys, and the folder pane's width kept in the settings file.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/uUnicode.h"
#include "store/uSettings.h"
#include "support/DialogDriver.h"
#include "support/TestSupport.h"
#include "ui/frmSchemeSelect.h"
#include "ui/uWinApp.h"

namespace mvn {
namespace {

using test::TDialogDriver;

std::string L(const char* AEn, const char* AZh) { return test::WindowsIsChinese() ? AZh : AEn; }
std::string Title() { return L("Select Replace Scheme", "选择替换方案"); }
std::string AllSchemes() { return L("All Schemes", "全部方案"); }

// Polls until ACheck holds (posted keys are served asynchronously).
bool WaitUntil(const std::function<bool()>& ACheck) {
  for (int I = 0; I < 200; ++I) {
    if (ACheck()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ACheck();
}

HWND ChildOfClass(TDialogDriver& D, HWND AWnd, const char* AClass) {
  for (auto& C : D.Children(AWnd))
    if (_stricmp(C.ClassName.c_str(), AClass) == 0) return C.Handle;
  return nullptr;
}

// What the user sees of the picker, read from the driver's thread.
struct TPickerView {
  HWND Tree, List, Edit;

  explicit TPickerView(TDialogDriver& D, HWND W)
      : Tree(ChildOfClass(D, W, "SysTreeView32")), List(ChildOfClass(D, W, "SysListView32")),
        Edit(ChildOfClass(D, W, "Edit")) {}

  std::string NodeText(HTREEITEM ANode) const {
    wchar_t Buf[256] = {};
    TVITEMW Item{};
    Item.mask = TVIF_TEXT;
    Item.hItem = ANode;
    Item.pszText = Buf;
    Item.cchTextMax = 256;
    SendMessageW(Tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&Item));
    return WideToUtf8(Buf);
  }
  HTREEITEM Next(HTREEITEM ANode, UINT ACode) const {
    return reinterpret_cast<HTREEITEM>(SendMessageW(Tree, TVM_GETNEXTITEM, ACode, reinterpret_cast<LPARAM>(ANode)));
  }
  // The tree as text: "root(child(grandchild),child)"; "*" marks a
  // collapsed node that has children.
  std::string TreeText(HTREEITEM AFirst = nullptr) const {
    std::string R;
    for (HTREEITEM N = AFirst ? AFirst : Next(nullptr, TVGN_ROOT); N; N = Next(N, TVGN_NEXT)) {
      if (!R.empty()) R += ",";
      R += "[" + NodeText(N) + "]";
      if (HTREEITEM Child = Next(N, TVGN_CHILD)) {
        const auto State = SendMessageW(Tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(N), TVIS_EXPANDED);
        R += std::string(State & TVIS_EXPANDED ? "" : "*") + "(" + TreeText(Child) + ")";
      }
    }
    return R;
  }
  // Selects the folder reached by the node texts (the root's text first).
  bool SelectFolder(const std::vector<std::string>& ATexts) const {
    HTREEITEM N = Next(nullptr, TVGN_ROOT);
    for (size_t I = 0; N; ++I) {
      while (N && NodeText(N) != ATexts[I]) N = Next(N, TVGN_NEXT);
      if (!N) return false;
      if (I + 1 == ATexts.size()) return SendMessageW(Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(N));
      N = Next(N, TVGN_CHILD);
    }
    return false;
  }
  std::string Cell(int ARow, int ACol) const {
    wchar_t Buf[256] = {};
    LVITEMW Item{};
    Item.iSubItem = ACol;
    Item.pszText = Buf;
    Item.cchTextMax = 256;
    SendMessageW(List, LVM_GETITEMTEXTW, ARow, reinterpret_cast<LPARAM>(&Item));
    return WideToUtf8(Buf);
  }
  // The names listed, comma-separated.
  std::string Names() const {
    std::string R;
    const int Count = static_cast<int>(SendMessageW(List, LVM_GETITEMCOUNT, 0, 0));
    for (int I = 0; I < Count; ++I) {
      if (I) R += ",";
      R += Cell(I, 0);
    }
    return R;
  }
  int SelectedRow() const {
    return static_cast<int>(SendMessageW(List, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  std::string Search() const {
    wchar_t Buf[256] = {};
    GetWindowTextW(Edit, Buf, 256);
    return WideToUtf8(Buf);
  }
  void Type(const std::string& AText) const { SendMessageW(Edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Utf8ToWide(AText).c_str())); }
};

class Picker : public ::testing::Test {
 protected:
  void SetUp() override { InitWindowLayer(); }

  TScheme& AddScheme(const std::string& AName, const std::string& APath, const std::string& ADescription = "") {
    TScheme& S = FSchemes.Add();
    S.Name = AName;
    S.Path = APath;
    S.Description = ADescription;
    return S;
  }

  test::TTempDir FDir{"mvn picker 选择"};
  TSchemeList FSchemes{FDir.File("schemes.ini")};
  std::string FSettings = FDir.File("settings.ini");
};

TEST(PickerPaths, SplitAndContainment) {
  struct {
    const char* Path;
    std::vector<std::string> Parts;
  } Splits[] = {{"", {}},           {"A", {"A"}},           {"A\\B", {"A", "B"}},   {"A\\\\B", {"A", "", "B"}},
                {"A\\B\\", {"A", "B"}}, {"A\\\\", {"A"}},   {"\\A", {"", "A"}},     {" A \\ B ", {" A ", " B "}}};
  for (auto& C : Splits) EXPECT_EQ(SplitPath(C.Path), C.Parts) << C.Path;

  struct {
    const char* SchemePath;
    const char* Folder;
    bool In;
  } Cases[] = {{"", "", true},          {"X", "", true},          {"B", "B", true},       {"BC", "B", false},
               {"B\\C", "B", true},     {"  B\\C  ", "B\\C", true}, {"b", "B", false},    {"A\\\\B", "A\\B", false},
               {"A\\\\B", "A", true},   {"A\\B\\", "A\\B", true},  {"A", "A\\B", false}, {"", "A", false}};
  for (auto& C : Cases) {
    TScheme S;
    S.Path = C.SchemePath;
    EXPECT_EQ(SchemeInPath(S, C.Folder), C.In) << "\"" << C.SchemePath << "\" in \"" << C.Folder << "\"";
  }
}

// Folders stand in the order the list first mentions them, every node is
// expanded, and each folder lists what lies in it or below it.
TEST_F(Picker, TreeAndFolderFilter) {
  AddScheme("ab", "A\\B");
  AddScheme("a2b", "A\\\\B");
  AddScheme("b", "B");
  AddScheme("bc", "BC");
  AddScheme("lower", "b");
  AddScheme("trailing", "  A\\B\\ ");
  AddScheme("top", "");
  AddScheme("deep", "A\\B\\C");
  std::string Tree;
  std::vector<std::string> Lists;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    TPickerView V(D, W);
    Tree = V.TreeText();
    Lists.push_back(V.Names());
    for (auto Folder : std::vector<std::vector<std::string>>{
             {AllSchemes(), "A"}, {AllSchemes(), "A", "B"}, {AllSchemes(), "B"}, {AllSchemes(), "b"}, {AllSchemes()}}) {
      if (!V.SelectFolder(Folder)) D.Fail("no folder " + Folder.back());
      Lists.push_back(V.Names() + " @" + std::to_string(V.SelectedRow()));
    }
    D.PressKey(W, VK_ESCAPE);
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), nullptr);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Tree, "[" + AllSchemes() + "]([A]([B]([C])),[B],[BC],[b])");
  const std::vector<std::string> Expected = {
      "ab,a2b,b,bc,lower,trailing,top,deep",
      "ab,a2b,trailing,deep @0",
      "ab,trailing,deep @0",
      "b @0",
      "lower @0",
      "ab,a2b,b,bc,lower,trailing,top,deep @0",
  };
  EXPECT_EQ(Lists, Expected);
}

// The search looks at name and description without regard to case or
// surrounding blanks, together with the folder; the first row is selected
// after every change.
TEST_F(Picker, SearchOverNameAndDescription) {
  AddScheme("City names", "Geo", "Chinese to English");
  AddScheme("Street types", "Geo\\Streets", "Rd, St, Ave");
  AddScheme("Product codes", "Sales", "old CITY codes");
  AddScheme("地名", "Geo", "中文地名");
  std::vector<std::string> Seen;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    TPickerView V(D, W);
    for (const char* Text : {"city", "  CITY  ", "   ", "st", "地名", "nothing"}) {
      V.Type(Text);
      Seen.push_back(std::string(Text) + ": " + V.Names() + " @" + std::to_string(V.SelectedRow()));
    }
    V.Type("city");
    V.SelectFolder({AllSchemes(), "Geo"});
    Seen.push_back("Geo city: " + V.Names() + " @" + std::to_string(V.SelectedRow()));
    D.PressKey(W, VK_ESCAPE);
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), nullptr);
  EXPECT_EQ(Driver.Finish(), "");
  const std::vector<std::string> Expected = {
      "city: City names,Product codes @0",
      "  CITY  : City names,Product codes @0",
      "   : City names,Street types,Product codes,地名 @0",
      "st: Street types @0",
      "地名: 地名 @0",
      "nothing:  @-1",
      "Geo city: City names @0",
  };
  EXPECT_EQ(Seen, Expected);
}

// Up and Down in the search box wrap at both ends; Enter returns the very
// object of the list.
TEST_F(Picker, KeysWrapAndEnterChooses) {
  AddScheme("one", "");
  AddScheme("two", "");
  TScheme& Three = AddScheme("three", "");
  std::vector<int> Rows;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    TPickerView V(D, W);
    auto Press = [&](WORD AKey, int AExpect) {
      D.PressKey(W, AKey);
      WaitUntil([&] { return V.SelectedRow() == AExpect; });
      Rows.push_back(V.SelectedRow());
    };
    Rows.push_back(V.SelectedRow());
    Press(VK_UP, 2);
    Press(VK_DOWN, 0);
    Press(VK_DOWN, 1);
    Press(VK_DOWN, 2);
    Press(VK_DOWN, 0);
    Press(VK_UP, 2);
    if (!V.Search().empty()) D.Fail("the arrows changed the search text");
    D.PressKey(W, VK_RETURN);
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), &Three);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Rows, (std::vector<int>{0, 2, 0, 1, 2, 0, 2}));
}

// With nothing listed Enter does nothing; Esc then cancels. Enter in the
// list chooses its selected row.
TEST_F(Picker, EnterWithoutRowsAndEnterInTheList) {
  AddScheme("alpha", "");
  TScheme& Beta = AddScheme("beta", "");
  bool StayedOpen = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    TPickerView V(D, W);
    V.Type("zzz");
    D.PressKey(W, VK_RETURN);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    StayedOpen = IsWindowVisible(W);
    D.PressKey(W, VK_ESCAPE);
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), nullptr);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(StayedOpen);

  TDialogDriver Driver2([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    TPickerView V(D, W);
    D.PressKey(W, VK_TAB);  // from the search box to the list
    if (!WaitUntil([&] { return D.TextOf(W, "Edit") == L("Search...", "搜索..."); })) D.Fail("no hint");
    D.PressKey(W, VK_DOWN);  // the list's own key: moves to the second row
    WaitUntil([&] { return V.SelectedRow() == 1; });
    D.PressKey(W, VK_RETURN);
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), &Beta);
  EXPECT_EQ(Driver2.Finish(), "");
}

// A double click chooses the selected row; on an empty list it does nothing.
TEST_F(Picker, DoubleClickChoosesTheSelectedRow) {
  AddScheme("first", "Here");
  TScheme& Second = AddScheme("second", "Here");
  AddScheme("elsewhere", "There");
  bool StayedOpen = false;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    TPickerView V(D, W);
    V.Type("nothing like it");
    PostMessageW(V.List, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(20, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    StayedOpen = IsWindowVisible(W);
    V.Type("");
    V.SelectFolder({AllSchemes(), "Here"});
    LVITEMW Set{};
    Set.state = Set.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(V.List, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&Set));
    RECT Row{};
    Row.left = LVIR_BOUNDS;
    SendMessageW(V.List, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&Row));
    PostMessageW(V.List, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(Row.left + 5, (Row.top + Row.bottom) / 2));
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), &Second);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_TRUE(StayedOpen);
}

// The grey hint shows when the empty box loses the focus, filters nothing,
// and goes when the box gets the focus back.
TEST_F(Picker, SearchHintComesAndGoes) {
  AddScheme("Search...", "", "a scheme whose name is the hint's text");
  AddScheme("other", "");
  std::vector<std::string> Seen;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    TPickerView V(D, W);
    auto Note = [&] { Seen.push_back(V.Search() + "|" + V.Names()); };
    Note();
    D.PressKey(W, VK_TAB);  // to the list
    WaitUntil([&] { return !V.Search().empty(); });
    Note();
    D.PressKey(W, VK_TAB);  // to the tree
    D.PressKey(W, VK_TAB);  // back to the search box
    WaitUntil([&] { return V.Search().empty(); });
    Note();
    D.PressKey(W, VK_ESCAPE);
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), nullptr);
  EXPECT_EQ(Driver.Finish(), "");
  const std::string Hint = L("Search...", "搜索...");
  EXPECT_EQ(Seen, (std::vector<std::string>{"|Search...,other", Hint + "|Search...,other", "|Search...,other"}));
}

// The pane opens as wide as the settings say; its width after dragging the
// bar is written on every close, a cancelled one too, keeping the file's
// other values.
TEST_F(Picker, TreeWidthIsSavedOnEveryClose) {
  AddScheme("one", "");
  {
    TAppSettings S(FSettings);
    S.TreeWidth = 300;
    S.MaxCells = 777;
    S.Save();
  }
  int PaneWidth = 0;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    TPickerView V(D, W);
    RECT Tree;
    GetWindowRect(V.Tree, &Tree);
    PaneWidth = Tree.right - Tree.left;  // the pane less its 4 + 1 spacing
    // The bar is the next window right of the tree's pane.
    POINT P{Tree.right + 2, (Tree.top + Tree.bottom) / 2};
    ScreenToClient(W, &P);
    HWND Bar = ChildWindowFromPointEx(W, P, CWP_SKIPINVISIBLE);
    RECT BarRect;
    GetWindowRect(Bar, &BarRect);
    if (BarRect.right - BarRect.left != 2) D.Fail("no bar beside the tree");
    PostMessageW(Bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 5));
    PostMessageW(Bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1 + 40, 5));
    PostMessageW(Bar, WM_LBUTTONUP, 0, MAKELPARAM(1 + 40, 5));
    WaitUntil([&] {
      RECT R;
      GetWindowRect(V.Tree, &R);
      return R.right - R.left == PaneWidth + 40;
    });
    D.PressKey(W, VK_ESCAPE);
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), nullptr);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(PaneWidth, 300 - 4 - 1);
  TAppSettings After(FSettings);
  After.Load();
  EXPECT_EQ(After.TreeWidth, 340);
  EXPECT_EQ(After.MaxCells, 777);

  // No settings file yet: the default width, written on close.
  DeleteFileW(Utf8ToWide(FSettings).c_str());
  TDialogDriver Driver2([&](TDialogDriver& D) {
    if (HWND W = D.WaitFor(Title())) D.Close(W);
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), nullptr);
  EXPECT_EQ(Driver2.Finish(), "");
  EXPECT_NE(test::ReadWholeFile(FSettings).find("220"), std::string::npos);
}

// An empty scheme list: only the root folder, nothing to choose.
TEST_F(Picker, EmptyListChoosesNothing) {
  std::string Tree;
  TDialogDriver Driver([&](TDialogDriver& D) {
    HWND W = D.WaitFor(Title());
    if (!W) return;
    TPickerView V(D, W);
    Tree = V.TreeText();
    D.PressKey(W, VK_RETURN);
    D.PressKey(W, VK_DOWN);
    D.PressKey(W, VK_ESCAPE);
  });
  EXPECT_EQ(SelectScheme(FSchemes, FSettings), nullptr);
  EXPECT_EQ(Driver.Finish(), "");
  EXPECT_EQ(Tree, "[" + AllSchemes() + "]");
}

}  // namespace
}  // namespace mvn
