// Batch Replace against the stand-in spreadsheet, through real IDispatch calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "base/uUnicode.h"
#include "engine/uCellRects.h"
#include "engine/uBandRead.h"
#include "engine/uReplace.h"
#include "engine/uStrUtil.h"
#include "engine/uUndo.h"
#include "engine/uUtils.h"
#include "fakeexcel/FakeExcel.h"
#include "i18n/uTranslator.h"
#include "store/uUtils.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using fake::TArea;
using fake::TCallKind;
using fake::TValue;

// A data folder with one mapping file, a scheme on it and a stand-in
// application with an empty sheet.
class ReplaceTest : public ::testing::Test {
 public:
  ReplaceTest() : Data("数据 目录"), Book(std::make_shared<fake::TWorkbook>()) {
    SetCustomDataDir(Data.Path());
    Excel = TAutoObject(TComPtr<IDispatch>::Attach(fake::CreateApplication(Book)));
    Scheme.CsvFile = "映射 表.csv";
    Scheme.HasHeader = true;
  }
  ~ReplaceTest() override { SetCustomDataDir(""); }

  void WriteCsv(const std::string& AText) { test::WriteWholeFile(Data.File(Scheme.CsvFile), AText); }

  TReplaceReport Run() { return ExecuteReplace(Excel, &Scheme, Options); }

  // The message of the EReplaceError a run raises; fails the test when the
  // run succeeds or raises something else.
  std::string RunError() {
    try {
      Run();
    } catch (const EReplaceError& E) {
      return E.Message();
    } catch (const std::exception& E) {
      ADD_FAILURE() << "not an EReplaceError: " << E.what();
      return {};
    }
    ADD_FAILURE() << "the run succeeded";
    return {};
  }

  std::string Text(int32_t ARow, int32_t ACol) const { return Book->Cell(ARow, ACol).TextU(); }

  test::TTempDir Data;
  std::shared_ptr<fake::TWorkbook> Book;
  TAutoObject Excel;
  TScheme Scheme;
  TReplaceOptions Options;
};

TEST_F(ReplaceTest, RewritesMatchingCellsAndSparesFormulas) {
  WriteCsv("\xEF\xBB\xBFSource,Target\r\n北京,Beijing\r\n1.5,one and a half\r\nTrue,yes\r\n");
  Options.MatchMode = mmWhole;
  Options.CaseSensitive = true;
  Book->SetText(1, 1, "北京");
  Book->SetNumber(1, 2, 1.5);
  Book->SetBool(1, 3, true);
  Book->SetText(2, 1, "上海");
  Book->SetFormula(2, 2, "=A1", TValue::OfText("北京"));
  // Row 2, column 3 stays blank.
  Book->Select(TArea{1, 1, 2, 3});
  Book->ResetCalls();

  const TReplaceReport Rep = Run();

  EXPECT_EQ(Rep.Areas, 1);
  EXPECT_EQ(Rep.CellsRead, 6);
  EXPECT_EQ(Rep.CellsMatched, 4);
  EXPECT_EQ(Rep.CellsReplaced, 3);
  EXPECT_EQ(Rep.FormulaCellsKept, 1);  // matched, but its formula stays
  EXPECT_EQ(Text(1, 1), "Beijing");
  EXPECT_EQ(Text(1, 2), "one and a half");
  EXPECT_EQ(Text(1, 3), "yes");
  EXPECT_EQ(Text(2, 1), "上海");
  EXPECT_EQ(Book->Cell(2, 2).FormulaU(), "=A1");

  // The area's values come in one call, and the changed constant cells,
  // side by side in row 1, are written with one call and read back with one.
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Get), 2u);
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 1u);
  const std::vector<fake::TCellRef> Expected{{1, 1}, {1, 2}, {1, 3}};
  EXPECT_EQ(Book->Writes(), Expected);
}

TEST_F(ReplaceTest, SumsEveryAreaOfTheSelection) {
  WriteCsv("a,A\r\n");
  Scheme.HasHeader = false;
  Book->SetText(1, 1, "a");
  Book->SetText(10, 5, "xax");
  Book->SetText(20, 1, "b");
  Book->Select({TArea{1, 1, 2, 2}, TArea{10, 5, 3, 1}, TArea{20, 1, 1, 1}});
  Book->ResetCalls();

  const TReplaceReport Rep = Run();

  EXPECT_EQ(Rep.Areas, 3);
  EXPECT_EQ(Rep.CellsRead, 4 + 3 + 1);
  EXPECT_EQ(Rep.CellsMatched, 2);
  EXPECT_EQ(Rep.CellsReplaced, 2);
  EXPECT_EQ(Text(1, 1), "A");
  EXPECT_EQ(Text(10, 5), "xAx");
  EXPECT_EQ(Text(20, 1), "b");
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Get), 3u + 2u);  // each written cell is read back
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 2u);
}

TEST_F(ReplaceTest, OneCellSelectionTakesTheBareValuePath) {
  WriteCsv("x,y\r\nold,new\r\n");
  Book->SetText(3, 3, "old");
  // Formulas elsewhere: for one cell the formula query answers for the
  // whole sheet; they must not protect the selected cell, nor be walked one
  // area after another.
  for (int32_t R = 1; R <= 100; ++R) Book->SetFormula(R * 2, 7, "=1", TValue::OfNumber(1));
  Book->Select(TArea{3, 3, 1, 1});
  Book->ResetCalls();
  EXPECT_EQ(Run().CellsReplaced, 1);
  EXPECT_EQ(Text(3, 3), "new");
  EXPECT_LT(Book->Traffic().Calls, 40);  // a hundred formula areas walked would be far more

  // Asked the long way when the host cannot answer for one cell.
  Book->SetText(3, 3, "old");
  Book->FailAlways("Range", "HasFormula", TCallKind::Get, "no answer");
  EXPECT_EQ(Run().CellsReplaced, 1);
  EXPECT_EQ(Text(3, 3), "new");

  // A one-cell formula is never written, whichever way it is found.
  Book->SetFormula(3, 3, "=\"old\"", TValue::OfText("old"));
  for (bool LongWay : {true, false}) {
    if (!LongWay) Book->ClearFaults();
    const TReplaceReport Rep = Run();
    EXPECT_EQ(Rep.CellsMatched, 1);
    EXPECT_EQ(Rep.CellsReplaced, 0);
    EXPECT_EQ(Rep.FormulaCellsKept, 1);
    EXPECT_EQ(Book->Cell(3, 3).FormulaU(), "=\"old\"");
  }
}

TEST_F(ReplaceTest, CaseInsensitiveRunCountsButDoesNotRewriteIdenticalText) {
  WriteCsv("s,t\r\nabc,ABC\r\n");
  Options.MatchMode = mmWhole;
  Options.CaseSensitive = false;
  Book->SetText(1, 1, "ABC");
  Book->SetText(2, 1, "Abc");
  Book->Select(TArea{1, 1, 2, 1});
  Book->ResetCalls();

  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsMatched, 2);
  EXPECT_EQ(Rep.CellsReplaced, 1);
  EXPECT_EQ(Text(2, 1), "ABC");
  const std::vector<fake::TCellRef> Expected{{2, 1}};
  EXPECT_EQ(Book->Writes(), Expected);
}

// A run that replaces every listed value: each cell scanned once from the
// left, the longest source where several start; a cell counts once however
// many values it had; whole mode does as before.
TEST_F(ReplaceTest, EveryListedValueInACell) {
  WriteCsv("s,t\r\n上海,Shanghai\r\n杭州,Hangzhou\r\n北京,Beijing\r\n北京市,Beijing City\r\naa,b\r\na,b\r\nb,c\r\n"
           "x,x\r\n");
  const char* Cells[][3] = {
      // cell, every value, first pair only
      {"从上海到杭州", "从Shanghai到Hangzhou", "从Shanghai到杭州"},
      {"北京市海淀", "Beijing City海淀", "Beijing市海淀"},
      {"aaa", "bb", "ba"},  // aa before a; a after it
      {"ab", "bc", "bb"},
      {"ABC", "bcC", "bBC"},
      {" x ", " x ", " x "},  // matched, written back unchanged: not written
      {"none", "none", "none"},
  };
  for (bool ReplaceAll : {true, false}) {
    SCOPED_TRACE(ReplaceAll);
    for (int32_t R = 0; R < 7; ++R) Book->SetText(R + 1, 1, Cells[R][0]);
    Book->Select(TArea{1, 1, 7, 1});
    Options.MatchMode = mmPartial;
    Options.CaseSensitive = false;
    Options.ReplaceAll = ReplaceAll;
    const TReplaceReport Rep = Run();
    EXPECT_EQ(Rep.CellsMatched, 6);
    EXPECT_EQ(Rep.CellsReplaced, 5);
    for (int32_t R = 0; R < 7; ++R) EXPECT_EQ(Text(R + 1, 1), Cells[R][ReplaceAll ? 1 : 2]) << Cells[R][0];
  }
  Book->SetText(1, 1, "aa");
  Options.MatchMode = mmWhole;
  Options.ReplaceAll = true;
  EXPECT_EQ(Run().CellsReplaced, 1);
  EXPECT_EQ(Text(1, 1), "b");
}

