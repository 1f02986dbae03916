// A scheme made from the cells the user selected: the CSV text taken from
// the stand-in's sheet, the file's name, and the whole command through the
// test build of the DLL, answered as a user would answer its windows.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/uComPtr.h"
#include "base/uText.h"
#include "base/uUnicode.h"
#include "engine/uExcelHost.h"
#include "engine/uReplace.h"
#include "engine/uSelectionCsv.h"
#include "fakeexcel/FakeExcel.h"
#include "host/uComTypes.h"
#include "i18n/uTranslator.h"
#include "store/uAppGlobal.h"
#include "store/uScheme.h"
#include "store/uUtils.h"
#include "store/uWinFile.h"
#include "support/AddInHarness.h"
#include "support/DialogDriver.h"
#include "support/FormProbe.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using fake::TArea;
using fake::TValue;
using test::AnswerMessage;
using test::FakeExcel;
using test::NoWindow;
using test::ReadWholeFile;
using test::TAddInCopy;
using test::TDialogDriver;

constexpr char Mark[] = "\xEF\xBB\xBF";
constexpr DISPID DispFromSelection = 1006;

// ---------------------------------------------------------------------------
// The text taken from the sheet

struct TSheet {
  std::shared_ptr<fake::TWorkbook> Book = std::make_shared<fake::TWorkbook>();
  TComPtr<IDispatch> App = FakeExcel(Book);
  TSelectionCsv Csv(size_t AMaxBytes = kMaxReadFileBytes) const {
    return SelectionToCsv(TAutoObject::Share(App.Get()), AMaxBytes);
  }
};

TEST(SelectionCsv, FieldsAsTheReplaceReadsThem) {
  VARIANT V;
  VariantInit(&V);
  EXPECT_EQ(CellFieldText(V), "");
  V.vt = VT_R8;
  const struct {
    double Number;
    const char* Text;
  } Numbers[] = {{42, "42"}, {1.5, "1.5"}, {-0.25, "-0.25"}, {1e20, "1e+20"}, {0.1 + 0.2, "0.3"}};
  for (const auto& N : Numbers) {
    V.dblVal = N.Number;
    EXPECT_EQ(CellFieldText(V), N.Text);
  }
  V.vt = VT_BOOL;
  V.boolVal = VARIANT_TRUE;
  EXPECT_EQ(CellFieldText(V), "True");
  V.vt = VT_ERROR;
  V.scode = fake::ErrorScode(fake::xlErrNA);
  EXPECT_EQ(CellFieldText(V), "");
  V.vt = VT_DATE;
  const struct {
    DATE Date;
    const char* Text;
  } Dates[] = {
      {45000, "2023-03-15"},
      {45000.5, "2023-03-15 12:00:00"},
      {45000.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0, "2023-03-15 13:05:09"},
      {2, "1900-01-01"},
      {0.75, "18:00:00"},  // a time of day alone
  };
  for (const auto& D : Dates) {
    V.date = D.Date;
    EXPECT_EQ(CellFieldText(V), D.Text);
  }
}

// A date is read through Value and written as a date; every other value
// comes from Value2, so currency keeps every digit (Value cuts it to four
// decimals) and a number that shows as a number stays one. A sheet of one
// format that shows no date is not read through Value at all.
TEST(SelectionCsv, DatesFromValueEverythingElseFromValue2) {
  TSheet S;
  S.Book->SetText(1, 1, "Code");
  S.Book->SetText(1, 2, "When");
  const struct {
    double Number;
    const char* Format;
  } Cells[] = {
      {45292, "yyyy-mm-dd"}, {45292.75, "m/d/yyyy h:mm"}, {0.25, "h:mm"}, {1.23456789, "$#,##0.00"}, {45292, "General"},
  };
  int32_t Row = 2;
  for (const auto& C : Cells) {
    S.Book->SetText(Row, 1, std::string(1, char('a' + Row - 2)));
    S.Book->SetNumber(Row, 2, C.Number);
    S.Book->SetNumberFormat(TArea{Row, 2, 1, 1}, C.Format);
    ++Row;
  }
  S.Book->Select(TArea{1, 1, 6, 2});
  TSelectionCsv Csv = S.Csv();
  ASSERT_EQ(Csv.Status, scMade);
  EXPECT_EQ(Csv.Text, std::string(Mark) +
                          "Code,When\r\na,2024-01-01\r\nb,2024-01-01 18:00:00\r\nc,06:00:00\r\nd,1.23456789\r\n"
                          "e,45292\r\n");

  S.Book->SetNumberFormat(TArea{1, 1, 6, 2}, "General");
  S.Book->ResetCalls();
  Csv = S.Csv();
  EXPECT_NE(Csv.Text.find("a,45292\r\n"), std::string::npos);
  EXPECT_EQ(S.Book->CountCalls("Value", fake::TCallKind::Get), 0u);
}

