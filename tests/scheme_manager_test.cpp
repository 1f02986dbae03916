// The scheme manager, driven as a user would from a second thread: the rows
// it shows, New / Edit / Delete and what they leave in the scheme list, and a
// CSV file that cannot be read not keeping the user out.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/uText.h"
#include "i18n/uTranslator.h"
#include "store/uScheme.h"
#include "store/uUtils.h"
#include "store/uWinFile.h"
#include "support/DialogDriver.h"
#include "support/FormProbe.h"
#include "support/TestSupport.h"
#include "ui/frmSchemeManager.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uWnd.h"

namespace mvn {
namespace {

using test::AnswerMessage;
using test::ListRows;
using test::ListSelected;
using test::TDialogDriver;
using TRows = std::vector<std::vector<std::string>>;

// One data record under a three-column header. Columns 1 to 3 are named Old, New and Note.
const std::string MapCsv = "Old,New,Note\r\na,1,x\r\n";

// The manager window and its one list view, or both nullptr when WaitManager found no usable
// manager.
struct TManagerView {
  HWND Wnd = nullptr;
  HWND List = nullptr;
};

TManagerView WaitManager(TDialogDriver& D) {
  TManagerView V;
  V.Wnd = D.WaitFor(TLang("sm.title"));
  if (!V.Wnd) return V;
  const auto Lists = test::ControlsOf(D, V.Wnd, "SysListView32");
  if (Lists.size() != 1) {
    D.Fail("the manager should show one list");
    D.Close(V.Wnd);
    // A view with both handles null, the same as when no window appeared, so Manage skips the
    // script.
    return {};
  }
  V.List = Lists[0];
  return V;
}

// Waits for the editor, optionally types a name, and closes it with OK or
// Cancel.
void AnswerEditor(TDialogDriver& D, bool AOk, const std::string& AName = "") {
  HWND W = D.WaitFor(TLang("se.title"));
  if (!W) return;
  // The first text box is the scheme's name, the same as Name in the editor's view.
  if (!AName.empty()) test::TypeText(test::ControlsOf(D, W, "Edit").at(0), AName);
  D.Click(W, TLang(AOk ? "common.ok" : "common.cancel"));
  D.WaitGone(W);
}

class SchemeManager : public ::testing::Test {
 protected:
  void SetUp() override {
    InitWindowLayer();
    SetCustomDataDir(FData.Path());
  }
  void TearDown() override { SetCustomDataDir(""); }

  TScheme& AddScheme(const std::string& AName, const std::string& ACsv, int ASource, int ATarget) {
    TScheme& S = FList.Add();
    S.Name = AName;
    S.CsvFile = ACsv;
    S.SourceColumn = ASource;
    S.TargetColumn = ATarget;
    return S;
  }
  // The script runs on the driver's side while ShowSchemeManager blocks here until the manager
  // closes.
  void Manage(const std::function<void(TDialogDriver&, const TManagerView&)>& AScript) {
    TDialogDriver Driver([&](TDialogDriver& D) {
      const TManagerView V = WaitManager(D);
      if (V.Wnd) AScript(D, V);
    });
    ShowSchemeManager(FList);
    EXPECT_EQ(Driver.Finish(), "");
  }
  // Scheme names in list order, used to check which scheme a deletion removed.
  std::vector<std::string> Names() const {
    std::vector<std::string> R;
    for (int I = 0; I < FList.Count(); ++I) R.push_back(FList.Items(I).Name);
    return R;
  }

