// Undo Replace and what a run does to the host around its writes, against
// the stand-in spreadsheet through real IDispatch calls.
#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/uCellRects.h"
#include "engine/uCellWrite.h"
#include "engine/uReplace.h"
#include "engine/uRunControl.h"
#include "base/uDispatchObject.h"
#include "engine/uUndo.h"
#include "engine/uUndoMoves.h"
#include "fakeexcel/FakeExcel.h"
#include "i18n/uTranslator.h"
#include "store/uUtils.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using fake::TArea;
using fake::TCallKind;
using fake::TCellKind;
using fake::TValue;

// The clock and the Esc key the engine sees: a clock that moves AStepMs at
// every look, and the stand-in's key.
fake::TWorkbook* GBook = nullptr;
uint64_t GNow = 0;
uint64_t GStepMs = 0;
uint64_t TestNow() { return GNow += GStepMs; }
bool TestEscape() { return GBook && GBook->EscapeDown(); }
// The process whose window has the keyboard: the stand-in's (this one)
// unless a test puts another program in front.
DWORD GForeground = 0;
DWORD TestForeground() { return GForeground; }

// {00024413-0000-0000-C000-000000000046}
constexpr IID DIID_AppEvents = {0x00024413, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Hands the application's change events to a record, as the add-in's sink
// does.
class TChangeForwarder final : public TDispatchObject<IDispatch> {
 public:
  explicit TChangeForwarder(TUndoRecord& ARecord) : FRecord(ARecord) {}
  HRESULT STDMETHODCALLTYPE Invoke(DISPID AId, REFIID, LCID, WORD, DISPPARAMS* AParams, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    if (AId == DispidSheetChange && AParams && AParams->cArgs == 2 && AParams->rgvarg[0].vt == VT_DISPATCH &&
        AParams->rgvarg[1].vt == VT_DISPATCH)
      NoteSheetChange(FRecord, TAutoObject::Share(AParams->rgvarg[1].pdispVal),
                      TAutoObject::Share(AParams->rgvarg[0].pdispVal));
    return S_OK;
  }

 private:
  bool Offers(REFIID AIID) const override { return IsEqualIID(AIID, DIID_AppEvents); }
  TUndoRecord& FRecord;
};

class UndoTest : public ::testing::Test {
 public:
  UndoTest() : Data("撤销 数据"), Book(std::make_shared<fake::TWorkbook>()) {
    SetCustomDataDir(Data.Path());
    Excel = TAutoObject(TComPtr<IDispatch>::Attach(fake::CreateApplication(Book)));
    ListenToChanges();
    Scheme.CsvFile = "map.csv";
    Scheme.HasHeader = false;
    Options.MatchMode = mmWhole;
    GBook = Book.get();
    GNow = 0;
    GStepMs = 0;
    GForeground = GetCurrentProcessId();
    SetRunProbes({&TestNow, &TestEscape, &TestForeground});
  }
  ~UndoTest() override {
    if (Point) Point->Unadvise(Cookie);
    SetRunProbes({});
    GBook = nullptr;
    SetCustomDataDir("");
  }

  void ListenToChanges() {
    TComPtr<IConnectionPointContainer> Container;
    ASSERT_EQ(Excel.Get()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(Container.Put())),
              S_OK);
    ASSERT_EQ(Container->FindConnectionPoint(DIID_AppEvents, Point.Put()), S_OK);
    const TComPtr<TChangeForwarder> Sink = TComPtr<TChangeForwarder>::Attach(new TChangeForwarder(Record));
    ASSERT_EQ(Point->Advise(static_cast<IDispatch*>(Sink.Get()), &Cookie), S_OK);
  }
  // A new workbook and application for the next case of a table, its
  // changes heard as the first one's were.
  void StartAfresh() {
    if (Point) Point->Unadvise(Cookie);
    Book = std::make_shared<fake::TWorkbook>();
    GBook = Book.get();
    Excel = TAutoObject(TComPtr<IDispatch>::Attach(fake::CreateApplication(Book)));
    ListenToChanges();
  }
  void WriteCsv(const std::string& AText) { test::WriteWholeFile(Data.File(Scheme.CsvFile), AText); }
  TReplaceReport Run() { return ExecuteReplace(Excel, &Scheme, Options, &Record); }
  TUndoOutcome Undo() { return UndoRecorded(Excel, Record); }
  TValue At(int32_t ARow, int32_t ACol) const { return Book->Cell(ARow, ACol).Value; }

  // The host state a run must leave as it found it.
  void ExpectHostAsFound(bool AScreen = true, int32_t ACalc = fake::xlCalculationAutomatic) {
    EXPECT_EQ(Book->ScreenUpdating(), AScreen);
    EXPECT_EQ(Book->Calculation(), ACalc);
    EXPECT_EQ(Book->StatusBar(), std::nullopt);
  }

  test::TTempDir Data;
  std::shared_ptr<fake::TWorkbook> Book;
  TAutoObject Excel;
  TScheme Scheme;
  TReplaceOptions Options;
  TUndoRecord Record;
  TComPtr<IConnectionPoint> Point;
  DWORD Cookie = 0;
};

