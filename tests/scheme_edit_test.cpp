// The scheme editor, driven as a user would from a second thread: what it
// shows, the checks of OK in their order, what it writes into the scheme, and
// the import of a CSV file into the data directory.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/uText.h"
#include "base/uUnicode.h"
#include "i18n/uTranslator.h"
#include "store/uScheme.h"
#include "store/uUtils.h"
#include "support/DialogDriver.h"
#include "support/FormProbe.h"
#include "support/TestSupport.h"
#include "ui/frmSchemeEdit.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uWnd.h"

namespace mvn {
namespace {

using test::AnswerMessage;
using test::ComboEntries;
using test::ComboPick;
using test::ComboSelected;
using test::Lines;
using test::TDialogDriver;
using test::TypeText;

// Three records under a three-column header, each line ending in CRLF. The tests below rely on
// this shape: 4 records counting the header, 3 columns, and the pairs a->1, b->2, c->3 (or a->x
// and so on when Note is the target).
const std::string MapCsv = "Old,New,Note\r\na,1,x\r\nb,2,y\r\nc,3,z\r\n";

// The editor's controls, found the way a user sees them.
struct TEditorView {
  // The editor's top-level window. It stays nullptr when WaitEditor found no editor, and every
  // script checks it before touching any other handle.
  HWND Wnd = nullptr;
  // The four text boxes, in the order ControlsOf returns them. The tests type the name,
  // description and path into the first three and read the preview from the fourth.
  HWND Name = nullptr, Desc = nullptr, Path = nullptr, Preview = nullptr;
  // The three drop-down lists, in order: CSV file, source column, target column.
  HWND Csv = nullptr, Source = nullptr, Target = nullptr;
  std::string PreviewText() const { return WindowText(Preview); }
  static std::string WindowText(HWND AWnd) {
    // The extra element leaves room for the terminating null that GetWindowTextW writes.
    std::wstring Buf(static_cast<size_t>(GetWindowTextLengthW(AWnd)) + 1, L'\0');
    // Shrinks the buffer to the count actually copied. That drops the null and also covers text
    // that got shorter between the two calls.
    Buf.resize(static_cast<size_t>(GetWindowTextW(AWnd, Buf.data(), static_cast<int>(Buf.size()))));
    // This first call has a null output buffer, so it only reports the UTF-8 size. Buf holds no
    // null, so neither the size nor R includes one. An empty text gives size 0 and an empty
    // string.
    std::string R(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, Buf.data(), static_cast<int>(Buf.size()), nullptr,
                                                          0, nullptr, nullptr)),
                  '\0');
    WideCharToMultiByte(CP_UTF8, 0, Buf.data(), static_cast<int>(Buf.size()), R.data(), static_cast<int>(R.size()),
                        nullptr, nullptr);
    return R;
  }
};

// Waits for the editor; an empty view (Wnd nullptr) when it did not open.
TEditorView WaitEditor(TDialogDriver& D) {
  TEditorView V;
  // WaitFor returns null when no window with the translated editor title appears. The default,
  // empty view then tells the script to stop.
  HWND W = D.WaitFor(TLang("se.title"));
  if (!W) return V;
  const auto Edits = test::ControlsOf(D, W, "Edit");
  const auto Combos = test::ControlsOf(D, W, "ComboBox");
  // The control count is checked because the indexing below is positional. With any other count
  // the fields would point at the wrong controls, so the test fails and the window is closed to
  // let EditScheme return.
  if (Edits.size() != 4 || Combos.size() != 3) {
    D.Fail("the editor should have 4 text boxes and 3 drop-down lists");
    D.Close(W);
    return V;
  }
  // Aggregate order follows the field order: Wnd, Name, Desc, Path, Preview, Csv, Source, Target.
  V = {W, Edits[0], Edits[1], Edits[2], Edits[3], Combos[0], Combos[1], Combos[2]};
  return V;
}

class SchemeEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    InitWindowLayer();
    SetCustomDataDir(FData.Path());
  }
  void TearDown() override { SetCustomDataDir(""); }

  // Runs the editor on AScheme with AScript answering it; the editor's
  // result. Failures of the script fail the test.
  bool Edit(TScheme& AScheme, const std::function<void(TDialogDriver&)>& AScript, bool ANew = false) {
    // The driver is built before EditScheme so its script runs beside the modal editor on this
    // thread. The lambda captures AScript by reference, which stays valid because Edit does not
    // return until Finish.
    TDialogDriver Driver([&](TDialogDriver& D) { AScript(D); });
    // Blocks until the editor is closed, normally by the script's OK, Cancel or key press.
    const bool Result = EditScheme(AScheme, FList, ANew);
    // Finish returns the collected failure text. An empty string means every step of the script
    // succeeded.
    EXPECT_EQ(Driver.Finish(), "");
    return Result;
  }
  // Clicks OK and returns the text of the check's message, then cancels.
  static std::string OkMessage(TDialogDriver& D, const TEditorView& V) {
    D.Click(V.Wnd, TLang("common.ok"));
    const std::string Text = AnswerMessage(D, TLang("common.prompt"));
    // A failed check must leave the editor open. Only then does the Cancel below still have a
    // window to click, which makes EditScheme return false.
    if (!IsWindowVisible(V.Wnd)) D.Fail("the editor closed after a failed check");
    D.Click(V.Wnd, TLang("common.cancel"));
    return Text;
  }

  // The data directory's name holds non-ASCII characters and blanks, so the editor's listing,
  // reading and copying all run on such a path.
  test::TTempDir FData{"mvn 编辑 data"};
  test::TTempDir FIni{"mvn edit ini"};
  // The scheme list's ini lives in its own directory. The data directory therefore holds only the
  // CSV files a test writes, which the "only file" cases depend on.
  TSchemeList FList{FIni.File("schemes.ini")};
};

// Compares the nine fields shown, Id included. Tests use it to prove that a cancelled or refused
// edit left the scheme exactly as copied before.
bool SameScheme(const TScheme& A, const TScheme& B) {
  return A.Id == B.Id && A.Name == B.Name && A.Description == B.Description && A.CsvFile == B.CsvFile &&
         A.HasHeader == B.HasHeader && A.SourceColumn == B.SourceColumn && A.TargetColumn == B.TargetColumn &&
         A.MatchMode == B.MatchMode && A.Path == B.Path;
}

TEST_F(SchemeEdit, NewSchemeTakesTheOnlyFileAndStoresWhatWasEntered) {
  test::WriteWholeFile(FData.File("map.csv"), MapCsv);
  TScheme& S = FList.Add();
  // HasHeader starts false so that the true stored after OK (checked below) is seen to come from
  // the editor.
  S.MatchMode = mmWhole;
  S.HasHeader = false;
  const std::string Id = S.Id;

  SIZE Client{};
  std::vector<std::string> CsvEntries, SourceEntries;
  // -2 differs from every index and from the -1 of no selection. A script that stopped early
  // therefore shows up as a distinct mismatch.
  int CsvSel = -2, SourceSel = -2, TargetSel = -2;
  std::string PreviewBefore, PreviewAfter;
  const bool Ok = Edit(
      S,
      [&](TDialogDriver& D) {
        const TEditorView V = WaitEditor(D);
        if (!V.Wnd) return;
        Client = test::ClientSize(V.Wnd);
        CsvEntries = ComboEntries(V.Csv);
        CsvSel = ComboSelected(V.Csv);
        SourceEntries = ComboEntries(V.Source);
        SourceSel = ComboSelected(V.Source);
        TargetSel = ComboSelected(V.Target);
        PreviewBefore = V.PreviewText();
        // The inputs are padded with blanks and a tab. The stored values must come back trimmed:
        // "Cities", "the towns", "Corp\East".
        TypeText(V.Name, "  Cities \t");
        TypeText(V.Desc, " the towns ");
        TypeText(V.Path, "  Corp\\East  ");
        // Index 2 is the third column, Note. It is stored as TargetColumn 3 because columns count
        // from 1, and the preview switches from the New values to the Note values.
        ComboPick(V.Target, 2);
        PreviewAfter = V.PreviewText();
        D.Click(V.Wnd, TLang("common.ok"));
        // The editor must close itself after OK, which only happens when every check passed.
        D.WaitGone(V.Wnd);
      },
      true);

  EXPECT_TRUE(Ok);
  // The client area is 660 by 520 logical pixels, scaled for the current DPI.
  EXPECT_EQ(Client.cx, DpiScale(660));
  EXPECT_EQ(Client.cy, DpiScale(520));
  // For a new scheme with a single data file, the editor chooses that file, the first column as
  // source (index 0) and the second as target (index 1).
  EXPECT_EQ(CsvEntries, std::vector<std::string>{"map.csv"});
  EXPECT_EQ(CsvSel, 0);
  EXPECT_EQ(SourceEntries, (std::vector<std::string>{"Old", "New", "Note"}));
  EXPECT_EQ(SourceSel, 0);
  EXPECT_EQ(TargetSel, 1);
  // First number is the record count with the header (4), second is the column count (3).
  const std::string Stats = FormatInt(FormatInt(TLang("se.preview_stats"), 4), 3);
  // The preview shows the stats line, the limit note, then numbered source -> target pairs. The
  // header row is not among the pairs.
  EXPECT_EQ(Lines(PreviewBefore), (std::vector<std::string>{Stats, TLang("se.preview_limit"), "[1] a  ->  1",
                                                             "[2] b  ->  2", "[3] c  ->  3"}));
  EXPECT_EQ(Lines(PreviewAfter), (std::vector<std::string>{Stats, TLang("se.preview_limit"), "[1] a  ->  x",
                                                            "[2] b  ->  y", "[3] c  ->  z"}));
  EXPECT_EQ(S.Name, "Cities");
  EXPECT_EQ(S.Description, "the towns");
  EXPECT_EQ(S.Path, "Corp\\East");
  EXPECT_EQ(S.CsvFile, "map.csv");
  EXPECT_TRUE(S.HasHeader);
  EXPECT_EQ(S.SourceColumn, 1);
  EXPECT_EQ(S.TargetColumn, 3);
  EXPECT_EQ(S.MatchMode, mmWhole);
  EXPECT_EQ(S.Id, Id);
}