// What is not a rectangle of at least two columns gives no text.
TEST(SelectionCsv, RefusedSelections) {
  TSheet S;
  S.Book->SetText(1, 1, "a");
  S.Book->Select(TArea{1, 1, 5, 1});
  EXPECT_EQ(S.Csv().Status, scTooFewColumns);
  S.Book->Select({TArea{1, 1, 5, 1}, TArea{1, 2, 5, 3}});
  EXPECT_EQ(S.Csv().Status, scTooFewColumns) << "only the first area counts";
  S.Book->SelectChart();
  EXPECT_EQ(S.Csv().Status, scNotCells);
  S.Book->SelectNothing();
  EXPECT_EQ(S.Csv().Status, scNothingSelected);
}

// Whole columns are read only as far as the sheet is used, and only the
// first area; columns right of the used ones are left out, but the first
// two always stay, so that the scheme's source and target are the area's.
TEST(SelectionCsv, ClippedToTheUsedRange) {
  TSheet S;
  S.Book->SetText(2, 1, "Code");
  S.Book->SetText(2, 2, "New");
  S.Book->SetText(3, 1, "a");
  S.Book->SetText(3, 2, "b");
  S.Book->SetText(4, 1, "c");
  struct TCase {
    std::vector<TArea> Areas;
    std::string Text;
  };
  const TCase Cases[] = {
      {{TArea{1, 1, fake::MaxRows, 2}}, "Code,New\r\na,b\r\nc,\r\n"},
      {{TArea{1, 1, fake::MaxRows, 5}, TArea{9, 9, 1, 1}}, "Code,New\r\na,b\r\nc,\r\n"},
      {{TArea{3, 1, 1, 2}}, "a,b\r\n"},
      {{TArea{1, 2, 10, 3}}, "New,\r\nb,\r\n,\r\n"},
      // Nothing of it used: the header alone.
      {{TArea{10, 5, 3, 3}}, TLang("fs.col_source") + "," + TLang("fs.col_target") + "\r\n"},
  };
  for (const TCase& C : Cases) {
    S.Book->Select(C.Areas);
    const TSelectionCsv Csv = S.Csv();
    ASSERT_EQ(Csv.Status, scMade);
    EXPECT_EQ(Csv.Text, Mark + C.Text);
    EXPECT_EQ(Csv.SheetName, "Sheet1");
  }
}

// A tall area is read in bands, each cell once, and the rows come out in
// order; the text may reach the limit but not pass it.
TEST(SelectionCsv, ReadInBandsUpToTheLimit) {
  TSheet S;
  constexpr int32_t Rows = 100000;
  for (int32_t R = 1; R <= Rows; ++R) {
    S.Book->SetNumber(R, 1, R);
    S.Book->SetNumber(R, 2, R + 0.5);
  }
  S.Book->Select(TArea{1, 1, Rows, 2});
  const TSelectionCsv Csv = S.Csv();
  ASSERT_EQ(Csv.Status, scMade);
  EXPECT_TRUE(Csv.HeaderWritten);
  EXPECT_EQ(Csv.Rows, Rows);
  const fake::TTraffic& Traffic = S.Book->Traffic();
  EXPECT_GT(Traffic.ValueReads, 2);
  EXPECT_EQ(Traffic.CellsRead, int64_t(Rows) * 2);
  const std::string Start =
      std::string(Mark) + TLang("fs.col_source") + "," + TLang("fs.col_target") + "\r\n1,1.5\r\n2,2.5\r\n";
  const std::string End = "\r\n99999,99999.5\r\n100000,100000.5\r\n";
  EXPECT_EQ(Csv.Text.substr(0, Start.size()), Start);
  EXPECT_EQ(Csv.Text.substr(Csv.Text.size() - End.size()), End);

  EXPECT_EQ(S.Csv(Csv.Text.size()).Text, Csv.Text);
  EXPECT_EQ(S.Csv(Csv.Text.size() - 1).Status, scTooLarge);
  const TSelectionCsv Small = S.Csv(1000);
  EXPECT_EQ(Small.Status, scTooLarge);
  EXPECT_TRUE(Small.Text.empty());
}