TEST_F(ReplaceTest, TrimmingDecidesWhetherPaddedCellsMatch) {
  WriteCsv("s,t\r\n  abc\t,X\r\n");  // sources are trimmed
  Options.MatchMode = mmWhole;
  Book->SetText(1, 1, " abc ");
  Book->SetText(2, 1, "   ");
  Book->SetText(3, 1, "abc\xE3\x80\x80");  // the ideographic space is not trimmed
  Book->Select(TArea{1, 1, 3, 1});

  Options.TrimBeforeMatch = false;
  EXPECT_EQ(Run().CellsMatched, 0);

  Options.TrimBeforeMatch = true;
  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsMatched, 1);
  EXPECT_EQ(Text(1, 1), "X");
  EXPECT_EQ(Text(2, 1), "   ");
}

// A cell holding an error value, constant or formula result, never matches
// (not even a source spelt like the error) and is never written; the run
// goes on.
TEST_F(ReplaceTest, ErrorCellsAreSkippedAndTheRunGoesOn) {
  WriteCsv("s,t\r\na,b\r\n#N/A,x\r\n");
  Book->SetText(1, 1, "a");
  Book->SetText(5, 1, "a");
  Book->SetError(6, 1, fake::xlErrNA);
  Book->SetFormula(7, 1, "=NA()", TValue::OfError(fake::xlErrNA));
  Book->SetText(8, 1, "a");
  Book->Select({TArea{1, 1, 1, 1}, TArea{5, 1, 4, 1}});

  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.ErrorCellsSkipped, 2);
  EXPECT_EQ(Rep.CellsMatched, 3);
  EXPECT_EQ(Rep.CellsReplaced, 3);
  EXPECT_EQ(Rep.CellsNotWritten, 0);
  for (int32_t R : {1, 5, 8}) EXPECT_EQ(Text(R, 1), "b") << R;
  EXPECT_EQ(Book->Cell(6, 1).Value, TValue::OfError(fake::xlErrNA));
  EXPECT_EQ(Book->Cell(7, 1).FormulaU(), "=NA()");
}

TEST_F(ReplaceTest, OverlappingAreasReplaceEachCellOnce) {
  // A target that holds its source: a shared cell matched twice would become
  // "aaaa".
  WriteCsv("a,aa\r\n");
  Scheme.HasHeader = false;
  for (int32_t R = 1; R <= 3; ++R)
    for (int32_t C = 1; C <= 3; ++C) Book->SetText(R, C, "a");
  Book->Select({TArea{1, 1, 2, 2}, TArea{2, 2, 2, 2}, TArea{2, 2, 1, 1}});
  Book->ResetCalls();

  const TReplaceReport Rep = Run();

  EXPECT_EQ(Rep.CellsRead, 4 + 4 + 1);  // whole areas, as selected
  EXPECT_EQ(Rep.CellsMatched, 7);
  EXPECT_EQ(Rep.CellsReplaced, 7);
  for (int32_t R = 1; R <= 3; ++R)
    for (int32_t C = 1; C <= 3; ++C) {
      const bool Selected = (R <= 2 && C <= 2) || (R >= 2 && C >= 2);
      EXPECT_EQ(Text(R, C), Selected ? "aa" : "a") << R << "," << C;
    }
  std::vector<fake::TCellRef> Written = Book->Writes();
  std::sort(Written.begin(), Written.end(), [](auto A, auto B) { return std::tie(A.Row, A.Column) < std::tie(B.Row, B.Column); });
  EXPECT_EQ(std::adjacent_find(Written.begin(), Written.end()), Written.end()) << "a cell written twice";
}

// Formula detection fails closed: an area whose formula cells cannot be told
// is not written, its changed cells count as not written with the host's
// message, and the run goes on with the next area.
TEST_F(ReplaceTest, FormulaQueryFailingPartWayLeavesItsAreaUnwritten) {
  WriteCsv("s,t\r\nold,new\r\n");
  Book->SetText(1, 1, "old");
  Book->SetFormula(1, 2, "=\"old\"", TValue::OfText("old"));
  Book->SetText(5, 1, "old");
  Book->SetFormula(6, 2, "=\"old\"", TValue::OfText("old"));
  Book->SetText(6, 1, "old");
  Book->SetText(9, 1, "old");
  Book->Select({TArea{1, 1, 1, 2}, TArea{5, 1, 2, 2}, TArea{9, 1, 1, 2}});
  // The second area's formula answer cannot be walked.
  fake::TFault Fault;
  Fault.Object = "Range";
  Fault.Member = "Row";
  Fault.On = TArea{6, 2, 1, 1};
  Book->AddFault(Fault);

  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 2);
  EXPECT_EQ(Rep.FormulaCellsKept, 1);
  EXPECT_EQ(Rep.CellsNotWritten, 3);  // A5, A6 and the formula B6: which is which is unknown
  EXPECT_EQ(Rep.NotWrittenMessage, "Fault injected by the test.");
  EXPECT_EQ(Text(1, 1), "new");
  EXPECT_EQ(Book->Cell(1, 2).FormulaU(), "=\"old\"");
  EXPECT_EQ(Text(5, 1), "old");
  EXPECT_EQ(Text(6, 1), "old");
  EXPECT_EQ(Book->Cell(6, 2).FormulaU(), "=\"old\"");
  EXPECT_EQ(Text(9, 1), "new");  // the area after is written
}

// When the formula query fails as a whole, only HasFormula False lets an
// area be written: an area with formulas answers Null and is left alone.
TEST_F(ReplaceTest, FailingFormulaQueryWritesOnlyAreasWithoutFormulas) {
  WriteCsv("s,t\r\nold,new\r\n");
  Book->SetText(1, 1, "old");
  Book->SetText(1, 2, "old");
  Book->SetText(3, 1, "old");
  Book->SetFormula(3, 2, "=\"old\"", TValue::OfText("old"));
  Book->Select({TArea{1, 1, 1, 2}, TArea{3, 1, 1, 2}});
  Book->FailAlways("Range", "SpecialCells", TCallKind::Method, "Query refused.");

  const TReplaceReport Rep = Run();
  EXPECT_EQ(Text(1, 1), "new");
  EXPECT_EQ(Text(1, 2), "new");
  EXPECT_EQ(Text(3, 1), "old");
  EXPECT_EQ(Book->Cell(3, 2).FormulaU(), "=\"old\"");
  EXPECT_EQ(Rep.CellsReplaced, 2);
  EXPECT_EQ(Rep.CellsNotWritten, 2);
  EXPECT_EQ(Rep.NotWrittenMessage, "Query refused.");
}

TEST(RectCells, CoversTheUnionOfItsRectangles) {
  // Overlapping, touching and disjoint rectangles, one spanning a whole
  // sheet's width.
  TRectCells Cells({{2, 2, 3, 2}, {3, 3, 1, 3}, {4, 8, 2, 1}, {10, 1, 1, 16384}, {3, 4, 0, 5}});
  struct TProbe {
    int64_t Row, Col;
    bool In;
  };
  const TProbe Probes[] = {{1, 2, false}, {2, 1, false}, {2, 2, true},  {2, 4, false}, {3, 5, true},
                           {3, 6, false}, {4, 3, true},  {4, 7, false}, {4, 8, true},  {5, 8, true},
                           {6, 8, false}, {10, 16384, true}, {11, 1, false}};
  for (const TProbe& P : Probes) EXPECT_EQ(Cells.Contains(P.Row, P.Col), P.In) << P.Row << "," << P.Col;
  // Asked again out of order, the answers stay the same.
  for (auto It = std::rbegin(Probes); It != std::rend(Probes); ++It)
    EXPECT_EQ(Cells.Contains(It->Row, It->Col), It->In) << It->Row << "," << It->Col;
  EXPECT_FALSE(TRectCells().Contains(1, 1));
}

struct TFailureCase {
  const char* Name;
  void (*Arrange)(ReplaceTest&, fake::TWorkbook&);
  const char* Key;
  bool HostMessageFollows;
};