// Each case breaks the first check it names and, where it can, a later one
// too: the message shown must be the earlier check's. The window stays open
// and the scheme is untouched.
TEST_F(SchemeEdit, ChecksRunInOrderAndKeepTheWindowOpen) {
  // This scheme exists only for the duplicate-name case. " beta " trimmed to "beta" must collide
  // with "Beta" although the case differs.
  FList.Add().Name = "Beta";
  struct TCase {
    const char* Why;
    const char* Csv;  // the data directory's only file, or none
    int SourceColumn;
    const char* TypedName;
    std::string Expected;
  } Cases[] = {
      {"blank name before a missing file", nullptr, 1, " \t ", TLang("se.enter_name")},
      {"name of another scheme in another case", nullptr, 1, " beta ",
       FormatStr(TLang("se.name_exists"), "beta")},
      {"no CSV file in the data directory", nullptr, 1, "Gamma", TLang("se.select_csv")},
      {"no source column selected", "Old,New\r\na,b\r\n", 0, "Gamma", TLang("se.select_columns")},
      {"a one-column file selects one column twice", "Only\r\na\r\n", 1, "Gamma", TLang("se.same_column")},
  };
  // Each round adds "Alpha" and deletes it at the end, so "Beta" is always the only other scheme.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    const std::string File = FData.File("only.csv");
    // Delete first so no file from an earlier round lingers. A null Csv then leaves the data
    // directory with no CSV file at all.
    DeleteFileW(Utf8ToWide(File).c_str());
    if (C.Csv) test::WriteWholeFile(File, C.Csv);
    TScheme& S = FList.Add();
    S.Name = "Alpha";
    S.CsvFile = "only.csv";
    S.SourceColumn = C.SourceColumn;
    // A copy taken before the edit. A refused OK followed by Cancel must leave S equal to it.
    const TScheme Before = S;
    std::string Message;
    const bool Ok = Edit(S, [&](TDialogDriver& D) {
      const TEditorView V = WaitEditor(D);
      if (!V.Wnd) return;
      TypeText(V.Name, C.TypedName);
      Message = OkMessage(D, V);
    });
    EXPECT_FALSE(Ok);
    EXPECT_EQ(Message, C.Expected);
    EXPECT_TRUE(SameScheme(S, Before));
    // Add appends, so Count() - 1 is the Alpha added this round.
    FList.Delete(FList.Count() - 1);
  }
}