// Every kind of value comes back as itself: a number as a number, a text
// that looks like a number as text, a logical value as a logical value, a
// date as its number. A cell the user changed after the run stays as the
// user left it and is counted; the record is then spent.
TEST_F(UndoTest, RestoresKindsAndLeavesLaterEditsAlone) {
  WriteCsv("123,n\r\n00123,t\r\nTRUE,b\r\n45000,d\r\nkeep,x\r\n");
  Book->SetNumber(1, 1, 123);
  Book->SetText(2, 1, "00123");
  Book->SetBool(3, 1, true);
  Book->SetNumber(4, 1, 45000);  // a date as Value2 gives it
  Book->SetText(5, 1, "keep");
  Book->SetText(6, 1, "other");
  Book->Select(TArea{1, 1, 6, 1});

  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 5);
  EXPECT_FALSE(Rep.UndoTooLarge);
  EXPECT_EQ(At(2, 1), TValue::OfText("t"));
  ASSERT_TRUE(Record.CanUndo());
  EXPECT_EQ(Record.WrittenCount(), 5);

  Book->UserEdit(5, 1, "typed by the user");
  Book->ResetCalls();
  const TUndoOutcome Out = Undo();
  EXPECT_FALSE(Out.NothingToUndo);
  EXPECT_EQ(Out.Restored, 4);
  EXPECT_EQ(Out.ChangedSince, 1);
  EXPECT_EQ(At(1, 1), TValue::OfNumber(123));
  EXPECT_EQ(At(2, 1), TValue::OfText("00123"));
  EXPECT_EQ(At(3, 1), TValue::OfBool(true));
  EXPECT_EQ(At(4, 1), TValue::OfNumber(45000));
  EXPECT_EQ(At(5, 1), TValue::OfText("typed by the user"));
  EXPECT_EQ(At(6, 1), TValue::OfText("other"));
  // Two reads of the fingerprinted rows and column, one of the rectangle
  // the run wrote; the number, the logical value and the date go back in two
  // puts (row 1, rows 3 and 4); the text, which the host would type as a
  // number, is put after the prefix and read back.
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Get), 4u);
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 3u);
  EXPECT_TRUE(Book->Cell(2, 1).Prefixed);
  ExpectHostAsFound();
  EXPECT_EQ(Book->Recalculations(), 0);
  EXPECT_EQ(Book->PutsWhileScreenUpdating(), 0);

  Book->ResetCalls();
  EXPECT_TRUE(Undo().NothingToUndo);
  EXPECT_EQ(Book->Traffic().Calls, 0);
}

// Cells move after a run: Undo never puts a value into a cell other than
// the one it was read from. Column A holds spellings the run made the same;
// column B the key a sort moves every row by, which leaves column A looking
// as it did. What the user did is announced by the change event,
// unless a macro switched events off.
TEST_F(UndoTest, NeverWritesIntoAMovedCell) {
  WriteCsv("Shanghai,上海\r\nBeijing,北京\r\n");
  struct TCase {
    const char* Name;
    std::function<void()> Act;
    int64_t Restored;
    // What the run left in column A, by row, that the undo must leave.
    std::vector<int32_t> Untouched;
    int32_t EditedRow = 0;  // the one recorded cell the user typed into
  };
  const std::vector<TCase> Cases = {
      {"sort by the key", [&] { Book->UserSort(TArea{1, 1, 5, 2}, 2); }, 0, {1, 2, 3, 4, 5}},
      {"sort by a macro with events off",
       [&] {
         Book->SetEnableEvents(false);
         Book->UserSort(TArea{1, 1, 5, 2}, 2);
         Book->SetEnableEvents(true);
       },
       0,
       {1, 2, 3, 4, 5}},
      {"two rows inserted above", [&] { Book->InsertRows(1, 2); }, 0, {3, 4, 5, 6, 7}},
      {"a cell deleted, shifting up", [&] { Book->DeleteCells(TArea{3, 1, 1, 1}, fake::TShift::Up); }, 0, {3, 4, 5}},
      {"two rows deleted above", [&] { Book->DeleteRows(1, 2); }, 0, {1, 2, 3}},
      {"a column inserted to the left", [&] { Book->InsertColumns(1, 1); }, 0, {}},
      {"a block pasted over part of the run", [&] { Book->UserPaste(2, 1, {{TValue::OfText("上海")}, {TValue::OfText("北京")}}); }, 3, {2, 3}},
      {"a recorded cell edited", [&] { Book->UserEdit(2, 1, "mine"); }, 4, {2}, 2},
      {"a cell beside the run edited", [&] { Book->UserEdit(4, 2, "40"); }, 5, {}},
      {"a cell edited on another sheet",
       [&] {
         Book->EditSheet(Book->AddWorksheet("Other"));
         Book->UserEdit(1, 1, "elsewhere");
         Book->EditSheet(0);
       },
       5,
       {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    StartAfresh();
    const char* Spellings[] = {"Shanghai", "shanghai", "Beijing", "BEIJING", "Shanghai "};
    const double Keys[] = {2, 5, 4, 3, 1};  // every row moves
    for (int32_t R = 1; R <= 5; ++R) {
      Book->SetText(R, 1, Spellings[R - 1]);
      Book->SetNumber(R, 2, Keys[R - 1]);
    }
    Book->Select(TArea{1, 1, 5, 1});
    ASSERT_EQ(Run().CellsReplaced, 5);
    Case.Act();
    std::vector<TValue> Before;
    for (int32_t R : Case.Untouched) Before.push_back(At(R, 1));
    Book->ResetCalls();
    const TUndoOutcome Out = Undo();
    EXPECT_FALSE(Out.NothingToUndo);
    EXPECT_EQ(Out.Restored, Case.Restored);
    EXPECT_EQ(Out.Restored + Out.ChangedSince, 5);
    for (size_t I = 0; I < Case.Untouched.size(); ++I) EXPECT_EQ(At(Case.Untouched[I], 1), Before[I]) << I;
    if (Case.Restored == 0) {
      EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 0u);
    }
    if (Case.Restored == 5 || Case.EditedRow > 0) {
      for (int32_t R = 1; R <= 5; ++R)
        if (R != Case.EditedRow) EXPECT_EQ(At(R, 1), TValue::OfText(Spellings[R - 1])) << R;
    }
  }
}

// A run over every worksheet keeps one record: each sheet's cells are
// judged by what happened on that sheet. A sheet deleted, or sorted, leaves
// the other sheet's cells restorable; an edit on one sheet spoils no cell of
// the other, even at the same address.
TEST_F(UndoTest, MovesAreJudgedSheetBySheet) {
  WriteCsv("Shanghai,上海\r\nBeijing,北京\r\n");
  Options.Scope = rsWorkbook;
  struct TCase {
    const char* Name;
    std::function<void(int32_t)> Act;  // given the second sheet's index
    int64_t Restored;
    bool SecondRestored;
    int32_t FirstEditedRow = 0;
  };
  const std::vector<TCase> Cases = {
      {"the second sheet deleted", [&](int32_t ASecond) { Book->DeleteSheet(ASecond); }, 5, false},
      {"the second sheet sorted",
       [&](int32_t ASecond) {
         Book->EditSheet(ASecond);
         Book->UserSort(TArea{1, 1, 5, 2}, 2);
         Book->EditSheet(0);
       },
       5, false},
      {"the second sheet renamed, then a cell of the first edited",
       [&](int32_t ASecond) {
         Book->RenameSheet(ASecond, "Renamed");
         Book->UserEdit(2, 1, "mine");
       },
       9, true, 2},
  };
  const char* Spellings[] = {"Shanghai", "shanghai", "Beijing", "BEIJING", "Shanghai"};
  const double Keys[] = {2, 5, 4, 3, 1};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    StartAfresh();
    const int32_t Second = Book->AddWorksheet("Second");
    for (int32_t Sheet : {1, Second}) {
      Book->EditSheet(Sheet);
      for (int32_t R = 1; R <= 5; ++R) {
        Book->SetText(R, 1, Spellings[R - 1]);
        Book->SetNumber(R, 2, Keys[R - 1]);
      }
    }
    Book->EditSheet(0);
    ASSERT_EQ(Run().CellsReplaced, 10);
    Case.Act(Second);
    const TUndoOutcome Out = Undo();
    EXPECT_FALSE(Out.NothingToUndo);
    EXPECT_EQ(Out.Restored, Case.Restored);
    Book->EditSheet(1);
    for (int32_t R = 1; R <= 5; ++R)
      EXPECT_EQ(Book->Cell(R, 1).TextU(), R == Case.FirstEditedRow ? "mine" : Spellings[R - 1]) << R;
    if (Book->SheetCount() < 2) continue;
    Book->EditSheet(Second);
    for (int32_t R = 1; R <= 5; ++R)
      EXPECT_EQ(Book->Cell(R, 1).TextU() == Spellings[R - 1], Case.SecondRestored) << "second sheet, row " << R;
  }
}