class ReplaceFailureTest : public ReplaceTest, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(ReplaceFailureTest, EndsWithTheTranslatedMessage) {
  WriteCsv("s,t\r\na,b\r\n");
  Book->SetText(1, 1, "a");
  Book->SetText(1, 2, "a");
  Book->Select(TArea{1, 1, 1, 2});
  GetParam().Arrange(*this, *Book);

  const std::string Message = RunError();
  const std::string Text = TLang(GetParam().Key);
  if (GetParam().HostMessageFollows) {
    EXPECT_EQ(Message, Text + "Fault injected by the test.");
  } else {
    EXPECT_EQ(Message, Text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReplaceFailureTest,
    ::testing::Values(
        TFailureCase{"HeaderOnly", [](ReplaceTest& T, fake::TWorkbook&) { T.WriteCsv("s,t\r\n"); }, "re.no_data_rows",
                     false},
        TFailureCase{"SelectionUnreadable",
                     [](ReplaceTest&, fake::TWorkbook& B) {
                       B.FailAlways("Application", "Selection", TCallKind::Get, "Fault injected by the test.");
                     },
                     "re.no_selection", false},
        TFailureCase{"NothingSelected", [](ReplaceTest&, fake::TWorkbook& B) { B.SelectNothing(); },
                     "re.empty_selection", false},
        TFailureCase{"NullSelection", [](ReplaceTest&, fake::TWorkbook& B) { B.SelectNull(); }, "re.empty_selection",
                     false},
        TFailureCase{"RowsUnreadable",
                     [](ReplaceTest&, fake::TWorkbook& B) {
                       B.FailAlways("", "Rows", TCallKind::Get, "Fault injected by the test.");
                     },
                     "re.read_fail", true},
        TFailureCase{"ValuesUnreadable",
                     [](ReplaceTest&, fake::TWorkbook& B) {
                       B.FailAlways("Range", "Value2", TCallKind::Get, "Fault injected by the test.");
                     },
                     "re.read_fail", true}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// What a replaced cell holds, under the host's typing: exactly the target
// text, as text in a cell that held text (General or Text-formatted, whatever
// the Text format does with a leading apostrophe); in a number cell what the
// host makes of the target when that reads back as the target, the text
// otherwise. No cell ever becomes a formula, and a second run writes nothing.
TEST_F(ReplaceTest, ReplacedCellsHoldExactlyTheTargetText) {
  using fake::TCellKind;
  struct TCase {
    const char* Target;
    TCellKind OverNumber;
  };
  const TCase Cases[] = {
      {"00123", TCellKind::Text},  {"1.50", TCellKind::Text},      {"1e5", TCellKind::Text},
      {"1,234", TCellKind::Text},  {"5%", TCellKind::Text},        {"+1", TCellKind::Text},
      {"TRUE", TCellKind::Text},   {"false", TCellKind::Text},     {"True", TCellKind::Text},
      {"#N/A", TCellKind::Text},   {"#VALUE!", TCellKind::Text},   {"#REF!", TCellKind::Text},
      {"#DIV/0!", TCellKind::Text}, {"#NUM!", TCellKind::Text},    {"#NAME?", TCellKind::Text},
      {"#NULL!", TCellKind::Text}, {"3/4", TCellKind::Text},       {"1-2-12", TCellKind::Text},
      {"2025-03-07", TCellKind::Text}, {"3-Mar", TCellKind::Text}, {"12:30", TCellKind::Text},
      {"=A1", TCellKind::Text},    {"=HYPERLINK(\"http://x\",\"x\")", TCellKind::Text},
      {"-abc", TCellKind::Text},   {"+A1", TCellKind::Text},     {"'abc", TCellKind::Text},
      {"''", TCellKind::Text},     {"@A1", TCellKind::Text},     {"43", TCellKind::Number},
      {"-5", TCellKind::Number},   {"1.5", TCellKind::Number},   {"007", TCellKind::Text},
      {"plain text", TCellKind::Text}, {"-", TCellKind::Text},
  };
  const int32_t Count = int32_t(std::size(Cases));
  std::string Csv = "s,t\r\n";
  for (int32_t I = 0; I < Count; ++I) {
    std::string Quoted = "\"";
    for (const char* P = Cases[I].Target; *P; ++P) Quoted += *P == '"' ? std::string("\"\"") : std::string(1, *P);
    Quoted += "\"";
    Csv += "t" + std::to_string(I) + "," + Quoted + "\r\n" + std::to_string(1000 + I) + "," + Quoted + "\r\n";
  }
  WriteCsv(Csv);
  Options.MatchMode = mmWhole;

  for (const fake::TTextApostrophe Mode : {fake::TTextApostrophe::Keep, fake::TTextApostrophe::AsPrefix}) {
    SCOPED_TRACE(Mode == fake::TTextApostrophe::Keep ? "Text format keeps the apostrophe" : "takes it as prefix");
    Book = std::make_shared<fake::TWorkbook>();
    Excel = TAutoObject(TComPtr<IDispatch>::Attach(fake::CreateApplication(Book)));
    Book->SetTextApostrophe(Mode);
    Book->SetNumberFormat(TArea{1, 3, Count, 1}, "@");
    for (int32_t I = 0; I < Count; ++I) {
      Book->SetText(I + 1, 1, "t" + std::to_string(I));
      Book->SetNumber(I + 1, 2, 1000 + I);
      Book->SetText(I + 1, 3, "t" + std::to_string(I));
    }
    Book->Select(TArea{1, 1, Count, 3});

    const TReplaceReport Rep = Run();
    EXPECT_EQ(Rep.CellsReplaced, 3 * Count);
    EXPECT_EQ(Rep.CellsNotWritten, 0);
    for (int32_t I = 0; I < Count; ++I)
      for (int32_t C = 1; C <= 3; ++C) {
        SCOPED_TRACE(std::string(Cases[I].Target) + " in column " + std::to_string(C));
        const fake::TCell Cell = Book->Cell(I + 1, C);
        EXPECT_FALSE(Cell.HasFormula());
        const TCellKind Want = C == 2 ? Cases[I].OverNumber : TCellKind::Text;
        EXPECT_EQ(Cell.Kind(), Want);
        if (Want == TCellKind::Text) EXPECT_EQ(Cell.TextU(), Cases[I].Target);
        if (Want == TCellKind::Number) EXPECT_EQ(FloatToText(Cell.Value.Number), Cases[I].Target);
        // No conversion changed a cell's format.
        EXPECT_EQ(Book->NumberFormat(I + 1, C), C == 3 ? "@" : "General");
      }

    Book->ResetCalls();
    const TReplaceReport Again = Run();
    EXPECT_EQ(Again.CellsReplaced, 0);
    EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 0u);
  }
}

// A new text longer than a cell holds is not written (the host would cut it
// without a word): the cell stays as it was and is counted with the
// message; one of exactly the limit is written.
TEST_F(ReplaceTest, TextLongerThanACellHoldsIsNotWritten) {
  const std::string Limit(32767, 'x');
  WriteCsv("s,t\r\na," + Limit + "y\r\nb," + Limit + "\r\n");
  Book->SetText(1, 1, "a");
  Book->SetText(2, 1, "b");
  Book->Select(TArea{1, 1, 2, 1});
  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsNotWritten, 1);
  EXPECT_EQ(Rep.NotWrittenMessage, TLang("re.text_too_long"));
  EXPECT_EQ(Rep.CellsReplaced, 1);
  EXPECT_EQ(Text(1, 1), "a");
  EXPECT_EQ(Text(2, 1), Limit);
}

// A rectangle the host refuses is written cell by cell; a cell it still
// refuses is left as it was and counted, and the run goes on.
TEST_F(ReplaceTest, RefusedRectangleIsWrittenCellByCell) {
  WriteCsv("s,t\r\na,007\r\n");  // a target the host would type as a number
  // Three rectangles: A1:B1, A3:B3 (row 2 does not change) and A5.
  for (int32_t R : {1, 3}) {
    Book->SetText(R, 1, "a");
    Book->SetText(R, 2, "a");
  }
  Book->SetText(2, 1, "z");
  Book->SetText(5, 1, "a");
  Book->Select(TArea{1, 1, 5, 2});
  fake::TFault Block;  // the rectangle A3:B3
  Block.Object = "Range";
  Block.Member = "Value2";
  Block.Kind = TCallKind::Put;
  Block.On = TArea{3, 1, 1, 2};
  Block.Message = "refused";
  Book->AddFault(Block);
  fake::TFault Cell = Block;  // and its cell B3 on its own
  Cell.On = TArea{3, 2, 1, 1};
  Cell.Message = "still refused";
  Book->AddFault(Cell);

  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 4);
  EXPECT_EQ(Rep.CellsNotWritten, 1);
  EXPECT_EQ(Rep.NotWrittenMessage, "still refused");
  EXPECT_EQ(Text(1, 1), "007");
  EXPECT_EQ(Text(1, 2), "007");
  EXPECT_EQ(Text(3, 1), "007");  // written on its own, read back and put again as text
  EXPECT_EQ(Text(3, 2), "a");
  EXPECT_EQ(Text(5, 1), "007");
}

// Rectangles that lie close together are read back with one call.
TEST_F(ReplaceTest, ScatteredCellsAreReadBackWithOneCall) {
  WriteCsv("s,t\r\na,00123\r\nb,x\r\nc,3/4\r\n");
  Book->SetText(1, 1, "a");
  Book->SetText(1, 2, "z");
  Book->SetText(2, 1, "z");
  Book->SetText(2, 2, "b");
  Book->SetText(3, 1, "c");
  Book->Select(TArea{1, 1, 3, 2});
  Book->ResetCalls();

  const TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 3);
  EXPECT_EQ(Text(1, 1), "00123");
  EXPECT_EQ(Text(2, 2), "x");
  EXPECT_EQ(Text(3, 1), "3/4");
  // The texts the host would convert go in after the prefix at once.
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Get), 2u);
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 3u);
}