TEST_F(SchemeEdit, ItsOwnNameInAnotherCaseIsAccepted) {
  test::WriteWholeFile(FData.File("map.csv"), MapCsv);
  // A second scheme so that the name check has another entry to compare against. Only Alpha's own
  // name, in another case, must pass.
  FList.Add().Name = "Other";
  TScheme& S = FList.Add();
  S.Name = "Alpha";
  S.CsvFile = "map.csv";
  const bool Ok = Edit(S, [&](TDialogDriver& D) {
    const TEditorView V = WaitEditor(D);
    if (!V.Wnd) return;
    TypeText(V.Name, "ALPHA");
    D.Click(V.Wnd, TLang("common.ok"));
    D.WaitGone(V.Wnd);
  });
  EXPECT_TRUE(Ok);
  EXPECT_EQ(S.Name, "ALPHA");
}

TEST_F(SchemeEdit, PreviewShowsThirtyPairsAtMostAndLineBreaksAsBackslashN) {
  // A quoted field holding CRLF, then s2..s100. That makes 101 records counting the header, in 2
  // columns, which is well past the preview's 30 pairs.
  std::string Big = "From,To\r\n\"two\r\nlines\",x\r\n";
  for (int I = 2; I <= 100; ++I) {
    const std::string N = std::to_string(I);
    Big.append("s").append(N).append(",t").append(N).append("\r\n");
  }
  test::WriteWholeFile(FData.File("big.csv"), Big);
  test::WriteWholeFile(FData.File("small.csv"), MapCsv);
  TScheme& S = FList.Add();
  S.CsvFile = "big.csv";
  std::vector<std::string> BigLines, SmallLines;
  Edit(S, [&](TDialogDriver& D) {
    const TEditorView V = WaitEditor(D);
    if (!V.Wnd) return;
    BigLines = Lines(V.PreviewText());
    const auto Entries = ComboEntries(V.Csv);
    // The file is picked by name because the order of the list entries is not asserted.
    for (size_t I = 0; I < Entries.size(); ++I)
      if (Entries[I] == "small.csv") ComboPick(V.Csv, static_cast<int>(I));
    SmallLines = Lines(V.PreviewText());
    D.Click(V.Wnd, TLang("common.cancel"));
  });
  // 32 lines = stats line + limit note + 30 pairs. Records 31 to 100 are left out.
  ASSERT_EQ(BigLines.size(), 32u);
  EXPECT_EQ(BigLines[0], FormatInt(FormatInt(TLang("se.preview_stats"), 101), 2));
  EXPECT_EQ(BigLines[1], TLang("se.preview_limit"));
  // The line break inside the quoted field appears as a backslash followed by n, which keeps each
  // pair on one line.
  EXPECT_EQ(BigLines[2], "[1] two\\nlines  ->  x");
  EXPECT_EQ(BigLines[31], "[30] s30  ->  t30");
  // Choosing small.csv rereads the data: stats, limit note and its 3 pairs.
  ASSERT_EQ(SmallLines.size(), 5u);
  EXPECT_EQ(SmallLines[4], "[3] c  ->  3");
}

TEST_F(SchemeEdit, AMissingFileFallsBackToTheFirstListedOne) {
  test::WriteWholeFile(FData.File("only.csv"), MapCsv);
  TScheme& S = FList.Add();
  S.Name = "Alpha";
  // gone.csv does not exist. The editor selects the first listed file, and OK stores that file's
  // name.
  S.CsvFile = "gone.csv";
  int Selected = -2;
  const bool Ok = Edit(S, [&](TDialogDriver& D) {
    const TEditorView V = WaitEditor(D);
    if (!V.Wnd) return;
    Selected = ComboSelected(V.Csv);
    D.Click(V.Wnd, TLang("common.ok"));
    D.WaitGone(V.Wnd);
  });
  EXPECT_TRUE(Ok);
  EXPECT_EQ(Selected, 0);
  EXPECT_EQ(S.CsvFile, "only.csv");
}