// Rectangles of several areas, an error value and a text with an unpaired
// surrogate come back exactly.
TEST_F(UndoTest, RestoresEveryAreaExactly) {
  WriteCsv("a,A\r\n");
  Options.MatchMode = mmPartial;
  const std::wstring Lone = std::wstring(L"a") + wchar_t(0xD800);
  for (int32_t R = 1; R <= 3; ++R)
    for (int32_t C = 1; C <= 2; ++C) Book->SetText(R, C, "a" + std::to_string(R * C));
  Book->SetText(10, 4, std::wstring_view(Lone));
  Book->Select({TArea{1, 1, 3, 2}, TArea{10, 4, 1, 1}});
  ASSERT_EQ(Run().CellsReplaced, 7);
  EXPECT_EQ(Book->Cell(2, 2).TextU(), "A4");

  const TUndoOutcome Out = Undo();
  EXPECT_EQ(Out.Restored, 7);
  EXPECT_EQ(Out.ChangedSince, 0);
  EXPECT_EQ(Book->Cell(3, 2).TextU(), "a6");
  EXPECT_EQ(Book->Cell(10, 4).Value.Text, Lone);

  // Errors and blanks are kept as what they were, through the record alone.
  TUndoRecord Direct;
  Direct.Begin(TAutoObject());
  VARIANT Error;
  VariantInit(&Error);
  Error.vt = VT_ERROR;
  Error.scode = fake::ErrorScode(fake::xlErrNA);
  VARIANT Empty;
  VariantInit(&Empty);
  ASSERT_EQ(Direct.Add(1, 1, Error, L"x"), 0);
  ASSERT_EQ(Direct.Add(1, 2, Empty, L""), 1);
  EXPECT_EQ(Direct.OldValue(0).Type(), VT_ERROR);
  EXPECT_EQ(Direct.OldValue(0).Value().scode, fake::ErrorScode(fake::xlErrNA));
  EXPECT_EQ(Direct.OldValue(1).Type(), VT_EMPTY);
  EXPECT_EQ(Direct.NewText(0), L"x");
  EXPECT_EQ(Direct.NewText(1), L"");
}

// A run that writes more cells than the record holds completes and keeps
// nothing to undo; the record it replaced is gone as well.
TEST_F(UndoTest, RunOverTheLimitCompletesWithoutARecord) {
  WriteCsv("a,b\r\n");
  for (int32_t R = 1; R <= 4; ++R) Book->SetText(R, 1, "a");
  Book->Select(TArea{1, 1, 3, 1});
  Record = TUndoRecord(3);
  EXPECT_FALSE(Run().UndoTooLarge);
  EXPECT_TRUE(Record.CanUndo());

  Book->Select(TArea{1, 1, 4, 1});
  for (int32_t R = 1; R <= 4; ++R) Book->SetText(R, 1, "a");
  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 4);
  EXPECT_TRUE(Rep.UndoTooLarge);
  EXPECT_EQ(Book->Cell(4, 1).TextU(), "b");
  EXPECT_TRUE(Record.TooLarge());
  EXPECT_FALSE(Record.CanUndo());
  EXPECT_TRUE(Undo().NothingToUndo);
  EXPECT_EQ(Book->Cell(1, 1).TextU(), "b");
}