// A changed cell beside a vertically merged one: the rectangle that covers
// both takes part of the merge and is refused; cell by cell both are written.
// On a protected sheet a locked cell is found before any put, left and
// counted, the rest written.
TEST_F(ReplaceTest, MergedAndLockedCellsDoNotStopTheRun) {
  WriteCsv("s,t\r\na,b\r\n");
  Book->SetText(1, 1, "a");
  Book->Merge(TArea{1, 1, 2, 1});
  Book->SetText(1, 2, "a");
  Book->SetText(2, 2, "z");
  Book->Select(TArea{1, 1, 2, 2});
  TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 2);
  EXPECT_EQ(Rep.CellsNotWritten, 0);
  EXPECT_EQ(Text(1, 1), "b");
  EXPECT_EQ(Text(1, 2), "b");

  for (int32_t R = 4; R <= 6; ++R) Book->SetText(R, 1, "a");
  Book->Protect(true);
  Book->SetLocked(TArea{4, 1, 3, 1}, false);
  Book->SetLocked(TArea{5, 1, 1, 1}, true);
  Book->Select(TArea{4, 1, 3, 1});
  Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 2);
  EXPECT_EQ(Rep.CellsNotWritten, 1);
  EXPECT_EQ(Rep.NotWrittenMessage, TLang("re.cells_locked"));
  EXPECT_EQ(Text(4, 1), "b");
  EXPECT_EQ(Text(5, 1), "a");
  EXPECT_EQ(Text(6, 1), "b");
}

// Change masks drawn as text, one string per row: x changes (a -> b), . holds
// a text that stays, F a formula whose value would change, blank is empty.
struct TMaskCase {
  const char* Name;
  std::vector<std::vector<std::string>> Areas;  // each drawn from its own top-left
  std::vector<TArea> Places;                    // where each area lies
  size_t Puts;                                  // as the rectangle rule gives
};

TEST_F(ReplaceTest, ChangedCellsAreWrittenInRectangles) {
  const TMaskCase Cases[] = {
      {"single cell", {{"x"}}, {{4, 4, 1, 1}}, 1},
      {"column split by a formula", {{"x", "x", "x", "F", "x", "x"}}, {{3, 2, 6, 1}}, 2},
      {"full block", {{"xxxx", "xxxx", "xxxx"}}, {{2, 3, 3, 4}}, 1},
      {"checkerboard", {{"x.x.", ".x.x", "x.x.", ".x.x"}}, {{2, 2, 4, 4}}, 8},
      {"L shape", {{"x  ", "x  ", "xxx"}}, {{5, 1, 3, 3}}, 2},
      {"wider, narrower, after a gap", {{"xx ", "xxx", "xx.", "...", "xx "}}, {{1, 1, 5, 3}}, 4},
      {"runs that end in formulas", {{"xxFxx", "xxFxx", "xxxxx"}}, {{2, 2, 3, 5}}, 3},
      {"two areas", {{"xx", "xx"}, {"x.", ".x"}}, {{1, 1, 2, 2}, {10, 10, 2, 2}}, 3},
  };
  WriteCsv("a,b\r\n");
  Scheme.HasHeader = false;
  Options.MatchMode = mmWhole;
  for (const TMaskCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Book->ClearAll();
    std::vector<fake::TCellRef> Changing;
    std::vector<TArea> Selected;
    for (size_t A = 0; A < Case.Areas.size(); ++A) {
      const TArea& At = Case.Places[A];
      for (size_t R = 0; R < Case.Areas[A].size(); ++R)
        for (size_t C = 0; C < Case.Areas[A][R].size(); ++C) {
          const int32_t Row = At.Row + int32_t(R), Col = At.Column + int32_t(C);
          switch (Case.Areas[A][R][C]) {
            case 'x': Book->SetText(Row, Col, "a"); Changing.push_back({Row, Col}); break;
            case '.': Book->SetText(Row, Col, "z"); break;
            case 'F': Book->SetFormula(Row, Col, "=\"a\"", TValue::OfText("a")); break;
          }
        }
      // A margin of blank cells around each area, inside the selection.
      Selected.push_back(TArea{At.Row, At.Column, At.Rows + 2, At.Columns + 2});
    }
    Book->Select(Selected);
    Book->ResetCalls();

    Run();

    std::vector<fake::TCellRef> Written = Book->Writes();
    std::sort(Written.begin(), Written.end(),
              [](auto A, auto B) { return std::tie(A.Row, A.Column) < std::tie(B.Row, B.Column); });
    EXPECT_EQ(Written, Changing);  // each changed constant once, nothing else
    EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), Case.Puts);
    for (const fake::TCellRef& Cell : Changing) EXPECT_EQ(Text(Cell.Row, Cell.Column), "b");
  }
}

TEST_F(ReplaceTest, WholeSheetAndColumnReadOnlyTheUsedPart) {
  WriteCsv("s,t\r\nold,new\r\n");
  Book->SetText(100, 3, "old");
  Book->SetText(5000, 20, "old");
  Book->SetText(70, 8, "keep");
  // A formula on the sheet: its cells are no longer marked one by one, so a
  // whole-sheet area costs nothing for it.
  Book->SetFormula(200, 5, "=\"old\"", TValue::OfText("old"));
  Book->SelectWholeSheet();
  Book->ResetCalls();

  TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsRead, 17179869184LL);
  EXPECT_EQ(Rep.CellsMatched, 3);
  EXPECT_EQ(Rep.CellsReplaced, 2);
  EXPECT_EQ(Rep.FormulaCellsKept, 1);
  EXPECT_EQ(Text(100, 3), "new");
  EXPECT_EQ(Text(5000, 20), "new");
  EXPECT_EQ(Book->Cell(200, 5).FormulaU(), "=\"old\"");
  // The used range, and each written cell read back on its own: the block
  // that holds both is mostly cells nobody wrote.
  EXPECT_EQ(Book->Traffic().ValueReads, 1 + 2);
  EXPECT_EQ(Book->Traffic().CellsRead, (5000 - 70 + 1) * (20 - 3 + 1) + 2);

  // A whole column: one read of its used rows.
  Book->SetText(100, 3, "old");
  Book->SetText(300, 3, "old");
  Book->Select(TArea{1, 3, fake::MaxRows, 1});
  Book->ResetCalls();
  Rep = Run();
  EXPECT_EQ(Rep.CellsRead, fake::MaxRows);
  EXPECT_EQ(Rep.CellsReplaced, 2);
  EXPECT_EQ(Text(300, 3), "new");
  // Its used rows, and rows 100 to 300 read back in one call.
  EXPECT_EQ(Book->Traffic().ValueReads, 1 + 1);
  EXPECT_EQ(Book->Traffic().CellsRead, 5000 - 70 + 1 + 201);

  // Areas outside the used range are counted but not read.
  Book->Select({TArea{6000, 1, 10, 10}, TArea{1, 1, 1, 1}});
  Book->ResetCalls();
  Rep = Run();
  EXPECT_EQ(Rep.Areas, 2);
  EXPECT_EQ(Rep.CellsRead, 101);
  EXPECT_EQ(Book->Traffic().ValueReads, 0);
}