// A file that cannot be read, or that vanished after it was listed, leaves
// no columns behind: those of the file shown before must not be stored with
// it.
TEST_F(SchemeEdit, AFileThatCannotBeReadLeavesNoColumns) {
  test::WriteWholeFile(FData.File("a.csv"), MapCsv);
  test::WriteWholeFile(FData.File("b locked.csv"), MapCsv);
  test::WriteWholeFile(FData.File("c gone.csv"), MapCsv);
  TScheme& S = FList.Add();
  S.Name = "Alpha";
  S.CsvFile = "a.csv";
  const TScheme Before = S;
  // The lock is held for the rest of the test, so picking "b locked.csv" fails to read while it
  // stays listed.
  test::TLockedFile Lock(FData.File("b locked.csv"));
  ASSERT_TRUE(Lock.Valid());

  struct TSeen {
    std::string Error;
    int SourceCount = -1, TargetCount = -1;
    std::string Preview, OkMessage;
  } Locked, Gone;
  const bool Ok = Edit(S, [&](TDialogDriver& D) {
    const TEditorView V = WaitEditor(D);
    if (!V.Wnd) return;
    const auto Entries = ComboEntries(V.Csv);
    auto Pick = [&](const std::string& AName) {
      for (size_t I = 0; I < Entries.size(); ++I)
        if (Entries[I] == AName) ComboPick(V.Csv, static_cast<int>(I));
    };
    auto Look = [&](TSeen& ASeen) {
      ASeen.SourceCount = static_cast<int>(ComboEntries(V.Source).size());
      ASeen.TargetCount = static_cast<int>(ComboEntries(V.Target).size());
      ASeen.Preview = V.PreviewText();
      D.Click(V.Wnd, TLang("common.ok"));
      ASeen.OkMessage = AnswerMessage(D, TLang("common.prompt"));
    };
    // The error dialog is modal inside the pick: answer it from here while
    // the pick waits.
    std::thread Picker([&] { Pick("b locked.csv"); });
    Locked.Error = AnswerMessage(D, TLang("se.error_csv"));
    Picker.join();
    Look(Locked);

    // Returning to a.csv refills the column lists first. The empty state seen next therefore comes
    // from the vanished file itself, not from the locked case before it.
    Pick("a.csv");
    // The file is deleted after the list was built, so it can still be picked.
    DeleteFileW(Utf8ToWide(FData.File("c gone.csv")).c_str());  // still listed
    Pick("c gone.csv");
    Look(Gone);
    D.Click(V.Wnd, TLang("common.cancel"));
  });
  EXPECT_FALSE(Ok);
  EXPECT_TRUE(SameScheme(S, Before));
  EXPECT_FALSE(Locked.Error.empty());
  // In both cases there are no columns and the preview shows its empty text. OK is refused with
  // the column message because no source column can be chosen.
  for (const TSeen* Seen : {&Locked, &Gone}) {
    EXPECT_EQ(Seen->SourceCount, 0);
    EXPECT_EQ(Seen->TargetCount, 0);
    EXPECT_EQ(Seen->Preview, TLang("se.preview_empty"));
    EXPECT_EQ(Seen->OkMessage, TLang("se.select_columns"));
  }
}

TEST_F(SchemeEdit, EscCancelsAndEnterConfirms) {
  test::WriteWholeFile(FData.File("map.csv"), MapCsv);
  TScheme& S = FList.Add();
  S.Name = "Alpha";
  S.CsvFile = "map.csv";
  // map.csv has 3 columns, so TargetColumn 3 is valid and must survive the Enter edit unchanged.
  S.TargetColumn = 3;
  const TScheme Before = S;
  auto TypeThenPress = [&](WORD AKey) {
    // Both calls edit the same S. Esc must leave it equal to Before, so the Enter call starts from
    // the original values.
    return Edit(S, [&](TDialogDriver& D) {
      const TEditorView V = WaitEditor(D);
      if (!V.Wnd) return;
      TypeText(V.Name, "Changed");
      D.PressKey(V.Wnd, AKey);
      D.WaitGone(V.Wnd);
    });
  };
  EXPECT_FALSE(TypeThenPress(VK_ESCAPE));
  EXPECT_TRUE(SameScheme(S, Before));
  EXPECT_TRUE(TypeThenPress(VK_RETURN));
  EXPECT_EQ(S.Name, "Changed");
  EXPECT_EQ(S.TargetColumn, 3);
}