// A deleted worksheet is noticed and never written.
TEST_F(UndoTest, DeletedWorksheetIsNeverWritten) {
  WriteCsv("a,b\r\n");
  Book->SetText(1, 1, "a");
  Book->Select(TArea{1, 1, 1, 1});
  Run();
  Book->DeleteSheet();
  Book->ResetCalls();
  EXPECT_TRUE(Undo().NothingToUndo);
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 0u);
  EXPECT_EQ(Book->Cell(1, 1).Kind(), TCellKind::Empty);
  EXPECT_FALSE(Record.CanUndo());
}

// Screen updating and calculation are off during the writes and set back to
// exactly what they were, after a normal run and after a failing one; the
// cells a failing run wrote can be undone.
TEST_F(UndoTest, HostStateDuringAndAfterRuns) {
  WriteCsv("a,b\r\n");
  struct TCase {
    bool Screen;
    int32_t Calc;
  };
  for (const TCase Case : {TCase{true, fake::xlCalculationAutomatic}, TCase{true, fake::xlCalculationSemiautomatic},
                           TCase{false, fake::xlCalculationManual}}) {
    SCOPED_TRACE(Case.Calc);
    Book->SetScreenUpdating(Case.Screen);
    Book->SetCalculation(Case.Calc);
    for (int32_t R = 1; R <= 3; ++R) Book->SetText(R, 1 + 2 * (R - 1), "a");  // three rectangles
    Book->Select(TArea{1, 1, 3, 5});
    Book->ResetCalls();
    const int64_t Recalcs = Book->Recalculations();
    EXPECT_EQ(Run().CellsReplaced, 3);
    EXPECT_EQ(Book->Recalculations(), Recalcs);
    EXPECT_EQ(Book->PutsWhileScreenUpdating(), 0);
    ExpectHostAsFound(Case.Screen, Case.Calc);
    // Nothing is set that was already as a run wants it.
    EXPECT_EQ(Book->CountCalls("Application", "Calculation", TCallKind::Put),
              Case.Calc == fake::xlCalculationManual ? 0u : 2u);
  }

  // The second area cannot be read: the run matches everything before it
  // writes, so it fails with nothing written.
  for (int32_t R = 1; R <= 3; ++R) Book->SetText(R, 1 + 2 * (R - 1), "a");
  Book->SetText(20, 1, "a");
  Book->Select({TArea{1, 1, 3, 5}, TArea{20, 1, 1, 1}});
  Book->SetScreenUpdating(true);
  Book->SetCalculation(fake::xlCalculationAutomatic);
  Book->ResetCalls();
  Book->FailNth("Range", "Value2", TCallKind::Get, 2, "gone");
  EXPECT_THROW(Run(), EReplaceError);
  ExpectHostAsFound();
  EXPECT_EQ(Book->Cell(1, 1).TextU(), "a");
  EXPECT_EQ(Book->Cell(20, 1).TextU(), "a");
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 0u);
  Book->ClearFaults();
  EXPECT_TRUE(Undo().NothingToUndo);
}

// Cells the host refuses to take back (a protected sheet) keep the run's
// text, are counted, and a second undo finishes them.
TEST_F(UndoTest, RefusedCellsStayForASecondUndo) {
  WriteCsv("a,b\r\n");
  for (int32_t R = 1; R <= 3; ++R) Book->SetText(R, 1, "a");
  Book->Select(TArea{1, 1, 3, 1});
  Run();
  Book->SetLocked(TArea{1, 1, 3, 1}, false);
  Book->SetLocked(TArea{2, 1, 1, 1}, true);
  Book->Protect(true);
  TUndoOutcome Out = Undo();
  EXPECT_EQ(Out.Restored, 2);
  EXPECT_EQ(Out.NotRestored, 1);
  EXPECT_FALSE(Out.NotRestoredMessage.empty());
  EXPECT_EQ(Book->Cell(2, 1).TextU(), "b");
  ASSERT_TRUE(Record.CanUndo());
  Book->Protect(false);
  Out = Undo();
  EXPECT_EQ(Out.Restored, 1);
  EXPECT_EQ(Out.ChangedSince, 0);
  EXPECT_EQ(Book->Cell(2, 1).TextU(), "a");
  EXPECT_TRUE(Undo().NothingToUndo);
}

// A short run never touches the status bar; a long one shows its progress,
// at most four times a second, and gives the bar back at the end, also when
// it fails.
TEST_F(UndoTest, ProgressInTheStatusBar) {
  WriteCsv("a,b\r\n");
  for (int32_t R = 1; R <= 40; ++R) Book->SetText(R, 1, "a");
  Book->Select(TArea{1, 1, 40, 1});
  Run();
  EXPECT_TRUE(Book->StatusBarPuts().empty());

  for (int32_t R = 1; R <= 40; ++R) Book->SetText(R, 1, "a");
  GStepMs = 100;  // every look at the clock: a tenth of a second later
  Run();
  const auto& Puts = Book->StatusBarPuts();
  ASSERT_GE(Puts.size(), 3u);
  EXPECT_EQ(Puts.back(), std::nullopt);
  // Rising percentages, each put at least a quarter of a second after the
  // one before.
  int Last = -1;
  for (size_t I = 0; I + 1 < Puts.size(); ++I) {
    ASSERT_TRUE(Puts[I]);
    int Percent = -1;
    for (int P = 0; P <= 100; ++P)
      if (*Puts[I] == ProgressText(P)) Percent = P;
    EXPECT_GT(Percent, Last) << *Puts[I];
    Last = Percent;
  }
  EXPECT_LE(Puts.size() - 1, GNow / TRunProgress::UpdateEveryMs + 1);
  EXPECT_EQ(ProgressText(42), TLang("run.progress").substr(0, TLang("run.progress").size() - 3) + "42%");
  ExpectHostAsFound();

  for (int32_t R = 1; R <= 40; ++R) Book->SetText(R, 1, "a");
  Book->SetText(50, 1, "a");
  Book->Select({TArea{1, 1, 40, 1}, TArea{50, 1, 1, 1}});
  Book->FailNth("Range", "Value2", TCallKind::Get, 2, "gone");
  const size_t Before = Book->StatusBarPuts().size();
  EXPECT_THROW(Run(), EReplaceError);
  EXPECT_GT(Book->StatusBarPuts().size(), Before + 1);
  EXPECT_EQ(Book->StatusBar(), std::nullopt);
  EXPECT_EQ(Book->StatusBarPuts().back(), std::nullopt);
}