TEST_F(ReplaceTest, WholeAreaIsReadWhenTheUsedRangeIsUnknown) {
  WriteCsv("s,t\r\nold,new\r\n");
  Book->SetText(2, 2, "old");
  Book->SetText(3, 3, "old");
  Book->Select(TArea{1, 1, 4, 4});
  Book->FailAlways("Range", "Worksheet", TCallKind::Get, "no sheet");
  Book->ResetCalls();
  EXPECT_EQ(Run().CellsReplaced, 2);
  EXPECT_EQ(Text(3, 3), "new");
  // The area, and the block of the two written cells read back in one call.
  EXPECT_EQ(Book->Traffic().ValueReads, 2);
  EXPECT_EQ(Book->Traffic().CellsRead, 16 + 4);
}

TEST_F(ReplaceTest, SchemeAndMappingErrors) {
  EXPECT_THROW(
      {
        try {
          ExecuteReplace(Excel, nullptr, Options);
        } catch (const EReplaceError& E) {
          EXPECT_EQ(E.Message(), TLang("re.no_scheme"));
          throw;
        }
      },
      EReplaceError);

  // The CSV file does not exist: the text, CR LF, then the full path.
  EXPECT_EQ(RunError(), TLang("re.no_csv") + "\r\n" + Data.File(Scheme.CsvFile));

  WriteCsv("a,b,c\r\n1,2,3\r\n");
  Scheme.SourceColumn = 4;
  EXPECT_EQ(RunError(), FormatInt(TLang("re.source_col_err"), 3));
  Scheme.SourceColumn = 1;
  Scheme.TargetColumn = 5;
  EXPECT_EQ(RunError(), FormatInt(TLang("re.target_col_err"), 3));

  if (test::WindowsIsChinese()) {
    EXPECT_EQ(RunError(), "目标字段列号超出 CSV 的列数（共 3 列）。");
  } else {
    EXPECT_EQ(RunError(), "Target column index exceeds CSV column count (3 cols).");
  }
}

TEST_F(ReplaceTest, MappingRowsFollowTheHeaderFlag) {
  WriteCsv("a,b\r\n");
  Scheme.HasHeader = false;
  Book->SetText(1, 1, "a");
  EXPECT_EQ(Run().CellsReplaced, 1);
  EXPECT_EQ(Text(1, 1), "b");

  // A row without the target field maps to an empty text; a row without a
  // source field is ignored.
  WriteCsv("x\r\n,y\r\n");
  Book->SetText(1, 1, "x");
  Options.MatchMode = mmWhole;
  EXPECT_EQ(Run().CellsReplaced, 1);
  EXPECT_EQ(Text(1, 1), "");
}

// A used range of 1,048,576 x 16 cells that holds 100 values is read in
// bands of whole rows, none over 1,048,576 cells; an out-of-memory answer
// halves the band and the run goes on. Every value is found.
TEST_F(ReplaceTest, HugeUsedRangeIsReadInBoundedBands) {
  WriteCsv("s,t\r\na,b\r\n");
  Book->SetText(1, 1, "a");
  Book->SetText(fake::MaxRows, 16, "a");
  for (int32_t I = 1; I <= 98; ++I) Book->SetText(I * 10000, 1 + I % 16, "a");
  Book->Select(TArea{1, 1, fake::MaxRows, 16});
  fake::TFault OutOfMemory;
  OutOfMemory.Object = "Range";
  OutOfMemory.Member = "Value2";
  OutOfMemory.First = 3;
  OutOfMemory.Times = 1;
  OutOfMemory.Message = "Not enough memory.";
  OutOfMemory.Code = E_OUTOFMEMORY;
  Book->AddFault(OutOfMemory);
  Book->ResetCalls();

  const TReplaceReport Rep = Run();

  EXPECT_EQ(Rep.CellsReplaced, 100);
  EXPECT_EQ(Text(fake::MaxRows, 16), "b");
  int64_t Reads = 0, Largest = 0, AfterFailure = -1;
  bool Failed = false;
  for (const fake::TCall& Call : Book->Calls()) {
    if (Call.Member != "Value2" || Call.Kind != TCallKind::Get) continue;
    EXPECT_LE(Call.Area.CellCount(), 1048576);
    if (Call.Failed()) {
      Failed = true;
      Largest = std::max<int64_t>(Largest, Call.Area.CellCount());
      continue;
    }
    if (Failed && AfterFailure < 0) AfterFailure = Call.Area.CellCount();
    ++Reads;
  }
  EXPECT_TRUE(Failed);
  EXPECT_EQ(AfterFailure * 2, Largest) << "the band after the failure is half as large";
  EXPECT_GE(Reads, 16);
}

// Long texts make the bands smaller: the band keeps near its budget in
// bytes, and every cell is read once.
TEST_F(ReplaceTest, LongTextsMakeSmallerBands) {
  const std::wstring Long(500, L'x');
  for (int32_t R = 1; R <= 3000; ++R)
    for (int32_t C = 1; C <= 2; ++C) Book->SetText(R, C, std::wstring_view(Long));
  const TAutoObject Range = host::WorksheetUsedRange(host::RangeWorksheet(host::ApplicationSelection(Excel).Range));
  Book->ResetCalls();
  TRowBandReader Reader(Range, 3000, 2, 64 * 1024);
  int64_t Cells = 0, Bands = 0;
  while (Reader.Next()) {
    ++Bands;
    for (int64_t R = Reader.FirstRow(); R <= Reader.LastRow(); ++R)
      for (int64_t C = 1; C <= 2; ++C) Cells += SysStringLen(Reader.At(R, C).bstrVal) == 500 ? 1 : 0;
  }
  EXPECT_EQ(Cells, 6000);
  // The first band is sized for empty cells; a row of these texts costs
  // about 2 kB (a BSTR of 1,000 bytes with its length and terminator per
  // cell), so the bands after it have about 30 rows.
  const int64_t FirstRows = 64 * 1024 / (2 * int64_t(sizeof(VARIANT)));
  const int64_t BandRows = 64 * 1024 / (2 * (int64_t(sizeof(VARIANT)) + 1006));
  EXPECT_EQ(Bands, 1 + (3000 - FirstRows + BandRows - 1) / BandRows);
  int Reads = 0;
  for (const fake::TCall& Call : Book->Calls())
    if (Call.Member == "Value2" && ++Reads > 1) EXPECT_LE(Call.Area.Rows, BandRows);
}

// A host of version 12 answers a formula query whose result exceeds 8,192
// areas with the whole range: the range is asked again in halves, every
// formula is kept and every other changed cell written, as a later version
// does.
TEST_F(ReplaceTest, FormulaQueryPastTheAreaLimitOfVersion12) {
  WriteCsv("s,t\r\na,b\r\n");
  Options.MatchMode = mmWhole;
  for (const char* Version : {"12.0", "16.0"}) {
    SCOPED_TRACE(Version);
    Book->ClearAll();
    Book->SetVersion(Version);
    for (int32_t R = 1; R <= 20000; ++R) {
      if (R % 2)
        Book->SetFormula(R, 1, "=\"a\"", TValue::OfText("a"));
      else
        Book->SetText(R, 1, "a");
    }
    Book->Select(TArea{1, 1, 20000, 1});
    const TReplaceReport Rep = Run();
    EXPECT_EQ(Rep.CellsReplaced, 10000);
    EXPECT_EQ(Rep.FormulaCellsKept, 10000);
    EXPECT_EQ(Rep.CellsNotWritten, 0);
    EXPECT_TRUE(Book->Cell(19999, 1).HasFormula());
    EXPECT_EQ(Text(20000, 1), "b");
  }
}

// A chart selected is no range of cells: the run asks for cells, and so does
// the check a command makes before its first window.
TEST_F(ReplaceTest, ChartSelectionAsksForCells) {
  WriteCsv("s,t\r\na,b\r\n");
  Book->SelectChart();
  EXPECT_EQ(RunError(), TLang("re.no_selection"));
  EXPECT_STREQ(SelectionProblem(Excel), "re.no_selection");
  Book->SelectNothing();
  EXPECT_STREQ(SelectionProblem(Excel), "re.empty_selection");
  Book->Select(TArea{1, 1, 2, 2});
  EXPECT_EQ(SelectionProblem(Excel), nullptr);
}

TEST_F(ReplaceTest, SelectionCellCount) {
  Book->Select({TArea{1, 1, 3, 4}, TArea{10, 10, 2, 2}});
  EXPECT_EQ(SelectionCellCount(Excel), 16);
  Book->SelectWholeSheet();
  EXPECT_EQ(SelectionCellCount(Excel), 17179869184LL);
  Book->SelectChart();
  EXPECT_EQ(SelectionCellCount(Excel), -1);
  Book->SelectNothing();
  EXPECT_EQ(SelectionCellCount(Excel), -1);
}