// Esc and Enter on a dropped-down list close the list, not the window.
TEST_F(SchemeEdit, KeysOnAnOpenListCloseOnlyTheList) {
  test::WriteWholeFile(FData.File("map.csv"), MapCsv);
  TScheme& S = FList.Add();
  S.Name = "Alpha";
  S.CsvFile = "map.csv";
  std::vector<int> StillOpen, StillDropped;
  const bool Ok = Edit(S, [&](TDialogDriver& D) {
    const TEditorView V = WaitEditor(D);
    if (!V.Wnd) return;
    // Tab from the name box to the CSV file list, as a user would.
    for (int Tab = 0; Tab < 3; ++Tab) D.PressKey(V.Wnd, VK_TAB);
    for (int Wait = 0; Wait < 100 && test::FocusOf(V.Wnd) != V.Csv; ++Wait) Sleep(20);
    for (WORD Key : {VK_ESCAPE, VK_RETURN}) {
      DWORD_PTR Ignored = 0;
      // The timeout keeps a hung UI thread from blocking the script for more than 3 s.
      SendMessageTimeoutW(V.Csv, CB_SHOWDROPDOWN, TRUE, 0, SMTO_ABORTIFHUNG, 3000, &Ignored);
      D.PressKey(V.Wnd, Key);
      // The list closes as the key is served; a window that wrongly took the
      // key closes a moment later.
      for (int Wait = 0; Wait < 100 && SendMessageW(V.Csv, CB_GETDROPPEDSTATE, 0, 0); ++Wait) Sleep(20);
      // Extra grace time for a window that wrongly took the key to actually close.
      Sleep(300);
      StillOpen.push_back(IsWindowVisible(V.Wnd) ? 1 : 0);
      StillDropped.push_back(SendMessageW(V.Csv, CB_GETDROPPEDSTATE, 0, 0) ? 1 : 0);
      // Stops once the editor is gone. The 0 already recorded makes the expectation below fail.
      if (!StillOpen.back()) return;
    }
    // With the list closed, Esc now reaches the editor and cancels it, so EditScheme returns
    // false.
    D.PressKey(V.Wnd, VK_ESCAPE);
    D.WaitGone(V.Wnd);
  });
  EXPECT_FALSE(Ok);
  EXPECT_EQ(StillOpen, (std::vector<int>{1, 1}));
  EXPECT_EQ(StillDropped, (std::vector<int>{0, 0}));
}

// --- Import -------------------------------------------------------------------

class SchemeImport : public SchemeEdit {
 protected:
  // Each import test starts with map.csv in the data directory and a scheme choosing it, so the
  // choice after an import can be compared against "map.csv".
  void SetUp() override {
    SchemeEdit::SetUp();
    test::WriteWholeFile(FData.File("map.csv"), MapCsv);
    FScheme = &FList.Add();
    FScheme->Name = "Alpha";
    FScheme->CsvFile = "map.csv";
  }
  // Opens the editor, imports AFile and runs AAnswer for what follows; then
  // cancels. The editor's CSV entries and choice after the import.
  void Import(const std::string& AFile, const std::function<void(TDialogDriver&)>& AAnswer) {
    // Import always ends with Cancel. The scheme must stay as it was, so only the data directory
    // can change.
    const TScheme Before = *FScheme;
    const bool Ok = Edit(*FScheme, [&](TDialogDriver& D) {
      const TEditorView V = WaitEditor(D);
      if (!V.Wnd) return;
      D.Click(V.Wnd, ShowAmpersands(TLang("se.browse")));
      if (!test::AnswerOpenDialog(D, TLang("se.import_title"), AFile)) return;
      AAnswer(D);
      Entries = ComboEntries(V.Csv);
      // Chosen stays empty when nothing is selected, which avoids indexing Entries with -1.
      Chosen = ComboSelected(V.Csv) >= 0 ? Entries[static_cast<size_t>(ComboSelected(V.Csv))] : "";
      Preview = Lines(V.PreviewText());
      D.Click(V.Wnd, TLang("common.cancel"));
    });
    EXPECT_FALSE(Ok);
    EXPECT_TRUE(SameScheme(*FScheme, Before));
  }
  // The caption as the button carries it: an "&" before a blank is doubled
  // to show as itself.
  static std::string ShowAmpersands(const std::string& ACaption) {
    std::string R;
    for (size_t I = 0; I < ACaption.size(); ++I) {
      R += ACaption[I];
      if (ACaption[I] == '&' && I + 1 < ACaption.size() && ACaption[I + 1] == ' ') R += '&';
    }
    return R;
  }