// A text another program showed in the status bar is shown again after a
// run that took the bar, also after one that fails; the host's own bar is
// given back to the host.
TEST_F(UndoTest, StatusBarShowsWhatItShowedBefore) {
  WriteCsv("a,b\r\n");
  const std::string Before = "Exporting 3 of 12…";
  const std::wstring Wide = L"Exporting 3 of 12…";
  for (bool Fails : {false, true}) {
    SCOPED_TRACE(Fails);
    for (int32_t R = 1; R <= 40; ++R) Book->SetText(R, 1, "a");
    Book->SetText(50, 1, "a");
    Book->Select({TArea{1, 1, 40, 1}, TArea{50, 1, 1, 1}});
    if (Fails) Book->FailNth("Range", "Value2", TCallKind::Get, 2, "gone");
    Excel.PutProp(L"StatusBar", TVariant::FromString(Wide.data(), Wide.size()));
    const size_t PutsBefore = Book->StatusBarPuts().size();
    GStepMs = 100;
    if (Fails)
      EXPECT_THROW(Run(), EReplaceError);
    else
      Run();
    ASSERT_GT(Book->StatusBarPuts().size(), PutsBefore + 1);  // the run showed its progress
    EXPECT_EQ(Book->StatusBar(), Before);
  }
}

// Esc stops a run: while it writes (after its first rectangle) or while it
// matches; what it wrote is put back at once, also a text the host had
// turned into a number before the run could set it right.
TEST_F(UndoTest, EscapeStopsTheRunAndPutsBackItsWrites) {
  WriteCsv("a,b\r\nz,007\r\n");
  const auto Fill = [&] {
    Book->SetText(1, 2, "z");
    for (int32_t R = 1; R <= 3; ++R) Book->SetText(R, 1 + 2 * (R - 1), "a");
    Book->SetText(20, 1, "a");
    Book->Select({TArea{1, 1, 3, 5}, TArea{20, 1, 1, 1}});
  };
  Fill();
  Book->PressEscapeAtPut(1);
  TReplaceReport Rep = Run();
  EXPECT_TRUE(Rep.Stopped);
  EXPECT_TRUE(Rep.StoppedUndone);
  EXPECT_EQ(Book->Cell(1, 1).TextU(), "a");
  EXPECT_EQ(Book->Cell(1, 2).Value, TValue::OfText("z"));
  EXPECT_EQ(Book->Cell(20, 1).TextU(), "a");
  EXPECT_FALSE(Record.CanUndo());
  ExpectHostAsFound();

  // Down before the run: a press from before is not a stop, but a key held
  // down is seen at the first poll of the matching.
  Book->ReleaseEscape();
  Fill();
  Book->PressEscape();
  GStepMs = 100;
  Book->ResetCalls();
  Rep = Run();
  EXPECT_TRUE(Rep.Stopped);
  EXPECT_TRUE(Rep.StoppedUndone);
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 0u);
  Book->ReleaseEscape();
  EXPECT_FALSE(Run().Stopped);
  EXPECT_EQ(Book->Cell(20, 1).TextU(), "b");
}

// The key is global: an Esc typed into another program, or while no window
// has the keyboard, is no stop; the same press with the host in front is.
TEST_F(UndoTest, EscapeCountsOnlyWhileTheHostIsInFront) {
  WriteCsv("a,b\r\n");
  const auto Fill = [&] {
    for (int32_t R : {1, 2, 20}) Book->SetText(R, 1, "a");
    Book->Select({TArea{1, 1, 2, 1}, TArea{20, 1, 1, 1}});
  };
  for (DWORD Other : {GetCurrentProcessId() + 4, DWORD(0)}) {
    SCOPED_TRACE(Other);
    Fill();
    GForeground = Other;
    Book->PressEscapeAtPut(1);
    const TReplaceReport Rep = Run();
    EXPECT_FALSE(Rep.Stopped);
    EXPECT_EQ(Rep.CellsReplaced, 3);
    EXPECT_EQ(Book->Cell(20, 1).TextU(), "b");
    EXPECT_TRUE(Record.CanUndo());
    Book->ReleaseEscape();
  }
  Fill();
  Book->PressEscapeAtPut(1);
  GForeground = GetCurrentProcessId();
  const TReplaceReport Rep = Run();
  EXPECT_TRUE(Rep.Stopped);
  EXPECT_EQ(Book->Cell(20, 1).TextU(), "a");
}