// ---------------------------------------------------------------------------
// The file's name

TEST(SelectionCsvFile, NamesWindowsTakes) {
  const struct {
    const char* Sheet;
    const char* Stem;
  } Cases[] = {
      {"Sheet1", "Sheet1"},
      {"销售 2024", "销售 2024"},
      {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
      {"tab\there", "tab_here"},
      {"CON", "CON_"},
      {"con", "con_"},
      {"Com1", "Com1_"},
      {"LPT9", "LPT9_"},
      {"nul.old", "nul_.old"},
      {"COM10", "COM10"},
      {"Console", "Console"},
      {"AUXILIARY", "AUXILIARY"},
      {"", "_"},
  };
  for (const auto& C : Cases) EXPECT_EQ(SheetFileStem(C.Sheet), C.Stem) << C.Sheet;
}

TEST(SelectionCsvFile, NeverWritesOverAFile) {
  test::TTempDir Dir("mvn 选区 csv");
  test::WriteWholeFile(Dir.File("Sheet1 (2).csv"), "keep");
  const TNewCsvFile First = SaveAsNumberedCsv(Dir.Path(), "Sheet1", "one");
  const TNewCsvFile Second = SaveAsNumberedCsv(Dir.Path(), "Sheet1", "two");
  const TNewCsvFile Other = SaveAsNumberedCsv(Dir.Path(), "sheet1", "three");
  EXPECT_TRUE(First.Made && Second.Made && Other.Made);
  EXPECT_EQ(First.Name, "Sheet1.csv");
  EXPECT_EQ(First.Number, 1);
  EXPECT_EQ(Second.Name, "Sheet1 (3).csv");
  EXPECT_EQ(Second.Number, 3);
  EXPECT_EQ(Other.Name, "sheet1 (4).csv") << "names are the same in any case";
  EXPECT_EQ(ReadWholeFile(Dir.File("Sheet1 (2).csv")), "keep");
  EXPECT_EQ(ReadWholeFile(Dir.File("Sheet1 (3).csv")), "two");

  const TNewCsvFile Nowhere = SaveAsNumberedCsv(Dir.Path() + "missing\\", "Sheet1", "x");
  EXPECT_FALSE(Nowhere.Made);
}

// ---------------------------------------------------------------------------
// The command, through the DLL

// The add-in connected to a stand-in Excel of the Ribbon's time.
struct TConnected {
  TConnected() : AddIn(MVN_ADDIN_SEAM_DLL) {
    AddIn.Load();
    Book->OpenWindow();
    Excel = FakeExcel(Book);
    Ext = AddIn.CreateAddIn();
    TDialogDriver Driver(&NoWindow);
    EXPECT_EQ(Ext->OnConnection(Excel.Get(), 1, nullptr, nullptr), S_OK);
    EXPECT_EQ(Ext->QueryInterface(IID_IRibbonExtensibility, reinterpret_cast<void**>(Ribbon.Put())), S_OK);
    EXPECT_EQ(Driver.Finish(), "");
  }
  ~TConnected() {
    Ribbon.Reset();
    Ext->OnDisconnection(1, nullptr);
  }
  // New Scheme from Selection on the Ribbon, AScript answering its windows.
  void Click(const std::function<void(TDialogDriver&)>& AScript) {
    TDialogDriver Driver([&](TDialogDriver& D) { AScript(D); });
    DISPPARAMS None{};
    EXPECT_EQ(Ribbon->Invoke(DispFromSelection, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &None, nullptr,
                             nullptr, nullptr),
              S_OK);
    EXPECT_EQ(Driver.Finish(), "");
  }
  std::string DataDir() const { return AddIn.Dir() + "Data\\"; }
  std::vector<std::string> DataFiles() const {
    std::vector<std::string> Names;
    ListFilesU(DataDir(), ".csv", Names);
    std::sort(Names.begin(), Names.end());
    return Names;
  }
  // The schemes the add-in saved.
  std::vector<TScheme> Saved() const {
    TSchemeList List(AddIn.Dir() + "schemes.ini");
    List.Load();
    std::vector<TScheme> Schemes;
    for (int I = 0; I < List.Count(); ++I) Schemes.push_back(List.Items(I));
    return Schemes;
  }

  TAddInCopy AddIn;
  std::shared_ptr<fake::TWorkbook> Book = std::make_shared<fake::TWorkbook>();
  TComPtr<IDispatch> Excel;
  TComPtr<IDTExtensibility2> Ext;
  TComPtr<IRibbonExtensibility> Ribbon;
};

// What the editor showed when it opened, and the file as it was then.
struct TEditorSeen {
  bool Opened = false;
  std::string Name;
  std::vector<std::string> CsvFiles;
  int CsvSelected = -1, Source = -1, Target = -1;
  std::string FileBytes;
};

// Waits for the editor, notes what it shows and the file it was opened on,
// then clicks AButton (OK or Cancel).
std::function<void(TDialogDriver&)> AnswerEditor(TEditorSeen& ASeen, const std::string& ADataDir,
                                                 const std::string& AButton) {
  return [&ASeen, ADataDir, AButton](TDialogDriver& D) {
    HWND W = D.WaitFor(TLang("se.title"));
    if (!W) return;
    ASeen.Opened = true;
    const auto Edits = test::ControlsOf(D, W, "Edit");
    const auto Combos = test::ControlsOf(D, W, "ComboBox");
    if (Edits.size() < 1 || Combos.size() != 3) {
      D.Fail("the editor's fields were not found");
      D.Close(W);
      return;
    }
    wchar_t Name[256] = {};
    GetWindowTextW(Edits[0], Name, 256);
    ASeen.Name = WideToUtf8(Name);
    ASeen.CsvFiles = test::ComboEntries(Combos[0]);
    ASeen.CsvSelected = test::ComboSelected(Combos[0]);
    ASeen.Source = test::ComboSelected(Combos[1]);
    ASeen.Target = test::ComboSelected(Combos[2]);
    if (ASeen.CsvSelected >= 0 && size_t(ASeen.CsvSelected) < ASeen.CsvFiles.size())
      ASeen.FileBytes = ReadWholeFile(ADataDir + ASeen.CsvFiles[size_t(ASeen.CsvSelected)]);
    D.Click(W, AButton);
    D.WaitGone(W);
  };
}

void FillCodes(fake::TWorkbook& ABook) {
  ABook.SetText(1, 1, "Code");
  ABook.SetText(1, 2, "New");
  ABook.SetNumber(2, 1, 42);
  ABook.SetText(2, 2, "0042");
  ABook.SetText(3, 1, "北京");
  ABook.SetText(3, 2, "Beijing");
  ABook.SetText(4, 1, "a,b");
  ABook.SetText(4, 2, "say \"hi\"");
  ABook.SetError(5, 1, fake::xlErrNA);
  ABook.SetText(6, 1, "1.5");
  ABook.SetNumber(6, 2, 3);
  ABook.SetNumber(7, 1, 7);
  ABook.SetText(7, 2, "seven");
  ABook.Select(TArea{1, 1, 7, 2});
}

// The file byte for byte, the editor preset on it, the scheme saved, and
// that scheme run on the same sheet's source column.
TEST(FromSelection, SaveMakesASchemeThatReplacesTheSourceColumn) {
  TConnected C;
  FillCodes(*C.Book);
  TEditorSeen Seen;
  C.Click(AnswerEditor(Seen, C.DataDir(), TLang("common.ok")));
  ASSERT_TRUE(Seen.Opened);
  EXPECT_EQ(Seen.FileBytes, std::string(Mark) +
                                "Code,New\r\n42,0042\r\n北京,Beijing\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n,\r\n1.5,3\r\n"
                                "7,seven\r\n");
  EXPECT_EQ(Seen.Name, "Sheet1");
  ASSERT_GE(Seen.CsvSelected, 0);
  EXPECT_EQ(Seen.CsvFiles[size_t(Seen.CsvSelected)], "Sheet1.csv");
  EXPECT_EQ(Seen.Source, 0);
  EXPECT_EQ(Seen.Target, 1);

  const std::vector<TScheme> Saved = C.Saved();
  const auto Made = std::find_if(Saved.begin(), Saved.end(), [](const TScheme& S) { return S.Name == "Sheet1"; });
  ASSERT_NE(Made, Saved.end());
  EXPECT_EQ(Made->CsvFile, "Sheet1.csv");
  EXPECT_TRUE(Made->HasHeader);
  EXPECT_EQ(Made->SourceColumn, 1);
  EXPECT_EQ(Made->TargetColumn, 2);
  EXPECT_TRUE(test::FileExists(C.DataDir() + "Sheet1.csv"));

  // Run here, with the data folder the add-in wrote into.
  SetCustomDataDir(C.DataDir());
  C.Book->Select(TArea{1, 1, 7, 1});
  TReplaceOptions Options;
  Options.MatchMode = mmWhole;
  const TReplaceReport Report = ExecuteReplace(TAutoObject::Share(C.Excel.Get()), &*Made, Options, nullptr);
  SetCustomDataDir("");
  EXPECT_EQ(Report.CellsReplaced, 5);
  EXPECT_EQ(C.Book->Cell(1, 1).Value, TValue::OfText("Code"));
  EXPECT_EQ(C.Book->Cell(2, 1).Value, TValue::OfText("0042"));
  EXPECT_EQ(C.Book->Cell(3, 1).Value, TValue::OfText("Beijing"));
  EXPECT_EQ(C.Book->Cell(4, 1).Value, TValue::OfText("say \"hi\""));
  EXPECT_EQ(C.Book->Cell(5, 1).Value, TValue::OfError(fake::xlErrNA));
  EXPECT_EQ(C.Book->Cell(6, 1).Value, TValue::OfText("3"));
  EXPECT_EQ(C.Book->Cell(7, 1).Value, TValue::OfText("seven"));
}

// A first row of numbers is data: the generic header is written above it.
// Cancel takes the file away again and saves no scheme.
TEST(FromSelection, CancelLeavesNothingBehind) {
  TConnected C;
  C.Book->SetNumber(1, 1, 1);
  C.Book->SetNumber(1, 2, 2);
  C.Book->SetNumber(2, 1, 3);
  C.Book->SetNumber(2, 2, 4);
  C.Book->SetNumber(2, 3, 5);
  C.Book->Select(TArea{1, 1, 2, 3});
  const std::vector<std::string> FilesBefore = C.DataFiles();
  const size_t SchemesBefore = C.Saved().size();
  TEditorSeen Seen;
  C.Click(AnswerEditor(Seen, C.DataDir(), TLang("common.cancel")));
  ASSERT_TRUE(Seen.Opened);
  EXPECT_EQ(Seen.FileBytes, std::string(Mark) + TLang("fs.col_source") + "," + TLang("fs.col_target") + "," +
                                FormatInt(TLang("csv.col_header"), 3) + "\r\n1,2,\r\n3,4,5\r\n");
  EXPECT_EQ(C.DataFiles(), FilesBefore);
  EXPECT_EQ(C.Saved().size(), SchemesBefore);
}

// A second scheme from the same sheet gets the next file and, since the
// first took the sheet's name, the file's number in its own.
TEST(FromSelection, SecondRunOnTheSameSheet) {
  TConnected C;
  FillCodes(*C.Book);
  TEditorSeen First, Second;
  C.Click(AnswerEditor(First, C.DataDir(), TLang("common.ok")));
  C.Click(AnswerEditor(Second, C.DataDir(), TLang("common.ok")));
  ASSERT_TRUE(First.Opened && Second.Opened);
  EXPECT_EQ(First.CsvFiles[size_t(First.CsvSelected)], "Sheet1.csv");
  ASSERT_GE(Second.CsvSelected, 0);
  EXPECT_EQ(Second.CsvFiles[size_t(Second.CsvSelected)], "Sheet1 (2).csv");
  EXPECT_EQ(Second.Name, "Sheet1 (2)");
  EXPECT_EQ(Second.FileBytes, First.FileBytes);
  size_t Made = 0;
  for (const TScheme& S : C.Saved()) Made += S.Name == "Sheet1" || S.Name == "Sheet1 (2)";
  EXPECT_EQ(Made, 2u);
}

// What the command refuses: a message, and no file.
TEST(FromSelection, RefusedSelectionsWriteNothing) {
  TConnected C;
  C.Book->SetText(1, 1, "a");
  const std::vector<std::string> FilesBefore = C.DataFiles();
  struct TCase {
    std::function<void()> Select;
    std::string Title, Text;
  };
  const TCase Cases[] = {
      {[&] { C.Book->Select(TArea{1, 1, 3, 1}); }, TLang("common.prompt"), TLang("fs.two_columns")},
      {[&] { C.Book->SelectChart(); }, TLang("common.prompt"), TLang("re.no_selection")},
  };
  for (const TCase& Case : Cases) {
    Case.Select();
    std::string Text;
    C.Click([&](TDialogDriver& D) { Text = AnswerMessage(D, Case.Title); });
    EXPECT_EQ(Text, Case.Text);
    EXPECT_EQ(C.DataFiles(), FilesBefore);
  }
}

}  // namespace
}  // namespace mvn