  // The source directory also has a non-ASCII name, so the copy runs between two such paths.
  test::TTempDir FSource{"mvn import 源"};
  TScheme* FScheme = nullptr;
  std::vector<std::string> Entries;
  std::string Chosen;
  std::vector<std::string> Preview;
};

TEST_F(SchemeImport, CopiesANewFileAndKeepsTheChoice) {
  const std::string Data = "k,v\r\n1,2\r\n";
  test::WriteWholeFile(FSource.File("new one.csv"), Data);
  Import(FSource.File("new one.csv"), [](TDialogDriver&) {});
  EXPECT_EQ(test::ReadWholeFile(FData.File("new one.csv")), Data);
  EXPECT_NE(std::find(Entries.begin(), Entries.end(), "new one.csv"), Entries.end());
  // The new file is listed, but the selection stays on the scheme's own file.
  EXPECT_EQ(Chosen, "map.csv");
}

TEST_F(SchemeImport, AsksBeforeOverwritingAndNoKeepsTheFile) {
  const std::string Replacement = "Old,New\r\nq,w\r\n";
  test::WriteWholeFile(FSource.File("map.csv"), Replacement);
  // The overwrite question names the file being replaced.
  const std::string Question = FormatStr(TLang("se.file_exists_msg"), "map.csv");

  std::string Asked;
  Import(FSource.File("map.csv"), [&](TDialogDriver& D) { Asked = AnswerMessage(D, TLang("se.file_exists"), TLang("common.no")); });
  EXPECT_EQ(Asked, Question);
  // Answering No leaves the data file with its original content.
  EXPECT_EQ(test::ReadWholeFile(FData.File("map.csv")), MapCsv);

  Asked.clear();
  Import(FSource.File("map.csv"), [&](TDialogDriver& D) { Asked = AnswerMessage(D, TLang("se.file_exists"), TLang("common.yes")); });
  EXPECT_EQ(Asked, Question);
  EXPECT_EQ(test::ReadWholeFile(FData.File("map.csv")), Replacement);
  // The chosen file was read again.
  ASSERT_FALSE(Preview.empty());
  // The preview now reports 2 records and 2 columns, taken from Replacement rather than MapCsv.
  EXPECT_EQ(Preview[0], FormatInt(FormatInt(TLang("se.preview_stats"), 2), 2));
}

TEST_F(SchemeImport, AFileAlreadyInTheDataDirectoryIsNotCopied) {
  // Also when it is reached by another name: copying a file onto itself
  // would empty it.
  const std::string Link = FSource.File("map.csv");
  // The hard link makes the source path a second name for the data file itself.
  ASSERT_TRUE(CreateHardLinkW(Utf8ToWide(Link).c_str(), Utf8ToWide(FData.File("map.csv")).c_str(), nullptr));
  // Three ways to reach the same file: its own path, the path in another case, and the hard link.
  for (const std::string& Path : {FData.File("map.csv"), FData.File("MAP.CSV"), Link}) {
    SCOPED_TRACE(Path);
    Import(Path, [](TDialogDriver&) {});  // any question would fail the driver
    EXPECT_EQ(test::ReadWholeFile(FData.File("map.csv")), MapCsv);
    EXPECT_EQ(Chosen, "map.csv");
  }
}

TEST_F(SchemeImport, AFailedCopyIsReportedWithTheTargetPath) {
  test::WriteWholeFile(FSource.File("map.csv"), "Old,New\r\nq,w\r\n");
  std::string Reported;
  Import(FSource.File("map.csv"), [&](TDialogDriver& D) {
    // The lock is taken before Yes so that the copy fails. It is released when this lambda
    // returns, after the error has been read.
    test::TLockedFile Lock(FData.File("map.csv"));
    AnswerMessage(D, TLang("se.file_exists"), TLang("common.yes"));
    Reported = AnswerMessage(D, TLang("se.copy_failed"));
  });
  // The error names the target path in the data directory, and the old content stays intact.
  EXPECT_EQ(Reported, FormatStr(TLang("se.copy_failed_msg"), FData.File("map.csv")));
  EXPECT_EQ(test::ReadWholeFile(FData.File("map.csv")), MapCsv);
}

}  // namespace
}  // namespace mvn