// A cell a put changed is recorded and counted as changed, even when the
// host would not let it hold exactly its new text, and Undo puts it back:
// (a) a Text-formatted cell that keeps the apostrophe while its format
// cannot be read; (b) the same cell when its format can be read only after
// the first put, and the second put is refused; (c) a read-back that fails.
TEST_F(UndoTest, EveryChangedCellIsRecordedAndCounted) {
  struct TCase {
    const char* Name;
    void (*Arrange)(fake::TWorkbook&);
    const char* Csv;
    TValue Before;
    TValue After;
    int64_t Replaced;
    int64_t NotExact;
  };
  const TCase Cases[] = {
      {"text format keeps the apostrophe",
       [](fake::TWorkbook& B) {
         B.SetNumberFormat(TArea{1, 1, 1, 1}, "@");
         B.SetTextApostrophe(fake::TTextApostrophe::Keep);
         B.FailAlways("Range", "NumberFormat", TCallKind::Get, "no format");
       },
       "t,=x\r\n", TValue::OfText("t"), TValue::OfText("'=x"), 0, 1},
      {"second put refused",
       [](fake::TWorkbook& B) {
         B.SetNumberFormat(TArea{1, 1, 1, 1}, "@");
         B.SetTextApostrophe(fake::TTextApostrophe::Keep);
         // The writer's read of the cell's format before the put (matching
         // asks the whole area's).
         fake::TFault Format;
         Format.Object = "Range";
         Format.Member = "NumberFormat";
         Format.On = TArea{1, 1, 1, 1};
         Format.Times = 1;
         B.AddFault(Format);
         fake::TFault Second;
         Second.Object = "Range";
         Second.Member = "Value2";
         Second.Kind = TCallKind::Put;
         Second.On = TArea{1, 1, 1, 1};
         Second.First = 2;
         Second.Times = 1;
         B.AddFault(Second);
       },
       "a,007\r\n", TValue::OfText("a"), TValue::OfText("'007"), 0, 1},
      {"read-back fails",
       [](fake::TWorkbook& B) {
         fake::TFault Read;
         Read.Object = "Range";
         Read.Member = "Value2";
         Read.On = TArea{1, 1, 1, 1};
         Read.Times = 1;
         B.AddFault(Read);
       },
       "5,007\r\n", TValue::OfNumber(5), TValue::OfText("007"), 1, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Book = std::make_shared<fake::TWorkbook>();
    Excel = TAutoObject(TComPtr<IDispatch>::Attach(fake::CreateApplication(Book)));
    GBook = Book.get();
    WriteCsv(Case.Csv);
    Book->SetValue(1, 1, Case.Before);
    Book->SetText(2, 1, "other");
    Book->Select(TArea{1, 1, 2, 1});
    Case.Arrange(*Book);

    const TReplaceReport Rep = Run();
    EXPECT_EQ(At(1, 1), Case.After);
    EXPECT_EQ(Rep.CellsReplaced, Case.Replaced);
    EXPECT_EQ(Rep.CellsNotExact, Case.NotExact);
    EXPECT_EQ(Rep.CellsNotWritten, 0);
    ASSERT_TRUE(Record.CanUndo());

    Book->ClearFaults();
    const TUndoOutcome Out = Undo();
    EXPECT_EQ(Out.Restored, 1);
    EXPECT_EQ(Out.ChangedSince, 0);
    EXPECT_EQ(At(1, 1), Case.Before);
  }
}

// Memory that runs out after the first put, in a run and in an undo: what
// was put is settled (read back, put again as text) and recorded before the
// failure is reported, and Undo finishes the job.
int GPutsBeforeFailure = 0;
void FailAfterPuts() {
  if (GPutsBeforeFailure > 0 && --GPutsBeforeFailure == 0) throw std::bad_alloc();
}

TEST_F(UndoTest, MemoryRunningOutLeavesEveryPutCellSettledAndRecorded) {
  WriteCsv("a,00123\r\nb,00456\r\n");
  Book->SetText(1, 1, "a");
  Book->SetText(900, 1, "b");  // far apart: two rectangles, each read back on its own
  Book->Select(TArea{1, 1, 900, 1});
  SetAfterPutProbe(&FailAfterPuts);
  GPutsBeforeFailure = 1;
  EXPECT_THROW(Run(), EReplaceError);
  EXPECT_EQ(At(1, 1), TValue::OfText("00123"));  // not the number the host made of it
  EXPECT_EQ(At(900, 1), TValue::OfText("b"));
  ASSERT_EQ(Record.Count(), 2u);
  EXPECT_TRUE(Record.Written(0));
  EXPECT_FALSE(Record.Written(1));

  // The run again without a failure, then its undo fails after the first put.
  Book->SetText(1, 1, "a");
  GPutsBeforeFailure = 0;
  EXPECT_EQ(Run().CellsReplaced, 2);
  GPutsBeforeFailure = 1;
  EXPECT_THROW(Undo(), std::bad_alloc);
  EXPECT_EQ(At(1, 1), TValue::OfText("a"));
  EXPECT_EQ(At(900, 1), TValue::OfText("00456"));
  EXPECT_EQ(Record.WrittenCount(), 1);
  SetAfterPutProbe(nullptr);
  const TUndoOutcome Out = Undo();
  EXPECT_EQ(Out.Restored, 1);
  EXPECT_EQ(Out.ChangedSince, 0);
  EXPECT_EQ(At(900, 1), TValue::OfText("b"));
}

// An Esc whose undo the host partly refuses keeps the refused cells for
// Undo Replace and says how many were put back.
TEST_F(UndoTest, EscapeWhoseUndoIsPartlyRefusedKeepsTheRest) {
  WriteCsv("a,b\r\n");
  Book->SetText(1, 1, "a");
  Book->SetText(1, 2, "a");
  Book->SetText(5, 1, "a");
  Book->Select(TArea{1, 1, 5, 2});
  fake::TFault Cell;  // the undo's put of B1, cell by cell once the block is refused
  Cell.Object = "Range";
  Cell.Member = "Value2";
  Cell.Kind = TCallKind::Put;
  Cell.On = TArea{1, 2, 1, 1};
  Cell.Message = "refused";
  Book->AddFault(Cell);
  fake::TFault Block = Cell;
  Block.On = TArea{1, 1, 1, 2};
  Block.First = 2;  // the run's put goes through
  Book->AddFault(Block);
  Book->PressEscapeAtPut(1);

  const TReplaceReport Rep = Run();
  EXPECT_TRUE(Rep.Stopped);
  EXPECT_FALSE(Rep.StoppedUndone);
  EXPECT_EQ(Rep.StoppedRestored, 1);
  EXPECT_EQ(Rep.StoppedNotRestored, 1);
  EXPECT_EQ(Rep.StoppedNotRestoredMessage, "refused");
  EXPECT_EQ(At(1, 1), TValue::OfText("a"));
  EXPECT_EQ(At(1, 2), TValue::OfText("b"));
  EXPECT_EQ(At(5, 1), TValue::OfText("a"));
  ASSERT_TRUE(Record.CanUndo());

  Book->ReleaseEscape();
  Book->ClearFaults();
  const TUndoOutcome Out = Undo();
  EXPECT_EQ(Out.Restored, 1);
  EXPECT_EQ(At(1, 2), TValue::OfText("a"));
}

// A text the host would convert goes in after the prefix, so a cell keeps
// its number format (a General one would take a date's or a percent's), and
// Undo brings back the number it held, shown as before.
TEST_F(UndoTest, WrittenCellsKeepTheirNumberFormat) {
  WriteCsv("42,3/4\r\n7,5%\r\n");
  Book->SetNumber(1, 1, 42);
  Book->SetNumber(2, 1, 7);
  Book->SetNumberFormat(TArea{2, 1, 1, 1}, "0.00");
  Book->Select(TArea{1, 1, 2, 1});
  EXPECT_EQ(Run().CellsReplaced, 2);
  EXPECT_EQ(At(1, 1), TValue::OfText("3/4"));
  EXPECT_EQ(At(2, 1), TValue::OfText("5%"));
  EXPECT_EQ(Book->NumberFormat(1, 1), "General");
  EXPECT_EQ(Book->NumberFormat(2, 1), "0.00");

  EXPECT_EQ(Undo().Restored, 2);
  EXPECT_EQ(At(1, 1), TValue::OfNumber(42));
  EXPECT_EQ(At(2, 1), TValue::OfNumber(7));
  EXPECT_EQ(Book->NumberFormat(1, 1), "General");
  EXPECT_EQ(Book->NumberFormat(2, 1), "0.00");
}

// The record's texts: in blocks of a fixed size, a text across two blocks
// read back whole, the slack given back at the end of a run and taken again
// when more comes; the bytes of the texts are limited as well as the cells.
TEST(UndoRecord, TextBlocksAndTheByteLimit) {
  TTextChunks Texts;
  const std::wstring Long(TTextChunks::ChunkUnits + 10, L'x');
  Texts.Append(L"abc");
  Texts.Append(Long);
  Texts.Append(L"de");
  EXPECT_EQ(Texts.Read(0, 3), L"abc");
  EXPECT_EQ(Texts.Read(3, Long.size()), Long);
  EXPECT_EQ(Texts.Read(3 + Long.size(), 2), L"de");
  const size_t Whole = Texts.MemoryBytes();
  Texts.Trim();
  EXPECT_LT(Texts.MemoryBytes(), Whole - (TTextChunks::ChunkUnits - 100) * sizeof(wchar_t));
  Texts.Append(L"fg");
  EXPECT_EQ(Texts.Read(3 + Long.size(), 4), L"defg");
  EXPECT_EQ(Texts.Read(0, 3), L"abc");

  TUndoRecord Record(100, 20);  // ten UTF-16 units of texts
  Record.Begin(TAutoObject());
  VARIANT Old;
  VariantInit(&Old);
  EXPECT_EQ(Record.Add(1, 1, Old, L"12345"), 0);
  EXPECT_EQ(Record.Add(2, 1, Old, L"67890"), 1);
  EXPECT_EQ(Record.Add(3, 1, Old, L"x"), -1);
  EXPECT_TRUE(Record.TooLarge());
}

// A protected sheet with 100,000 locked cells among the 100,010 to change:
// the locked ones are found with few calls (Locked of halves of the mixed
// blocks) and counted without a put, the 10 open ones written. Esc at the
// first put stops the run and puts that cell back.
TEST_F(UndoTest, ProtectedSheetFindsItsLockedCellsWithFewCalls) {
  WriteCsv("a,b\r\n");
  constexpr int32_t Rows = 100010;
  const auto Fill = [&] {
    for (int32_t R = 1; R <= Rows; ++R) Book->SetText(R, 1, "a");
  };
  Fill();
  for (int32_t I = 0; I < 10; ++I) Book->SetLocked(TArea{1 + I * 10001, 1, 1, 1}, false);
  Book->Protect(true);
  Book->Select(TArea{1, 1, Rows, 1});
  Book->ResetCalls();
  TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 10);
  EXPECT_EQ(Rep.CellsNotWritten, 100000);
  EXPECT_EQ(Rep.NotWrittenMessage, TLang("re.cells_locked"));
  for (int32_t I = 0; I < 10; ++I) EXPECT_EQ(Book->Cell(1 + I * 10001, 1).TextU(), "b") << I;
  EXPECT_EQ(Book->Cell(2, 1).TextU(), "a");
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 10u);
  EXPECT_LT(Book->Traffic().Calls, 2500);
  ExpectHostAsFound();

  Fill();
  Book->PressEscapeAtPut(1);
  Rep = Run();
  EXPECT_TRUE(Rep.Stopped);
  EXPECT_TRUE(Rep.StoppedUndone);
  EXPECT_EQ(Book->Cell(1, 1).TextU(), "a");
  ExpectHostAsFound();
}