// The changes of a matched run as they are listed: sheet, cell, before,
// after, one line each.
std::vector<std::string> Listed(const TReplaceRun& ARun, const TUndoRecord& ARecord) {
  std::vector<std::string> Lines;
  for (size_t I = 0; I < ARecord.Count(); ++I)
    Lines.push_back(ARun.ChangeText(I, ccSheet) + "!" + ARun.ChangeText(I, ccCell) + " " +
                    ARun.ChangeText(I, ccBefore) + " > " + ARun.ChangeText(I, ccAfter));
  return Lines;
}

// A run in two steps: matching writes nothing and lists the cells in area,
// row, column order (a cell two areas share once, formulas and errors not
// at all); writing then changes exactly those cells, as a run in one step
// does.
TEST_F(ReplaceTest, MatchingListsWhatWritingWrites) {
  WriteCsv("s,t\r\nold,new\r\n42,43\r\nx,=x\r\n");
  Options.MatchMode = mmWhole;
  const auto Fill = [&] {
    Book->SetText(1, 1, "old");
    Book->SetNumber(1, 2, 42);
    Book->SetText(2, 2, "x");
    Book->SetFormula(2, 1, "=\"old\"", TValue::OfText("old"));
    Book->SetError(1, 3, fake::xlErrNA);
    Book->SetText(5, 5, "old");
    Book->SetText(3, 3, "old");
    Book->Select({TArea{5, 5, 1, 1}, TArea{1, 1, 3, 3}, TArea{3, 3, 1, 1}});
  };
  Fill();
  TUndoRecord Record;
  TReplaceRun Run(Excel, &Scheme, Options, Record);
  Book->ResetCalls();
  Run.Match();
  Run.ReleaseHost();
  EXPECT_EQ(Book->CountCalls("Value2", TCallKind::Put), 0u);
  EXPECT_EQ(Text(1, 1), "old");
  EXPECT_EQ(Run.Changes(), 5);
  EXPECT_TRUE(Run.Listed());
  EXPECT_EQ(Listed(Run, Record), (std::vector<std::string>{"Sheet1!E5 old > new", "Sheet1!A1 old > new",
                                                            "Sheet1!B1 42 > 43", "Sheet1!B2 x > =x",
                                                            "Sheet1!C3 old > new"}));
  const TReplaceReport Report = Run.Write(true);
  EXPECT_EQ(Report.CellsReplaced, 5);
  EXPECT_EQ(Report.FormulaCellsKept, 1);
  EXPECT_EQ(Report.ErrorCellsSkipped, 1);
  EXPECT_EQ(Report.CellsNotWritten, 0);
  EXPECT_EQ(Record.WrittenCount(), 5);
  const std::vector<std::string> Written = {Text(5, 5), Text(1, 1), Text(2, 2), Text(3, 3)};
  EXPECT_EQ(Written, (std::vector<std::string>{"new", "new", "=x", "new"}));
  EXPECT_EQ(Book->Cell(1, 2).Value, TValue::OfNumber(43));
  EXPECT_TRUE(Book->Cell(2, 1).HasFormula());

  // The run in one step writes the same.
  Fill();
  EXPECT_EQ(ExecuteReplace(Excel, &Scheme, Options).CellsReplaced, 5);
  EXPECT_EQ((std::vector<std::string>{Text(5, 5), Text(1, 1), Text(2, 2), Text(3, 3)}), Written);
  EXPECT_EQ(Book->Cell(1, 2).Value, TValue::OfNumber(43));
}

// Writing after a pause reads the cells again: one that no longer holds what
// was matched, or that now holds a formula, is left as it is and counted
// with its reason; the record keeps only the cells written.
TEST_F(ReplaceTest, WritingAfterAPauseLeavesCellsChangedMeanwhile) {
  WriteCsv("s,t\r\nold,new\r\n7,8\r\n");
  Options.MatchMode = mmWhole;
  for (int32_t R = 1; R <= 4; ++R) Book->SetText(R, 1, "old");
  Book->SetNumber(5, 1, 7);
  Book->SetNumber(6, 1, 7);
  Book->Select(TArea{1, 1, 6, 1});
  TUndoRecord Record;
  TReplaceRun Run(Excel, &Scheme, Options, Record);
  Run.Match();
  Run.ReleaseHost();
  Book->SetText(2, 1, "mine");
  Book->SetFormula(3, 1, "=\"old\"", TValue::OfText("old"));
  Book->SetText(4, 1, "old");  // written again as it was: still the same
  Book->SetText(6, 1, "7");    // the same digits, now a text
  const TReplaceReport Report = Run.Write(true);
  EXPECT_EQ(Report.CellsReplaced, 3);
  EXPECT_EQ(Report.CellsNotWritten, 3);
  EXPECT_EQ(Report.NotWrittenMessage, TLang("pv.changed"));
  EXPECT_EQ(Text(1, 1), "new");
  EXPECT_EQ(Text(2, 1), "mine");
  EXPECT_TRUE(Book->Cell(3, 1).HasFormula());
  EXPECT_EQ(Text(4, 1), "new");
  EXPECT_EQ(Book->Cell(5, 1).Value, TValue::OfNumber(8));
  EXPECT_EQ(Book->Cell(6, 1).Value, TValue::OfText("7"));
  EXPECT_EQ(Record.WrittenCount(), 3);
  EXPECT_EQ(UndoRecorded(Excel, Record).Restored, 3);
  EXPECT_EQ(Text(1, 1), "old");
}

// Above the record's limit nothing can be listed: the count is still
// known, and writing reads the cells again to write them all.
TEST_F(ReplaceTest, ARunBeyondTheRecordStillWritesEverything) {
  WriteCsv("s,t\r\nold,new\r\n");
  for (int32_t R = 1; R <= 5; ++R) Book->SetText(R, 1, "old");
  Book->SetFormula(6, 1, "=\"old\"", TValue::OfText("old"));
  Book->Select(TArea{1, 1, 6, 1});
  TUndoRecord Record(3);
  TReplaceRun Run(Excel, &Scheme, Options, Record);
  Run.Match();
  EXPECT_EQ(Run.Changes(), 5);
  EXPECT_FALSE(Run.Listed());
  EXPECT_EQ(Record.Count(), 0u);
  const TReplaceReport Report = Run.Write(true);
  EXPECT_EQ(Report.CellsReplaced, 5);
  EXPECT_EQ(Report.CellsMatched, 6);
  EXPECT_EQ(Report.FormulaCellsKept, 1);
  EXPECT_TRUE(Report.UndoTooLarge);
  for (int32_t R = 1; R <= 5; ++R) EXPECT_EQ(Text(R, 1), "new") << R;
}

// The active sheet's used range, whatever is selected; on a chart sheet
// there is nothing to replace in.
TEST_F(ReplaceTest, ActiveSheetScopeTakesTheWholeUsedRange) {
  WriteCsv("s,t\r\nold,new\r\n");
  Options.Scope = rsSheet;
  Book->SetText(1, 1, "old");
  Book->SetText(5, 3, "old");
  Book->SetText(2, 2, "kept");
  Book->Select(TArea{2, 2, 1, 1});
  EXPECT_EQ(ScopeCellCount(Excel, rsSheet), 15);
  const TReplaceReport Report = Run();
  EXPECT_EQ(Report.CellsRead, 15);
  EXPECT_EQ(Report.CellsReplaced, 2);
  EXPECT_EQ(Text(1, 1), "new");
  EXPECT_EQ(Text(5, 3), "new");

  Book->ActivateSheet(Book->AddChartSheet("Chart1"));
  EXPECT_EQ(RunError(), TLang("re.no_selection"));
  EXPECT_EQ(ScopeCellCount(Excel, rsSheet), -1);
}