  test::TTempDir FData{"mvn 管理 data"};
  test::TTempDir FIni{"mvn manager ini"};
  TSchemeList FList{FIni.File("schemes.ini")};
};

// Files that are missing, locked or over the size limit show column numbers,
// like a missing one; the window opens and its refresh after an edit and a
// deletion still lists every scheme.
TEST_F(SchemeManager, ShowsHeaderNamesAndKeepsWorkingBesideUnreadableFiles) {
  test::WriteWholeFile(FData.File("map.csv"), MapCsv);
  test::WriteWholeFile(FData.File("locked.csv"), MapCsv);
  std::string Big = "Big,Col\r\n";
  // One byte over kMaxReadFileBytes: the header "Big,Col" followed by 'x' filler.
  Big.resize(kMaxReadFileBytes + 1, 'x');
  test::WriteWholeFile(FData.File("big.csv"), Big);
  test::TLockedFile Lock(FData.File("locked.csv"));
  ASSERT_TRUE(Lock.Valid());
  // The first added scheme is Items(0), so the Description below goes to A.
  AddScheme("A", "map.csv", 1, 3).Path = "Corp\\East";
  FList.Items(0).Description = "first";
  AddScheme("B", "map.csv", 4, 2);
  AddScheme("C", "gone.csv", 1, 2);
  AddScheme("D", "locked.csv", 2, 1);
  AddScheme("E", "big.csv", 1, 2);

  SIZE Client{};
  TRows Opened, AfterEdit, AfterDelete;
  int SelectedAfterEdit = -2;
  Manage([&](TDialogDriver& D, const TManagerView& V) {
    Client = test::ClientSize(V.Wnd);
    Opened = ListRows(V.List);
    // An edit refreshes the list and selects the first row again.
    test::ListDoubleClick(V.List, 1);
    AnswerEditor(D, true, "B2");
    AfterEdit = ListRows(V.List);
    SelectedAfterEdit = ListSelected(V.List);
    // Row 3 is D, whose locked file is still listed. The scheme goes, but the CSV file stays on
    // disk.
    test::ListSelect(V.List, 3);
    D.Click(V.Wnd, TLang("sm.btn_delete"));
    AnswerMessage(D, TLang("sm.confirm_delete"), TLang("common.yes"));
    AfterDelete = ListRows(V.List);
    D.Click(V.Wnd, TLang("sm.btn_close"));
  });

  EXPECT_EQ(Client.cx, DpiScale(760));
  EXPECT_EQ(Client.cy, DpiScale(460));
  // Readable columns show their header names (A: 1 -> Old, 3 -> Note). B's source 4 lies beyond
  // map.csv's 3 columns, so it shows the number. C, D and E cannot be read and show their numbers
  // too.
  const TRows Expected{{"A", "first", "map.csv", "Old", "Note", "Corp\\East"},
                       {"B", "", "map.csv", "4", "New", ""},
                       {"C", "", "gone.csv", "1", "2", ""},
                       {"D", "", "locked.csv", "2", "1", ""},
                       {"E", "", "big.csv", "1", "2", ""}};
  EXPECT_EQ(Opened, Expected);
  ASSERT_EQ(AfterEdit.size(), 5u);
  // The editor picked the first column for the one the file does not have.
  EXPECT_EQ(AfterEdit[1], (std::vector<std::string>{"B2", "", "map.csv", "Old", "New", ""}));
  EXPECT_EQ(AfterEdit[3], Expected[3]);
  EXPECT_EQ(AfterEdit[4], Expected[4]);
  EXPECT_EQ(SelectedAfterEdit, 0);
  EXPECT_EQ(AfterDelete.size(), 4u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B2", "C", "E"}));
  EXPECT_TRUE(FileExistsU(FData.File("locked.csv")));
}

TEST_F(SchemeManager, NewThenCancelLeavesTheListUntouched) {
  test::WriteWholeFile(FData.File("map.csv"), MapCsv);
  AddScheme("A", "map.csv", 1, 2);
  AddScheme("B", "map.csv", 2, 1);
  const std::string IdA = FList.Items(0).Id, IdB = FList.Items(1).Id;
  // Saved first so that Modified reflects only what the manager does.
  ASSERT_TRUE(FList.Save());
  TRows Before, AfterCancel, AfterEsc, AfterOk;
  int SelectedAfterOk = -2;
  Manage([&](TDialogDriver& D, const TManagerView& V) {
    Before = ListRows(V.List);
    D.Click(V.Wnd, TLang("sm.btn_new"));
    AnswerEditor(D, false);
    AfterCancel = ListRows(V.List);
    D.Click(V.Wnd, TLang("sm.btn_new"));
    if (HWND E = D.WaitFor(TLang("se.title"))) {
      D.PressKey(E, VK_ESCAPE);
      D.WaitGone(E);
    }
    AfterEsc = ListRows(V.List);
    // Esc closes the manager itself once no editor is open.
    D.PressKey(V.Wnd, VK_ESCAPE);
  });
  EXPECT_EQ(AfterCancel, Before);
  EXPECT_EQ(AfterEsc, Before);
  // Nothing for the caller to save.
  EXPECT_FALSE(FList.Modified());
  ASSERT_EQ(FList.Count(), 2);
  EXPECT_EQ(FList.Items(0).Id, IdA);
  EXPECT_EQ(FList.Items(1).Id, IdB);

  // A second run, where OK on New appends a scheme that defaults to the only file and columns 1
  // and 2. The selection returns to row 0.
  Manage([&](TDialogDriver& D, const TManagerView& V) {
    D.Click(V.Wnd, TLang("sm.btn_new"));
    AnswerEditor(D, true, "New one");
    AfterOk = ListRows(V.List);
    SelectedAfterOk = ListSelected(V.List);
    D.Click(V.Wnd, TLang("sm.btn_close"));
  });
  ASSERT_EQ(AfterOk.size(), 3u);
  EXPECT_EQ(AfterOk[2], (std::vector<std::string>{"New one", "", "map.csv", "Old", "New", ""}));
  EXPECT_EQ(SelectedAfterOk, 0);
  EXPECT_TRUE(FList.Modified());
}

TEST_F(SchemeManager, EditAndDeleteNeedASelectedRow) {
  // Starts non-empty so that an empty result proves ListRows actually ran.
  TRows Rows{{"unset"}};
  std::string EditSays, DeleteSays;
  Manage([&](TDialogDriver& D, const TManagerView& V) {
    Rows = ListRows(V.List);
    D.Click(V.Wnd, TLang("sm.btn_edit"));
    EditSays = AnswerMessage(D, TLang("common.prompt"));
    D.Click(V.Wnd, TLang("sm.btn_delete"));
    DeleteSays = AnswerMessage(D, TLang("common.prompt"));
    D.Click(V.Wnd, TLang("sm.btn_close"));
  });
  EXPECT_TRUE(Rows.empty());
  EXPECT_EQ(EditSays, TLang("sm.select_first"));
  EXPECT_EQ(DeleteSays, TLang("sm.select_first"));
}

// Deleting asks first; No and Esc keep the scheme. Two schemes with one Id
// (a section copied by hand in the file): the row's own scheme goes.
TEST_F(SchemeManager, DeleteAsksFirstAndRemovesTheRowsOwnScheme) {
  test::WriteWholeFile(FData.File("map.csv"), MapCsv);
  // X and Y share one Id. Selecting row 1 must delete Y and keep X, even though their Ids match.
  AddScheme("X", "map.csv", 1, 2).Id = "202612121700000001234";
  AddScheme("Y", "map.csv", 1, 2).Id = "202612121700000001234";
  AddScheme("Z", "map.csv", 1, 2);
  std::string Asked;
  size_t RowsAfterNo = 0, RowsAfterEsc = 0;
  TRows AfterYes;
  Manage([&](TDialogDriver& D, const TManagerView& V) {
    test::ListSelect(V.List, 1);
    D.Click(V.Wnd, TLang("sm.btn_delete"));
    Asked = AnswerMessage(D, TLang("sm.confirm_delete"), TLang("common.no"));
    RowsAfterNo = ListRows(V.List).size();
    D.Click(V.Wnd, TLang("sm.btn_delete"));
    // The confirmation is closed with Esc, which must keep the scheme just as No does.
    if (HWND P = D.WaitFor(TLang("sm.confirm_delete"))) {
      D.PressKey(P, VK_ESCAPE);
      D.WaitGone(P);
    }
    RowsAfterEsc = ListRows(V.List).size();
    D.Click(V.Wnd, TLang("sm.btn_delete"));
    AnswerMessage(D, TLang("sm.confirm_delete"), TLang("common.yes"));
    AfterYes = ListRows(V.List);
    D.Click(V.Wnd, TLang("sm.btn_close"));
  });
  EXPECT_EQ(Asked, FormatStr(TLang("sm.delete_msg"), "Y"));
  EXPECT_EQ(RowsAfterNo, 3u);
  EXPECT_EQ(RowsAfterEsc, 3u);
  ASSERT_EQ(AfterYes.size(), 2u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"X", "Z"}));
  EXPECT_TRUE(FileExistsU(FData.File("map.csv")));
}

}  // namespace
}  // namespace mvn