// Where only a put tells whether a locked cell takes it (it lies in a range
// open to editing, which may have a password), a refused rectangle is put
// again in halves: one refused cell among 1,024 costs about 2 log2(1,024)
// puts, not 1,024, and the summary gives the host's message. Esc is served
// between those puts.
TEST_F(UndoTest, RefusedRectangleIsPutAgainInHalves) {
  WriteCsv("a,b\r\n");
  const auto Fill = [&] {
    for (int32_t R = 1; R <= 1024; ++R) Book->SetText(R, 1, "a");
  };
  Fill();
  Book->SetLocked(TArea{1, 1, 1024, 1}, false);
  Book->SetLocked(TArea{700, 1, 1, 1}, true);
  Book->AddAllowEditRange(TArea{690, 1, 20, 1}, true);
  Book->Protect(true);
  Book->Select(TArea{1, 1, 1024, 1});
  Book->ResetCalls();
  TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 1023);
  EXPECT_EQ(Rep.CellsNotWritten, 1);
  EXPECT_NE(Rep.NotWrittenMessage.find("protected"), std::string::npos) << Rep.NotWrittenMessage;
  EXPECT_EQ(Book->Cell(700, 1).TextU(), "a");
  EXPECT_EQ(Book->Cell(701, 1).TextU(), "b");
  EXPECT_LE(Book->CountCalls("Value2", TCallKind::Put), 2u * 10 + 2);

  Fill();
  Book->PressEscapeAtPut(2);
  Book->ResetCalls();
  Rep = Run();
  EXPECT_TRUE(Rep.Stopped);
  // The stop comes after a few puts, and the undo puts back what they wrote.
  EXPECT_LE(Book->CountCalls("Value2", TCallKind::Put), 2u * 10 + 2);
  for (int32_t R : {1, 512, 1024}) EXPECT_EQ(Book->Cell(R, 1).TextU(), "a") << R;
  ExpectHostAsFound();

  // Protected for the user interface only, the sheet takes every put.
  Fill();
  Book->ProtectUserInterfaceOnly(true);
  Book->ReleaseEscape();
  EXPECT_EQ(Run().CellsReplaced, 1024);
}