// Every worksheet of the workbook, hidden ones too, chart sheets skipped, in
// tab order: a protected sheet's refused cells are counted and the run goes
// on; one record holds all sheets, and one undo puts them all back.
TEST_F(ReplaceTest, WorkbookScopeCoversEveryWorksheetInOneRecord) {
  WriteCsv("s,t\r\nold,new\r\n");
  Options.Scope = rsWorkbook;
  Book->RenameSheet(1, "一");
  Book->SetText(1, 1, "old");
  Book->SetText(2, 2, "old");
  Book->AddChartSheet("Chart1");
  const int32_t Hidden = Book->AddWorksheet("Hidden");
  const int32_t Locked = Book->AddWorksheet("Locked");
  Book->EditSheet(Hidden);
  Book->SetText(1, 2, "old");
  Book->SetText(1, 1, "kept");
  Book->EditSheet(Locked);
  Book->SetText(1, 1, "old");
  Book->SetText(2, 1, "old");
  Book->SetLocked(TArea{1, 1, 1, 1}, false);
  Book->Protect(true);
  Book->EditSheet(0);
  Book->SetSheetVisible(Hidden, fake::xlSheetHidden);
  Book->Select(TArea{1, 1, 1, 1});
  EXPECT_EQ(ScopeCellCount(Excel, rsWorkbook), 4 + 2 + 2);

  TUndoRecord Record;
  TReplaceRun Run(Excel, &Scheme, Options, Record);
  Run.Match();
  EXPECT_EQ(Listed(Run, Record), (std::vector<std::string>{"一!A1 old > new", "一!B2 old > new", "Hidden!B1 old > new",
                                                            "Locked!A1 old > new", "Locked!A2 old > new"}));
  const TReplaceReport Report = Run.Write(false);
  EXPECT_EQ(Report.Sheets, 3);
  EXPECT_EQ(Report.CellsReplaced, 4);
  EXPECT_EQ(Report.CellsNotWritten, 1);
  const auto TextOn = [&](int32_t ASheet, int32_t ARow, int32_t ACol) {
    Book->EditSheet(ASheet);
    const std::string T = Text(ARow, ACol);
    Book->EditSheet(0);
    return T;
  };
  EXPECT_EQ(TextOn(1, 2, 2), "new");
  EXPECT_EQ(TextOn(Hidden, 1, 2), "new");
  EXPECT_EQ(TextOn(Locked, 1, 1), "new");
  EXPECT_EQ(TextOn(Locked, 2, 1), "old");

  const TUndoOutcome Undone = UndoRecorded(Excel, Record);
  EXPECT_EQ(Undone.Restored, 4);
  EXPECT_EQ(Undone.NotRestored, 0);
  EXPECT_EQ(TextOn(1, 1, 1), "old");
  EXPECT_EQ(TextOn(1, 2, 2), "old");
  EXPECT_EQ(TextOn(Hidden, 1, 2), "old");
  EXPECT_EQ(TextOn(Locked, 1, 1), "old");

  // A sheet deleted since is skipped; the others are put back.
  TReplaceRun Again(Excel, &Scheme, Options, Record);
  Again.Match();
  Again.Write(false);
  Book->DeleteSheet(Hidden);
  const TUndoOutcome AfterDelete = UndoRecorded(Excel, Record);
  EXPECT_FALSE(AfterDelete.NothingToUndo);
  EXPECT_EQ(AfterDelete.Restored, 3);
  EXPECT_EQ(TextOn(1, 1, 1), "old");
}

// Dates and times ---------------------------------------------------------

TEST(DateFormat, TellsFormatsThatMayShowADateOrATime) {
  const struct {
    const wchar_t* Format;
    bool Date;
  } Cases[] = {
      {L"yyyy-mm-dd", true},
      {L"m/d/yyyy", true},
      {L"h:mm", true},
      {L"[h]:mm:ss", true},  // elapsed time
      {L"[mm]:ss", true},
      {L"[$-409]mmm d", true},                      // a locale before the codes
      {L"[Red]yyyy-mm-dd;[Blue]0", true},           // a colour, a date in one section
      {L"d\"x\"", true},                            // the code outside the quotes
      {L"0.00", false},
      {L"#,##0", false},
      {L"General", false},
      {L"@", false},
      {L"\"d\"0", false},                           // quoted text
      {L"0\\d", false},                             // an escaped character
      {L"[Red]#,##0;[Blue]-#,##0", false},          // colours
      {L"[$-409]0.00", false},                      // a locale alone
      {L"[>=100]0;0.0", false},                     // a condition
      {L"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", false},
      {L"0_m", false},                              // the width of an m
      {L"0*s", false},                              // an s repeated
      {L"0.00E+00", false},
      {L"\"unclosed d", false},
      {L"", false},
  };
  for (const auto& C : Cases) EXPECT_EQ(FormatMayShowDate(C.Format), C.Date) << WideToUtf8(C.Format);
}

// A date or a time is its serial number to Value2: a pair that matches the
// serial's text must not turn what the user sees as a date into text. The
// same number in a cell that shows a number is matched as ever.
TEST_F(ReplaceTest, DatesAndTimesAreNeverMatched) {
  const struct {
    TMatchMode Mode;
    const char* Csv;
    const char* Number;  // A4 and A5 become
    const char* Half;
  } Modes[] = {
      {mmWhole, "s,t\r\n45292,X\r\n0.5,half\r\n45292.5,Y\r\n", "X", "half"},
      {mmPartial, "s,t\r\n452,X\r\n0.5,half\r\n", "X92", "half"},
  };
  for (const auto& M : Modes) {
    WriteCsv(M.Csv);
    Options.MatchMode = M.Mode;
    Book->SetNumber(1, 1, 45292);
    Book->SetNumberFormat(TArea{1, 1, 1, 1}, "yyyy-mm-dd");
    Book->SetNumber(2, 1, 0.5);
    Book->SetNumberFormat(TArea{2, 1, 1, 1}, "h:mm");
    Book->SetNumber(3, 1, 45292.5);
    Book->SetNumberFormat(TArea{3, 1, 1, 1}, "m/d/yyyy h:mm");
    Book->SetNumber(4, 1, 45292);
    Book->SetNumber(5, 1, 0.5);
    Book->Select(TArea{1, 1, 5, 1});

    const TReplaceReport Rep = Run();

    EXPECT_EQ(Rep.CellsMatched, 2) << M.Csv;
    EXPECT_EQ(Rep.CellsReplaced, 2);
    EXPECT_EQ(Book->Cell(1, 1).Value, TValue::OfNumber(45292));
    EXPECT_EQ(Book->Cell(2, 1).Value, TValue::OfNumber(0.5));
    EXPECT_EQ(Book->Cell(3, 1).Value, TValue::OfNumber(45292.5));
    EXPECT_EQ(Text(4, 1), M.Number);
    EXPECT_EQ(Text(5, 1), M.Half);
  }
}

// Value is read only where a date may be: not at all in an area of one
// format that shows none, and of a band of several formats only the
// columns from the first to the last that may.
TEST_F(ReplaceTest, DatesAreLookedForOnlyWhereTheFormatMayShowThem) {
  WriteCsv("s,t\r\n45292,X\r\n");
  Options.MatchMode = mmWhole;
  for (int32_t R = 1; R <= 10; ++R)
    for (int32_t C = 1; C <= 4; ++C) Book->SetNumber(R, C, 45292);
  Book->SetNumberFormat(TArea{1, 1, 10, 4}, "0");
  Book->Select(TArea{1, 1, 10, 4});
  Book->ResetCalls();
  EXPECT_EQ(Run().CellsReplaced, 40);
  EXPECT_EQ(Book->CountCalls("Value", TCallKind::Get), 0u);

  for (int32_t R = 1; R <= 10; ++R)
    for (int32_t C = 1; C <= 4; ++C) Book->SetNumber(R, C, 45292);
  Book->SetNumberFormat(TArea{1, 1, 10, 4}, "General");
  Book->SetNumberFormat(TArea{3, 2, 2, 1}, "d-mmm");
  Book->SetNumberFormat(TArea{7, 3, 1, 1}, "[$-409]h:mm AM/PM");
  Book->ResetCalls();
  EXPECT_EQ(Run().CellsReplaced, 40 - 3);
  EXPECT_EQ(Book->Cell(3, 2).Value, TValue::OfNumber(45292));
  EXPECT_EQ(Book->Cell(7, 3).Value, TValue::OfNumber(45292));
  ASSERT_EQ(Book->CountCalls("Value", TCallKind::Get), 1u);
  for (const fake::TCall& Call : Book->Calls()) {
    if (Call.Member == "Value") {
      EXPECT_EQ(Call.Area, (TArea{1, 2, 10, 2}));
    }
  }
}

// Spills ------------------------------------------------------------------