// Ranges open to editing on a protected sheet: a locked cell inside one
// without a password is written; inside one with a password the host
// refuses the put, and the summary gives its message; a locked cell outside
// them is counted without a put. Undo puts back what was written.
TEST_F(UndoTest, RangesOpenToEditingDecideTheirLockedCells) {
  WriteCsv("a,b\r\n");
  for (int32_t R = 1; R <= 40; ++R) Book->SetText(R, 1, "a");
  Book->SetLocked(TArea{1, 1, 10, 1}, false);
  Book->AddAllowEditRange(TArea{11, 1, 10, 1});
  Book->AddAllowEditRange(TArea{21, 1, 10, 1}, true);
  Book->Protect(true);
  Book->Select(TArea{1, 1, 40, 1});
  Book->ResetCalls();
  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 20);
  EXPECT_EQ(Rep.CellsNotWritten, 20);
  EXPECT_NE(Rep.NotWrittenMessage.find("protected sheet"), std::string::npos) << Rep.NotWrittenMessage;
  for (int32_t R = 1; R <= 40; ++R) EXPECT_EQ(Book->Cell(R, 1).TextU(), R <= 20 ? "b" : "a") << R;
  for (const fake::TCall& Call : Book->Calls())
    if (Call.Member == "Value2" && Call.Kind == TCallKind::Put) EXPECT_LE(Call.Area.Row + Call.Area.Rows - 1, 30);
  EXPECT_EQ(Undo().Restored, 20);
  for (int32_t R = 1; R <= 40; ++R) EXPECT_EQ(Book->Cell(R, 1).TextU(), "a") << R;
}

// No put and no read covers more than 1,048,576 cells: changes over more
// go in bands of whole rows, in a run that checks each cell again before
// writing (as after a preview) and in its undo.
TEST_F(UndoTest, PutsAndReadsStayWithinTheBound) {
  WriteCsv("a,b\r\n");
  constexpr int32_t Rows = 65;  // 1,064,960 cells
  constexpr int64_t Cells = int64_t(Rows) * fake::MaxColumns;
  for (int32_t R = 1; R <= Rows; ++R)
    for (int32_t C = 1; C <= fake::MaxColumns; ++C) Book->SetText(R, C, "a");
  Book->Select(TArea{1, 1, Rows, fake::MaxColumns});
  const auto Largest = [&](TCallKind AKind) {
    int64_t Most = 0;
    for (const fake::TCall& Call : Book->Calls())
      if (Call.Member == "Value2" && Call.Kind == AKind) Most = std::max<int64_t>(Most, Call.Area.CellCount());
    return Most;
  };
  Book->ResetCalls();
  {
    TReplaceRun Checked(Excel, &Scheme, Options, Record);
    Checked.Match();
    EXPECT_EQ(Checked.Write(true).CellsReplaced, Cells);
  }
  EXPECT_EQ(Book->Cell(Rows, fake::MaxColumns).TextU(), "b");
  EXPECT_EQ(Largest(TCallKind::Put), int64_t(Rows - 1) * fake::MaxColumns);
  EXPECT_LE(Largest(TCallKind::Get), MaxCellsPerCall);
  EXPECT_EQ(Book->Traffic().CellsWritten, Cells);

  Book->ResetCalls();
  EXPECT_EQ(Undo().Restored, Cells);
  EXPECT_EQ(Book->Cell(Rows, fake::MaxColumns).TextU(), "a");
  EXPECT_EQ(Largest(TCallKind::Put), int64_t(Rows - 1) * fake::MaxColumns);
  EXPECT_LE(Largest(TCallKind::Get), MaxCellsPerCall);
}

}  // namespace
}  // namespace mvn