// The results a formula spills are values to Value2 and to the formula
// query, but a put into them blocks the formula: they are kept as formula
// cells are, and counted with them. A host before dynamic arrays has no
// spills: it runs as before.
TEST_F(ReplaceTest, SpilledResultsAreKeptAsFormulas) {
  WriteCsv("s,t\r\na,A\r\nb,B\r\nc,C\r\n");
  Options.MatchMode = mmWhole;
  const auto Fill = [&] {
    for (int32_t R = 1; R <= 3; ++R) Book->SetText(R, 1, std::string(1, char('a' + R - 1)));
    Book->SetSpill(1, 2, "=SORT(A1:A3)", {{TValue::OfText("a")}, {TValue::OfText("b")}, {TValue::OfText("c")}});
    for (int32_t R = 1; R <= 100; ++R) Book->SetText(R, 4, "b");
    Book->Select({TArea{1, 1, 3, 2}, TArea{1, 4, 100, 1}});
  };
  Fill();
  Book->ResetCalls();
  TReplaceReport Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 3 + 100);
  EXPECT_EQ(Rep.FormulaCellsKept, 3);
  EXPECT_EQ(Text(1, 1), "A");
  EXPECT_EQ(Book->Cell(1, 2).FormulaU(), "=SORT(A1:A3)");
  EXPECT_EQ(Text(1, 2), "a");
  EXPECT_EQ(Text(2, 2), "b");
  EXPECT_EQ(Text(3, 2), "c");
  EXPECT_EQ(Book->CountCallsOn(TArea{1, 4, 100, 1}, "HasSpill", TCallKind::Get), 1u)
      << "one call settles an area without a spill";
  EXPECT_LE(Book->CountCalls("HasSpill", TCallKind::Get), 6u);

  Book->SetDynamicArrays(false);
  Fill();
  Rep = Run();
  EXPECT_EQ(Rep.CellsReplaced, 5 + 100);
  EXPECT_EQ(Rep.FormulaCellsKept, 1);
  EXPECT_EQ(Rep.CellsNotWritten, 0);
  EXPECT_EQ(Text(2, 2), "B");
}

// Writing after the preview checks spills and dates again: a cell that has
// since become part of a spill, or a date, is left as it is and counted.
// The cells are read again in bands of rows, never the whole area at once.
TEST_F(ReplaceTest, WritingAfterAPauseKeepsCellsNowSpilledOrDates) {
  WriteCsv("s,t\r\nold,new\r\n7,8\r\n");
  Options.MatchMode = mmWhole;
  Book->SetText(1, 2, "old");
  Book->SetText(2, 2, "old");
  Book->SetNumber(3, 1, 7);
  Book->SetNumber(4, 1, 7);
  Book->SetText(fake::MaxRows, 2, "old");
  Book->Select(TArea{1, 1, fake::MaxRows, 2});
  TUndoRecord Record;
  TReplaceRun Run(Excel, &Scheme, Options, Record);
  Run.Match();
  Run.ReleaseHost();
  EXPECT_EQ(Run.Changes(), 5);
  // A formula in A2 now spills over B2 (with the same text); A3 shows a date.
  Book->SetSpill(2, 1, "=B1:C1", {{TValue::OfText("old"), TValue::OfText("old")}});
  Book->SetNumberFormat(TArea{3, 1, 1, 1}, "mm/dd");
  Book->ResetCalls();
  const TReplaceReport Report = Run.Write(true);
  EXPECT_EQ(Report.CellsReplaced, 3);
  EXPECT_EQ(Report.CellsNotWritten, 2);
  EXPECT_EQ(Report.NotWrittenMessage, TLang("pv.changed"));
  EXPECT_EQ(Text(1, 2), "new");
  EXPECT_EQ(Text(2, 2), "old");
  EXPECT_EQ(Book->Cell(3, 1).Value, TValue::OfNumber(7));
  EXPECT_EQ(Book->Cell(4, 1).Value, TValue::OfNumber(8));
  EXPECT_EQ(Text(fake::MaxRows, 2), "new");
  int Reads = 0;
  for (const fake::TCall& Call : Book->Calls())
    if ((Call.Member == "Value2" || Call.Member == "Value") && Call.Kind == TCallKind::Get && Call.Area.CellCount() > 1) {
      EXPECT_LE(Call.Area.CellCount(), 1048576);
      ++Reads;
    }
  EXPECT_GE(Reads, 2);
}

struct TMatchCase {
  std::vector<std::pair<std::string, std::string>> Pairs;
  TMatchMode Mode;
  bool CaseSensitive;
  std::string Cell;
  bool Matched;
  std::string NewText;
};

TEST(MatchCell, FirstMatchingPairWinsAndOnlyItIsApplied) {
  const std::vector<TMatchCase> Cases = {
      {{{"ab", "X"}, {"abc", "Y"}}, mmWhole, true, "abc", true, "Y"},
      {{{"ab", "X"}, {"abc", "Y"}}, mmPartial, true, "abc", true, "Xc"},
      {{{"aa", "b"}}, mmPartial, true, "aaa", true, "ba"},
      {{{"a", "aa"}}, mmPartial, true, "aXa", true, "aaXaa"},
      {{{"b", "X"}}, mmPartial, false, "aBc", true, "aXc"},
      {{{"b", "X"}, {"a", "Y"}}, mmPartial, true, "ab", true, "aX"},
      {{{"", "never"}, {"x", ""}}, mmPartial, true, "xyx", true, "y"},
      {{{"x", ""}}, mmWhole, true, "x", true, ""},
      {{{"ÄÖ", "ae"}}, mmPartial, false, "xäöx", true, "xaex"},
      {{{"ABC", "d"}}, mmWhole, true, "abc", false, ""},
      {{{"ABC", "d"}}, mmWhole, false, "abc", true, "d"},
      {{{"北京", "Beijing"}}, mmPartial, true, "北京市", true, "Beijing市"},
  };
  for (const TMatchCase& C : Cases) {
    TMapping Mapping;
    for (const auto& [S, T] : C.Pairs) {
      Mapping.Srcs.push_back(S);
      Mapping.Tgts.push_back(T);
    }
    std::string NewText;
    EXPECT_EQ(MatchCell(Mapping.Srcs, Mapping.Tgts, C.Cell, C.Mode, C.CaseSensitive, NewText), C.Matched) << C.Cell;
    EXPECT_EQ(NewText, C.NewText) << C.Cell;
    // The matcher a run uses gives the same answers.
    const auto Matcher = MakeCellMatcher(Mapping, C.Mode, C.CaseSensitive);
    std::string FromMatcher;
    EXPECT_EQ(Matcher->Match(C.Cell, FromMatcher), C.Matched) << C.Cell;
    if (C.Matched) {
      EXPECT_EQ(FromMatcher, C.NewText) << C.Cell;
    }
  }
}

TEST(TextFunctions, ReplaceWalksLeftToRightWithoutRescanning) {
  std::string S = "aaa";
  EXPECT_EQ(UTF8ReplaceAllCase(S, "aa", "b"), 1);
  EXPECT_EQ(S, "ba");
  S = "abc";
  EXPECT_EQ(UTF8ReplaceAllCase(S, "", "x"), 0);
  EXPECT_EQ(S, "abc");
  S = "AbcABC";
  EXPECT_EQ(UTF8ReplaceAllNoCase(S, "abc", "xYz"), 2);
  EXPECT_EQ(S, "xYzxYz");
  EXPECT_TRUE(UTF8Contains("Straße", "STRA"));
  EXPECT_TRUE(UTF8Contains("abc", ""));
  EXPECT_TRUE(UTF8Equals("ÀB", "àb", true));
  EXPECT_FALSE(UTF8Equals("ÀB", "àb", false));
  EXPECT_EQ(Trim(std::string("\t a b \r\n", 8)), "a b");
  EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break spaces stay
}

VARIANT Var(VARTYPE AType) {
  VARIANT V;
  VariantInit(&V);
  V.vt = AType;
  return V;
}

TEST(ValueText, CellValuesBecomeLocaleIndependentText) {
  struct TCase {
    VARIANT Value;
    const char* Text;
  };
  auto Double = [](double D) {
    VARIANT V = Var(VT_R8);
    V.dblVal = D;
    return V;
  };
  VARIANT True = Var(VT_BOOL);
  True.boolVal = VARIANT_TRUE;
  VARIANT False = Var(VT_BOOL);
  False.boolVal = VARIANT_FALSE;
  VARIANT Int = Var(VT_I4);
  Int.lVal = -17;
  VARIANT Big = Var(VT_UI8);
  Big.ullVal = 18446744073709551615ULL;
  VARIANT Money = Var(VT_CY);
  Money.cyVal.int64 = 12345;  // 1.2345
  const TCase Cases[] = {
      {Var(VT_EMPTY), ""},        {Var(VT_NULL), ""},      {Double(42), "42"},
      {Double(1.5), "1.5"},       {Double(-0.25), "-0.25"}, {Double(0.1 + 0.2), "0.3"},
      {Double(1.0 / 3), "0.333333333333333"},             {Double(123456789012345), "123456789012345"},
      {True, "True"},             {False, "False"},        {Int, "-17"},
      {Big, "18446744073709551615"}, {Money, "1.2345"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(VariantToMatchText(C.Value), C.Text);

  VARIANT Error = Var(VT_ERROR);
  Error.scode = fake::ErrorScode(fake::xlErrDiv0);
  EXPECT_THROW(VariantToMatchText(Error), Exception);
}

}  // namespace
}  // namespace mvn
