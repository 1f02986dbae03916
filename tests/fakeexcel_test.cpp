// The stand-in spreadsheet application, driven the way the add-in drives the
// real one: GetIDsOfNames and Invoke only, arguments passed last first.
#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>

#include <iterator>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/uUnicode.h"
#include "base/uComPtr.h"
#include "fakeexcel/FakeCommandBars.h"
#include "fakeexcel/FakeExcel.h"

namespace mvn::fake {

// Readable values in failure messages.
void PrintTo(const TArea& A, std::ostream* AOut) {
  *AOut << "{row " << A.Row << ", col " << A.Column << ", " << A.Rows << "x" << A.Columns << "}";
}
// These overloads live in mvn::fake, outside the anonymous namespace, so gtest can find them by
// argument-dependent lookup when it prints failure values.
void PrintTo(const TCellRef& C, std::ostream* AOut) {
  *AOut << "(" << C.Row << ", " << C.Column << ")";
}

namespace {

// --- A small late-binding client ---------------------------------------------

VARIANT VInt(int32_t AValue) {
  // Every V helper returns a VARIANT its receiver owns; Invoke clears each argument after the
  // call, so the helpers' allocations are freed there.
  VARIANT V;
  VariantInit(&V);
  V_VT(&V) = VT_I4;
  V_I4(&V) = AValue;
  return V;
}

VARIANT VDouble(double AValue) {
  VARIANT V;
  VariantInit(&V);
  V_VT(&V) = VT_R8;
  V_R8(&V) = AValue;
  return V;
}

VARIANT VBool(bool AValue) {
  VARIANT V;
  VariantInit(&V);
  V_VT(&V) = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so the bool cannot be stored as it is.
  V_BOOL(&V) = AValue ? VARIANT_TRUE : VARIANT_FALSE;
  return V;
}

VARIANT VStr(const wchar_t* AText) {
  VARIANT V;
  VariantInit(&V);
  V_VT(&V) = VT_BSTR;
  // The BSTR is freed by VariantClear when Invoke clears the argument.
  V_BSTR(&V) = SysAllocString(AText);
  return V;
}

// Holds its own reference, released when the argument is cleared.
VARIANT VDisp(IDispatch* AObject) {
  VARIANT V;
  VariantInit(&V);
  V_VT(&V) = VT_DISPATCH;
  V_DISPATCH(&V) = AObject;
  // The extra reference is the one VariantClear releases, so the caller's own pointer stays valid;
  // a null object gives a null VT_DISPATCH.
  if (AObject) AObject->AddRef();
  return V;
}

// A two-dimensional VT_VARIANT array, bounds from 1, rows x columns; the
// values are taken over.
VARIANT VBlock(int32_t ARows, int32_t AColumns, std::vector<VARIANT> ARowByRow) {
  // Each bound is {element count, lower bound}; the first dimension is the rows, so the array
  // reads as ARows by AColumns from index 1.
  SAFEARRAYBOUND Bounds[2] = {{ULONG(ARows), 1}, {ULONG(AColumns), 1}};
  SAFEARRAY* Array = SafeArrayCreate(VT_VARIANT, 2, Bounds);
  VARIANT* Data = nullptr;
  SafeArrayAccessData(Array, reinterpret_cast<void**>(&Data));
  for (int32_t R = 0; R < ARows; ++R)
    for (int32_t C = 0; C < AColumns; ++C) Data[R + C * ARows] = ARowByRow[size_t(R) * AColumns + C];
  SafeArrayUnaccessData(Array);
  VARIANT V;
  VariantInit(&V);
  V_VT(&V) = VT_ARRAY | VT_VARIANT;
  // The returned VARIANT owns the array, and clearing it destroys every element with it.
  V_ARRAY(&V) = Array;
  return V;
}

VARIANT VMissing() {
  VARIANT V;
  VariantInit(&V);
  V_VT(&V) = VT_ERROR;
  // A VT_ERROR of DISP_E_PARAMNOTFOUND is the automation convention for an optional argument left
  // out.
  V_ERROR(&V) = DISP_E_PARAMNOTFOUND;
  return V;
}

// Hr is the result of GetIDsOfNames or Invoke, whichever ran last. Source, Description and Scode
// are copied out of EXCEPINFO, and ArgErr keeps UINT(-1) unless the callee names a bad argument.
struct TOutcome {
  HRESULT Hr = E_FAIL;
  TVariant Value;
  std::wstring Source;
  std::wstring Description;
  SCODE Scode = 0;
  UINT ArgErr = UINT(-1);
};

// Calls AName on AObject with AArgs in their natural order; the arguments are
// cleared afterwards. A put passes its one argument as DISPID_PROPERTYPUT.
TOutcome Invoke(IDispatch* AObject, const wchar_t* AName, WORD AFlags,
                std::vector<VARIANT> AArgs = {}, bool AWithExcepInfo = true) {
  TOutcome Out;
  LPOLESTR Name = const_cast<LPOLESTR>(AName);
  DISPID Id = DISPID_UNKNOWN;
  // One name is looked up; if the lookup fails its code becomes Hr, Invoke is never called, and
  // the arguments are still cleared.
  Out.Hr = AObject->GetIDsOfNames(IID_NULL, &Name, 1, LOCALE_USER_DEFAULT, &Id);
  if (SUCCEEDED(Out.Hr)) {
    // IDispatch expects the arguments last first, so the list is reversed. The copies are bitwise,
    // so AArgs still owns the contents and is the one cleared afterwards.
    std::vector<VARIANT> Reversed(AArgs.rbegin(), AArgs.rend());
    DISPID PutId = DISPID_PROPERTYPUT;
    DISPPARAMS Params{Reversed.data(), nullptr, UINT(Reversed.size()), 0};
    // A put must name its value DISPID_PROPERTYPUT; the one named slot refers to rgvarg[0], the
    // last natural argument.
    if (AFlags & DISPATCH_PROPERTYPUT) {
      Params.rgdispidNamedArgs = &PutId;
      Params.cNamedArgs = 1;
    }
    // EXCEPINFO is zeroed, so its strings stay null when the callee fills nothing or when none is
    // passed.
    EXCEPINFO Excep{};
    Out.Hr = AObject->Invoke(Id, IID_NULL, LOCALE_USER_DEFAULT, AFlags, &Params, Out.Value.Put(),
                             AWithExcepInfo ? &Excep : nullptr, &Out.ArgErr);
    if (Excep.bstrSource) Out.Source = Excep.bstrSource;
    if (Excep.bstrDescription) Out.Description = Excep.bstrDescription;
    Out.Scode = Excep.scode;
    // SysFreeString accepts null, so these run whether or not the callee filled the fields.
    SysFreeString(Excep.bstrSource);
    SysFreeString(Excep.bstrDescription);
    SysFreeString(Excep.bstrHelpFile);
  }
  // Runs on every path, so no argument leaks whether the call failed or succeeded.
  for (VARIANT& V : AArgs) VariantClear(&V);
  return Out;
}

TOutcome GetProp(IDispatch* AObject, const wchar_t* AName, std::vector<VARIANT> AArgs = {}) {
  return Invoke(AObject, AName, DISPATCH_PROPERTYGET, std::move(AArgs));
}

TOutcome CallMethod(IDispatch* AObject, const wchar_t* AName, std::vector<VARIANT> AArgs = {}) {
  return Invoke(AObject, AName, DISPATCH_METHOD, std::move(AArgs));
}

TOutcome PutProp(IDispatch* AObject, const wchar_t* AName, VARIANT AValue) {
  // A put takes exactly one value, the one named as DISPID_PROPERTYPUT.
  return Invoke(AObject, AName, DISPATCH_PROPERTYPUT, {AValue});
}

std::string Describe(const TOutcome& AOut) {
  char Code[16];
  // The HRESULT appears as eight hex digits ahead of the description, for readable failure
  // messages.
  wsprintfA(Code, "0x%08lX", static_cast<unsigned long>(AOut.Hr));
  return std::string(Code) + " " + WideToUtf8(AOut.Description);
}

// The object a successful call answered; throws (failing the test) otherwise.
TComPtr<IDispatch> Object(TOutcome AOut) {
  // An exception escaping a test body is reported by gtest as a failure, so helpers built on this
  // need no ASSERT.
  if (FAILED(AOut.Hr)) throw std::runtime_error("call failed: " + Describe(AOut));
  // A null object (Nothing) is rejected as well as a wrong type.
  if (AOut.Value.Type() != VT_DISPATCH || !V_DISPATCH(AOut.Value.Raw()))
    throw std::runtime_error("answer is not an object");
  // The pointer must hold its own reference, because AOut and the VARIANT inside it are destroyed
  // on return.
  return TComPtr<IDispatch>::Share(V_DISPATCH(AOut.Value.Raw()));
}

int32_t Int(TOutcome AOut) {
  if (FAILED(AOut.Hr)) throw std::runtime_error("call failed: " + Describe(AOut));
  // Only VT_I4 is accepted, with no conversion, so a member that answers another integer type
  // fails here.
  if (AOut.Value.Type() != VT_I4) throw std::runtime_error("answer is not VT_I4");
  return V_I4(AOut.Value.Raw());
}

std::wstring Text(TOutcome AOut) {
  if (FAILED(AOut.Hr)) throw std::runtime_error("call failed: " + Describe(AOut));
  if (AOut.Value.Type() != VT_BSTR) throw std::runtime_error("answer is not VT_BSTR");
  return V_BSTR(AOut.Value.Raw());
}

// Row, Column, Rows.Count and Columns.Count of a range's first area.
TArea AreaOf(IDispatch* ARange) {
  // A braced list evaluates left to right, so the calls happen in this order. The counts go
  // through the Rows and Columns collection objects, as a late-binding client reaches them.
  return TArea{Int(GetProp(ARange, L"Row")), Int(GetProp(ARange, L"Column")),
               Int(GetProp(Object(GetProp(ARange, L"Rows")).Get(), L"Count")),
               Int(GetProp(Object(GetProp(ARange, L"Columns")).Get(), L"Count"))};
}

std::vector<TArea> AreasOf(IDispatch* ARange) {
  // Areas are numbered from 1 to Count, and each Item answers a range for one area.
  TComPtr<IDispatch> Areas = Object(GetProp(ARange, L"Areas"));
  std::vector<TArea> Result;
  const int32_t Count = Int(GetProp(Areas.Get(), L"Count"));
  for (int32_t I = 1; I <= Count; ++I)
    Result.push_back(AreaOf(Object(CallMethod(Areas.Get(), L"Item", {VInt(I)})).Get()));
  return Result;
}

// The value a cell should deliver through Value2.
struct TExpected {
  // Number is the value for VT_R8 and also for VT_BOOL, where any nonzero means true; Scode is
  // used for VT_ERROR, and for other types only the type is checked.
  VARTYPE Type;
  std::wstring Text;
  double Number = 0;
  SCODE Scode = 0;
};

void ExpectVariant(const VARIANT& AValue, const TExpected& AWant) {
  // The ASSERT returns from this helper alone, so the switch never reads a union member of the
  // wrong type.
  ASSERT_EQ(V_VT(&AValue), AWant.Type);
  switch (AWant.Type) {
    case VT_BSTR: EXPECT_EQ(std::wstring(V_BSTR(&AValue)), AWant.Text); break;
    case VT_R8: EXPECT_EQ(V_R8(&AValue), AWant.Number); break;
    case VT_BOOL: EXPECT_EQ(V_BOOL(&AValue), AWant.Number ? VARIANT_TRUE : VARIANT_FALSE); break;
    case VT_ERROR: EXPECT_EQ(V_ERROR(&AValue), AWant.Scode); break;
    default: break;
  }
}

// Every test checks that it released every object it was handed.
class FakeExcelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The live count is taken before the application exists, so any object a test leaves behind
    // shows in TearDown.
    FLiveBefore = LiveObjectCount();
    Book = std::make_shared<TWorkbook>();
    // Attach takes over the reference CreateApplication returns without adding another.
    App = TComPtr<IDispatch>::Attach(CreateApplication(Book));
  }
  void TearDown() override {
    // App is released before counting; Book is still held, so a leak shows as a higher count
    // rather than a missing workbook.
    App.Reset();
    EXPECT_EQ(LiveObjectCount(), FLiveBefore) << "automation objects leaked";
  }

  TComPtr<IDispatch> Selection() { return Object(GetProp(App.Get(), L"Selection")); }

  std::shared_ptr<TWorkbook> Book;
  TComPtr<IDispatch> App;

 private:
  long FLiveBefore = 0;
};

// --- Values -----------------------------------------------------------------

TEST_F(FakeExcelTest, Value2OfAreaIsRowsByColumnsArrayOfEveryKind) {
  // B2:C4, three rows and two columns, so a transposed array shows.
  Book->SetText(2, 2, "Größe 中文");
  Book->SetNumber(2, 3, 1.5);
  Book->SetBool(3, 2, true);
  Book->SetError(3, 3, xlErrNA);
  // (4, 2) stays blank.
  Book->SetFormula(4, 3, "=C2*28", TValue::OfNumber(42));
  // These two cells lie just outside B2:C4, so seeing them would mean the area was read too
  // widely.
  Book->SetText(1, 2, "outside");
  Book->SetText(5, 3, "outside");
  // A TArea is {row, column, rows, columns}, so this is B2:C4.
  Book->Select(TArea{2, 2, 3, 2});

  TOutcome Out = GetProp(Selection().Get(), L"Value2");
  ASSERT_EQ(Out.Hr, S_OK) << Describe(Out);
  ASSERT_EQ(Out.Value.Type(), VT_ARRAY | VT_VARIANT);
  SAFEARRAY* Array = V_ARRAY(Out.Value.Raw());
  ASSERT_EQ(SafeArrayGetDim(Array), 2u);
  LONG Low = 0, High = 0;
  SafeArrayGetLBound(Array, 1, &Low);
  SafeArrayGetUBound(Array, 1, &High);
  EXPECT_EQ(Low, 1);
  // Three rows by two columns tells a rows-first array from a transposed one.
  EXPECT_EQ(High, 3) << "first dimension is the rows";
  SafeArrayGetLBound(Array, 2, &Low);
  SafeArrayGetUBound(Array, 2, &High);
  EXPECT_EQ(Low, 1);
  EXPECT_EQ(High, 2) << "second dimension is the columns";

  // Want is indexed [row][column], matching the array's two dimensions.
  const TExpected Want[3][2] = {
      {{VT_BSTR, L"Größe 中文"}, {VT_R8, L"", 1.5}},
      {{VT_BOOL, L"", 1}, {VT_ERROR, L"", 0, static_cast<SCODE>(0x800A07FA)}},
      {{VT_EMPTY, L""}, {VT_R8, L"", 42}},
  };
  for (LONG R = 1; R <= 3; ++R)
    for (LONG C = 1; C <= 2; ++C) {
      SCOPED_TRACE(testing::Message() << "element [" << R << "][" << C << "]");
      LONG Index[2] = {R, C};
      TVariant Element;
      // SafeArrayGetElement copies the element into Element, which then owns the copy.
      ASSERT_EQ(SafeArrayGetElement(Array, Index, Element.Put()), S_OK);
      ExpectVariant(Element.Value(), Want[R - 1][C - 1]);
    }
}

// A single cell must give its value directly, not a 1 x 1 array.
TEST_F(FakeExcelTest, Value2OfOneCellIsTheBareValue) {
  struct TCase {
    const char* Name;
    TValue Value;
    const char* Formula;
    TExpected Want;
  } Cases[] = {
      {"text", TValue::OfText("abc"), nullptr, {VT_BSTR, L"abc"}},
      {"number", TValue::OfNumber(-0.25), nullptr, {VT_R8, L"", -0.25}},
      {"false", TValue::OfBool(false), nullptr, {VT_BOOL, L"", 0}},
      {"div0", TValue::OfError(xlErrDiv0), nullptr, {VT_ERROR, L"", 0, ErrorScode(2007)}},
      {"blank", TValue{}, nullptr, {VT_EMPTY, L""}},
      {"formula", TValue::OfText("cached"), "=\"cached\"", {VT_BSTR, L"cached"}},
  };
  // The one cell E7 is written again for each case, so each case replaces the last one's value and
  // formula.
  Book->Select(TArea{7, 5, 1, 1});
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Formula)
      Book->SetFormula(7, 5, Case.Formula, Case.Value);
    else
      Book->SetValue(7, 5, Case.Value);
    TOutcome Out = GetProp(Selection().Get(), L"Value2");
    ASSERT_EQ(Out.Hr, S_OK) << Describe(Out);
    ExpectVariant(Out.Value.Value(), Case.Want);
  }
}

// The benchmarks read areas of a million cells.
TEST_F(FakeExcelTest, Value2OfAMillionCellsIsFast) {
  // Cells alternate between number and text by the parity of R + C, so both kinds appear
  // throughout the area.
  for (int32_t R = 1; R <= 1000; ++R)
    for (int32_t C = 1; C <= 1000; ++C)
      if ((R + C) % 2)
        Book->SetNumber(R, C, R * 10000.0 + C);
      else
        Book->SetText(R, C, L"t");
  Book->Select(TArea{1, 1, 1000, 1000});
  TComPtr<IDispatch> Range = Selection();

  TOutcome Out = GetProp(Range.Get(), L"Value2");
  ASSERT_EQ(Out.Hr, S_OK);
  // Row 1000, column 999: the sum 1999 is odd, so the cell holds 1000 * 10000 + 999 = 10000999.
  LONG Index[2] = {1000, 999};
  TVariant Element;
  ASSERT_EQ(SafeArrayGetElement(V_ARRAY(Out.Value.Raw()), Index, Element.Put()), S_OK);
  ExpectVariant(Element.Value(), {VT_R8, L"", 10000999.0});
}

// --- Selection and areas ----------------------------------------------------

TEST_F(FakeExcelTest, AreasOfAThreeAreaSelection) {
  // The areas hold 3 x 2, 1 x 5 and 2 x 2 cells, 15 in all.
  const std::vector<TArea> Areas = {{2, 2, 3, 2}, {10, 1, 1, 5}, {4, 8, 2, 2}};
  Book->Select(Areas);
  TComPtr<IDispatch> Range = Selection();

  EXPECT_EQ(AreasOf(Range.Get()), Areas);
  // Like the application, a multi-area range reports its first area's
  // position and size but counts the cells of all areas.
  EXPECT_EQ(AreaOf(Range.Get()), Areas[0]);
  EXPECT_EQ(Int(GetProp(Range.Get(), L"Count")), 6 + 5 + 4);

  TComPtr<IDispatch> Collection = Object(GetProp(Range.Get(), L"Areas"));
  // Item also as an indexed property get, and the index may come by reference
  // or as text, as a script client passes it.
  EXPECT_EQ(AreaOf(Object(GetProp(Collection.Get(), L"Item", {VInt(3)})).Get()), Areas[2]);
  // The by-reference argument points at a local; clearing it frees nothing, so Index needs no
  // cleanup.
  LONG Index = 2;
  VARIANT ByRef;
  VariantInit(&ByRef);
  V_VT(&ByRef) = VT_BYREF | VT_I4;
  V_I4REF(&ByRef) = &Index;
  EXPECT_EQ(AreaOf(Object(CallMethod(Collection.Get(), L"Item", {ByRef})).Get()), Areas[1]);
  EXPECT_EQ(AreaOf(Object(CallMethod(Collection.Get(), L"Item", {VStr(L"1")})).Get()), Areas[0]);

  // 0 and 4 lie just outside the valid indexes 1 to 3.
  for (int32_t Bad : {0, 4}) {
    TOutcome Out = CallMethod(Collection.Get(), L"Item", {VInt(Bad)});
    EXPECT_EQ(Out.Hr, DISP_E_EXCEPTION) << Bad;
    EXPECT_EQ(Out.Source, L"Stand-in Excel");
    EXPECT_EQ(Out.Scode, HostError);
  }
}

TEST_F(FakeExcelTest, SelectionKinds) {
  Book->SelectNothing();
  // With nothing selected the call still succeeds; Object would throw here, so the raw outcome is
  // checked.
  TOutcome Out = GetProp(App.Get(), L"Selection");
  EXPECT_EQ(Out.Hr, S_OK);
  EXPECT_EQ(Out.Value.Type(), VT_EMPTY);

  Book->SelectNull();
  Out = GetProp(App.Get(), L"Selection");
  EXPECT_EQ(Out.Hr, S_OK);
  EXPECT_EQ(Out.Value.Type(), VT_NULL);

  Book->SelectChart();
  TComPtr<IDispatch> Chart = Selection();
  // A chart answers no Areas member at all, so the name lookup itself fails.
  EXPECT_EQ(GetProp(Chart.Get(), L"Areas").Hr, DISP_E_UNKNOWNNAME);

  // A whole sheet: sizes are there, but nothing that needs every cell.
  Book->SelectWholeSheet();
  TComPtr<IDispatch> Sheet = Selection();
  // A whole sheet is 1048576 rows by 16384 columns, which counts every cell and reads every value
  // would have to cover.
  EXPECT_EQ(AreaOf(Sheet.Get()), (TArea{1, 1, 1048576, 16384}));
  EXPECT_EQ(GetProp(Sheet.Get(), L"Count").Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(GetProp(Sheet.Get(), L"Value2").Hr, DISP_E_EXCEPTION);
}

// --- SpecialCells -----------------------------------------------------------

TEST_F(FakeExcelTest, SpecialCellsFindsFormulaCells) {
  const TValue Cached = TValue::OfNumber(1);
  // A 2 x 2 block and a lone cell inside B2:D4, and one far outside.
  Book->SetFormula(2, 2, "=1", Cached);
  Book->SetFormula(2, 3, "=1", Cached);
  Book->SetFormula(3, 2, "=1", Cached);
  // C3's cached result is text, so a numbers-only search leaves it out and splits the block.
  Book->SetFormula(3, 3, "=1", TValue::OfText("x"));
  Book->SetFormula(4, 4, "=1", Cached);
  Book->SetFormula(100, 6, "=1", Cached);
  Book->SetNumber(4, 2, 5);  // a constant is no formula

  struct TCase {
    const char* Name;
    TArea Range;
    int32_t Mask;  // 0: argument left out
    std::vector<TArea> Want;
  } Cases[] = {
      {"area", {2, 2, 3, 3}, 0, {{2, 2, 2, 2}, {4, 4, 1, 1}}},
      {"area, all kinds", {2, 2, 3, 3}, xlSpecValueMask, {{2, 2, 2, 2}, {4, 4, 1, 1}}},
      {"area, numbers only", {2, 2, 3, 3}, xlNumbers, {{2, 2, 1, 2}, {3, 2, 1, 1}, {4, 4, 1, 1}}},
      {"one cell answers for the sheet", {1, 1, 1, 1}, 0,
       {{2, 2, 2, 2}, {4, 4, 1, 1}, {100, 6, 1, 1}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Book->Select(Case.Range);
    // The type comes first and the value mask second; leaving the mask out must behave like
    // passing every kind.
    std::vector<VARIANT> Args = {VInt(xlCellTypeFormulas)};
    if (Case.Mask) Args.push_back(VInt(Case.Mask));
    TComPtr<IDispatch> Found = Object(CallMethod(Selection().Get(), L"SpecialCells", Args));
    EXPECT_EQ(AreasOf(Found.Get()), Case.Want);
  }
}

TEST_F(FakeExcelTest, SpecialCellsWithoutFormulasFails) {
  Book->SetNumber(2, 2, 1);
  Book->SetFormula(9, 9, "=1", TValue::OfNumber(1));  // outside the area
  Book->Select(TArea{1, 1, 5, 5});
  TOutcome Out =
      CallMethod(Selection().Get(), L"SpecialCells", {VInt(xlCellTypeFormulas), VMissing()});
  EXPECT_EQ(Out.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Out.Description, L"No cells were found.");
  EXPECT_EQ(Out.Source, L"Stand-in Excel");
  EXPECT_EQ(Out.Scode, HostError);
  // A refused call leaves the result empty.
  EXPECT_EQ(Out.Value.Type(), VT_EMPTY);
}

// --- Writing ----------------------------------------------------------------

TEST_F(FakeExcelTest, CellsItemPutReplacesValueAndFormula) {
  Book->SetFormula(3, 4, "=B2", TValue::OfText("old"));
  Book->SetNumber(4, 3, 7);
  Book->Select(TArea{2, 2, 3, 3});
  TComPtr<IDispatch> Cells = Object(GetProp(Selection().Get(), L"Cells"));

  // Item(row 2, column 3) from B2 is D3: the arguments arrive reversed.
  TComPtr<IDispatch> D3 = Object(CallMethod(Cells.Get(), L"Item", {VInt(2), VInt(3)}));
  EXPECT_EQ(AreaOf(D3.Get()), (TArea{3, 4, 1, 1}));
  TOutcome Out = PutProp(D3.Get(), L"Value2", VStr(L"新的"));
  ASSERT_EQ(Out.Hr, S_OK) << Describe(Out);
  TCell Cell = Book->Cell(3, 4);
  // A put replaces the formula as well as the value.
  EXPECT_FALSE(Cell.HasFormula());
  EXPECT_EQ(Cell.Kind(), TCellKind::Text);
  EXPECT_EQ(Cell.TextU(), "新的");

  // An empty text leaves a blank cell, as in the application.
  TComPtr<IDispatch> C4 = Object(CallMethod(Cells.Get(), L"Item", {VInt(3), VInt(2)}));
  ASSERT_EQ(PutProp(C4.Get(), L"Value2", VStr(L"")).Hr, S_OK);
  EXPECT_EQ(Book->Cell(4, 3).Kind(), TCellKind::Empty);

  // Beyond the area is allowed; beyond the sheet is not.
  TComPtr<IDispatch> Beyond = Object(CallMethod(Cells.Get(), L"Item", {VInt(10), VInt(1)}));
  ASSERT_EQ(PutProp(Beyond.Get(), L"Value2", VDouble(2.5)).Hr, S_OK);
  EXPECT_EQ(Book->Cell(11, 2).Value, TValue::OfNumber(2.5));
  // Item(-1, 1) from B2 would be row 0, which is not on the sheet.
  EXPECT_EQ(CallMethod(Cells.Get(), L"Item", {VInt(-1), VInt(1)}).Hr, DISP_E_EXCEPTION);

  // Writes lists the cells written through automation, in order.
  EXPECT_EQ(Book->Writes(), (std::vector<TCellRef>{{3, 4}, {4, 3}, {11, 2}}));
}

TEST_F(FakeExcelTest, Value2PutOfAnArrayWritesTheResizedRange) {
  Book->SetFormula(3, 3, "=1", TValue::OfNumber(1));
  Book->SetText(4, 5, "old");
  Book->Select(TArea{2, 2, 5, 5});
  TComPtr<IDispatch> Cells = Object(GetProp(Selection().Get(), L"Cells"));
  // Item(2, 2) from B2 is C3, the cell holding the formula.
  TComPtr<IDispatch> C3 = Object(CallMethod(Cells.Get(), L"Item", {VInt(2), VInt(2)}));

  // Resize grows from the top-left cell; a size left out keeps the range's.
  TComPtr<IDispatch> Block = Object(GetProp(C3.Get(), L"Resize", {VInt(2), VInt(3)}));
  // Resize(2, 3) from C3 covers C3:E4.
  EXPECT_EQ(AreaOf(Block.Get()), (TArea{3, 3, 2, 3}));
  EXPECT_EQ(AreaOf(Object(GetProp(C3.Get(), L"Resize", {VMissing(), VInt(4)})).Get()), (TArea{3, 3, 1, 4}));
  // Zero rows is refused, and MaxRows rows from row 3 would run past the last row.
  EXPECT_EQ(GetProp(C3.Get(), L"Resize", {VInt(0), VInt(1)}).Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(GetProp(C3.Get(), L"Resize", {VInt(MaxRows), VInt(1)}).Hr, DISP_E_EXCEPTION);
  // The call log is cleared so Writes below shows only the array put.
  Book->ResetCalls();

  // Each element is converted as a single put converts it: an empty text
  // clears its cell, and every cell drops its formula.
  VARIANT True;
  VariantInit(&True);
  V_VT(&True) = VT_BOOL;
  V_BOOL(&True) = VARIANT_TRUE;
  TOutcome Out = PutProp(Block.Get(), L"Value2",
                         VBlock(2, 3, {VStr(L"北"), VDouble(1.5), True, VStr(L"d"), VStr(L""), VStr(L"00123")}));
  ASSERT_EQ(Out.Hr, S_OK) << Describe(Out);
  EXPECT_EQ(Book->Cell(3, 3).TextU(), "北");
  EXPECT_FALSE(Book->Cell(3, 3).HasFormula());
  EXPECT_EQ(Book->Cell(3, 4).Value, TValue::OfNumber(1.5));
  EXPECT_EQ(Book->Cell(3, 5).Value, TValue::OfBool(true));
  EXPECT_EQ(Book->Cell(4, 3).TextU(), "d");
  EXPECT_EQ(Book->Cell(4, 4).Kind(), TCellKind::Empty);
  EXPECT_EQ(Book->Cell(4, 5).Value, TValue::OfNumber(123));  // typed, as the application types an entry
  // The cells are written row by row, left to right.
  EXPECT_EQ(Book->Writes(), (std::vector<TCellRef>{{3, 3}, {3, 4}, {3, 5}, {4, 3}, {4, 4}, {4, 5}}));

  // Cells beyond the array get #N/A; a one-dimensional array is one row; a
  // single value fills the range.
  ASSERT_EQ(PutProp(Block.Get(), L"Value2", VBlock(1, 2, {VStr(L"x"), VStr(L"y")})).Hr, S_OK);
  EXPECT_EQ(Book->Cell(3, 4).TextU(), "y");
  EXPECT_EQ(Book->Cell(3, 5).Value, TValue::OfError(xlErrNA));
  EXPECT_EQ(Book->Cell(4, 3).Value, TValue::OfError(xlErrNA));
  // A VT_BSTR vector with lower bound 0; SafeArrayPutElement stores its own copy, so the local
  // BSTR is freed at once.
  SAFEARRAY* Row = SafeArrayCreateVector(VT_BSTR, 0, 3);
  for (LONG I = 0; I < 3; ++I) {
    BSTR Text = SysAllocString(I == 0 ? L"p" : I == 1 ? L"q" : L"r");
    SafeArrayPutElement(Row, &I, Text);
    SysFreeString(Text);
  }
  VARIANT RowValue;
  VariantInit(&RowValue);
  V_VT(&RowValue) = VT_ARRAY | VT_BSTR;
  V_ARRAY(&RowValue) = Row;
  // C3:E3 matches the three-element row, so the vector fills it exactly.
  TComPtr<IDispatch> Line = Object(GetProp(C3.Get(), L"Resize", {VInt(1), VInt(3)}));
  ASSERT_EQ(PutProp(Line.Get(), L"Value2", RowValue).Hr, S_OK);
  EXPECT_EQ(Book->Cell(3, 5).TextU(), "r");
  // A single value goes to all six cells of C3:E4.
  ASSERT_EQ(PutProp(Block.Get(), L"Value2", VStr(L"all")).Hr, S_OK);
  EXPECT_EQ(Book->Cell(4, 4).TextU(), "all");

  // An element without a cell form refuses the whole put: nothing changes.
  const TTraffic Before = Book->Traffic();
  // The second element is an object, which has no cell form, so the whole put must fail before any
  // cell changes.
  Out = PutProp(Block.Get(), L"Value2", VBlock(1, 2, {VStr(L"z"), VDisp(Block.Get())}));
  EXPECT_EQ(Out.Hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Book->Cell(3, 3).TextU(), "all");

  // The traffic counts successful puts and the cells they wrote.
  EXPECT_EQ(Before.ValuePuts, 4);
  // Counted from the array put on: 6 cells, then 6 (two values and four #N/A), then 3, then 6,
  // over four puts.
  EXPECT_EQ(Before.CellsWritten, 6 + 6 + 3 + 6);
  EXPECT_EQ(Book->Traffic().ValuePuts, 4);
  // The refused put is logged as a call but counts neither as a put nor as cells written.
  EXPECT_EQ(Book->Traffic().Calls, Before.Calls + 1);
}

// What a string put into a General cell becomes, through a single put and
// through an array put alike.
struct TTypingCase {
  // Formula stays "" for a cell without one; Prefixed tells that a leading apostrophe became the
  // prefix character instead of text.
  const wchar_t* Entry;
  TValue Value;
  const char* Formula = "";
  bool Prefixed = false;
};

// Gives the OLE automation day number a date cell holds; the result of SystemTimeToVariantTime is
// not checked.
double Serial(int Y, int M, int D) {
  SYSTEMTIME At{};
  At.wYear = WORD(Y);
  At.wMonth = WORD(M);
  At.wDay = WORD(D);
  double Date = 0;
  SystemTimeToVariantTime(&At, &Date);
  return Date;
}

// Entries without a year take the current local year, so expected serials are computed at run
// time.
int ThisYear() {
  SYSTEMTIME Now;
  GetLocalTime(&Now);
  return Now.wYear;
}

TEST_F(FakeExcelTest, StringPutsAreTypedAsTheApplicationTypesAnEntry) {
  // Each entry is typed as a General cell types it. Digits, thousands separators, percent,
  // exponents, TRUE/FALSE and error names become values; dates read month first and times become
  // day fractions. A leading = makes a formula, and a leading + or - that is no number becomes one
  // with = added. A leading apostrophe makes plain text with a prefix, and the last group only
  // looks like numbers, dates or booleans and stays text.
  const TTypingCase Cases[] = {
      {L"00123", TValue::OfNumber(123)},
      {L"1.50", TValue::OfNumber(1.5)},
      {L"1e5", TValue::OfNumber(100000)},
      {L"1,234", TValue::OfNumber(1234)},
      {L"1,234,567.5", TValue::OfNumber(1234567.5)},
      {L"5%", TValue::OfNumber(0.05)},
      {L"+1", TValue::OfNumber(1)},
      {L"-007", TValue::OfNumber(-7)},
      {L"TRUE", TValue::OfBool(true)},
      {L"false", TValue::OfBool(false)},
      {L"#N/A", TValue::OfError(xlErrNA)},
      {L"#value!", TValue::OfError(xlErrValue)},
      {L"#REF!", TValue::OfError(xlErrRef)},
      {L"#DIV/0!", TValue::OfError(xlErrDiv0)},
      {L"#NUM!", TValue::OfError(xlErrNum)},
      {L"#NAME?", TValue::OfError(xlErrName)},
      {L"#NULL!", TValue::OfError(xlErrNull)},
      {L"2025-03-07", TValue::OfNumber(Serial(2025, 3, 7))},
      {L"2025/3/7", TValue::OfNumber(Serial(2025, 3, 7))},
      {L"3/7/2025", TValue::OfNumber(Serial(2025, 3, 7))},
      {L"1-2-12", TValue::OfNumber(Serial(2012, 1, 2))},
      {L"3/4", TValue::OfNumber(Serial(ThisYear(), 3, 4))},
      {L"3-Mar", TValue::OfNumber(Serial(ThisYear(), 3, 3))},
      {L"12:30", TValue::OfNumber((12 * 60 + 30) / 1440.0)},
      {L"=A1", TValue::OfNumber(0), "=A1"},
      {L"=HYPERLINK(\"http://x\",\"x\")", TValue::OfNumber(0), "=HYPERLINK(\"http://x\",\"x\")"},
      {L"-abc", TValue::OfNumber(0), "=-abc"},
      {L"+A1", TValue::OfNumber(0), "=+A1"},
      {L"'abc", TValue::OfText("abc"), "", true},
      {L"'00123", TValue::OfText("00123"), "", true},
      // Texts that only look close.
      {L"1,23", TValue::OfText("1,23")},
      {L"13/13", TValue::OfText("13/13")},
      {L"2/30/2025", TValue::OfText("2/30/2025")},
      {L"24:00", TValue::OfText("24:00")},
      {L"-", TValue::OfText("-")},
      {L"=", TValue::OfText("=")},
      {L"TRUE1", TValue::OfText("TRUE1")},
      {L"北京", TValue::OfText("北京")},
  };
  const int32_t Count = int32_t(std::size(Cases));
  // Column 1 is filled by one single put per entry, and column 2 by one array put of the same
  // entries.
  Book->Select(TArea{1, 1, Count, 1});
  TComPtr<IDispatch> Cells = Object(GetProp(Selection().Get(), L"Cells"));
  std::vector<VARIANT> Column;
  for (int32_t I = 0; I < Count; ++I) {
    TComPtr<IDispatch> Cell = Object(CallMethod(Cells.Get(), L"Item", {VInt(I + 1), VInt(1)}));
    ASSERT_EQ(PutProp(Cell.Get(), L"Value2", VStr(Cases[I].Entry)).Hr, S_OK);
    // The array gets its own BSTR, because Invoke clears the one it was given.
    Column.push_back(VStr(Cases[I].Entry));
  }
  // Item(1, 2) from A1 is B1, resized to Count rows by one column.
  TComPtr<IDispatch> Second = Object(GetProp(Object(CallMethod(Cells.Get(), L"Item", {VInt(1), VInt(2)})).Get(),
                                             L"Resize", {VInt(Count), VInt(1)}));
  // VBlock takes over the VARIANTs themselves, so they are freed with the array and not one by
  // one.
  ASSERT_EQ(PutProp(Second.Get(), L"Value2", VBlock(Count, 1, std::move(Column))).Hr, S_OK);

  for (int32_t I = 0; I < Count; ++I)
    for (int32_t C = 1; C <= 2; ++C) {
      SCOPED_TRACE(WideToUtf8(Cases[I].Entry) + (C == 1 ? " single" : " array"));
      const TCell Cell = Book->Cell(I + 1, C);
      EXPECT_EQ(Cell.Value, Cases[I].Value);
      EXPECT_EQ(Cell.FormulaU(), Cases[I].Formula);
      EXPECT_EQ(Cell.Prefixed, Cases[I].Prefixed);
      TComPtr<IDispatch> Range = Object(CallMethod(Cells.Get(), L"Item", {VInt(I + 1), VInt(C)}));
      // The prefix must also show through automation as the PrefixCharacter text.
      EXPECT_EQ(Text(GetProp(Range.Get(), L"PrefixCharacter")), Cases[I].Prefixed ? L"'" : L"");
    }
}

// A conversion gives a General cell the format of what the entry became; a
// cell with a format of its own keeps it, and NumberFormat can be set.
TEST_F(FakeExcelTest, ConversionsSetTheFormatOfAGeneralCell) {
  const struct {
    const wchar_t* Entry;
    const char* Format;
  } Cases[] = {{L"5%", "0%"},         {L"1,234", "#,##0"},   {L"1e5", "0.00E+00"}, {L"3/4", "d-mmm"},
               {L"3/7/2025", "m/d/yyyy"}, {L"3-Mar-24", "d-mmm-yy"}, {L"12:30", "h:mm"}, {L"00123", "General"},
               {L"TRUE", "General"},   {L"'3/4", "General"}, {L"text", "General"}};
  const int32_t Count = int32_t(std::size(Cases));
  Book->Select(TArea{1, 1, Count, 2});
  // Column 2 gets a format of its own before any put, so its cells must keep "0.00" whatever the
  // entry becomes.
  Book->SetNumberFormat(TArea{1, 2, Count, 1}, "0.00");
  TComPtr<IDispatch> Cells = Object(GetProp(Selection().Get(), L"Cells"));
  for (int32_t I = 0; I < Count; ++I)
    for (int32_t C = 1; C <= 2; ++C) {
      TComPtr<IDispatch> Cell = Object(CallMethod(Cells.Get(), L"Item", {VInt(I + 1), VInt(C)}));
      ASSERT_EQ(PutProp(Cell.Get(), L"Value2", VStr(Cases[I].Entry)).Hr, S_OK);
      EXPECT_EQ(Book->NumberFormat(I + 1, C), C == 1 ? Cases[I].Format : "0.00") << WideToUtf8(Cases[I].Entry);
    }
  TComPtr<IDispatch> First = Object(CallMethod(Cells.Get(), L"Item", {VInt(1), VInt(1)}));
  // The format can also be put through automation, and it then replaces the one the conversion
  // chose.
  ASSERT_EQ(PutProp(First.Get(), L"NumberFormat", VStr(L"General")).Hr, S_OK);
  EXPECT_EQ(Book->NumberFormat(1, 1), "General");
}

// Value types a number by its cell's format: a date or a time within the
// calendar as VT_DATE, currency as VT_CY; everything else as Value2 does.
TEST_F(FakeExcelTest, ValueTypesDatesAndCurrencyByTheFormat) {
  const struct {
    double Number;
    const char* Format;
    VARTYPE Type;
  } Cases[] = {{45292, "yyyy-mm-dd", VT_DATE}, {0.5, "[h]:mm", VT_DATE},   {-1, "yyyy-mm-dd", VT_R8},
               {3e6, "yyyy-mm-dd", VT_R8},     {1.5, "$#,##0.00", VT_CY},  {1.5, "0.00", VT_R8},
               {1.5, "\"d\"0", VT_R8}};
  const int32_t Count = int32_t(std::size(Cases));
  for (int32_t I = 0; I < Count; ++I) {
    Book->SetNumber(I + 1, 1, Cases[I].Number);
    Book->SetNumberFormat(TArea{I + 1, 1, 1, 1}, Cases[I].Format);
  }
  Book->Select(TArea{1, 1, Count, 1});
  // Value, unlike Value2, applies the format-dependent types.
  const TOutcome Out = GetProp(Selection().Get(), L"Value");
  ASSERT_EQ(Out.Hr, S_OK);
  ASSERT_EQ(Out.Value.Type(), VT_ARRAY | VT_VARIANT);
  VARIANT* Cells = nullptr;
  // A Count x 1 array stores its rows one after another, so Cells[I] is row I + 1.
  ASSERT_EQ(SafeArrayAccessData(V_ARRAY(Out.Value.Raw()), reinterpret_cast<void**>(&Cells)), S_OK);
  for (int32_t I = 0; I < Count; ++I) EXPECT_EQ(Cells[I].vt, Cases[I].Type) << Cases[I].Format << " " << Cases[I].Number;
  SafeArrayUnaccessData(V_ARRAY(Out.Value.Raw()));
}

// HasSpill answers True, False or Null over a spill's results (its anchor
// included); an application before dynamic arrays has no such member.
TEST_F(FakeExcelTest, SpillMembersAndTheirAbsenceBeforeDynamicArrays) {
  // The spill is anchored at B2 and its three results fill B2:B4.
  Book->SetSpill(2, 2, "=SEQUENCE(3)", {{TValue::OfNumber(1)}, {TValue::OfNumber(2)}, {TValue::OfNumber(3)}});
  TComPtr<IDispatch> Cells = Object(GetProp(Selection().Get(), L"Cells"));
  // Block takes the cell at (ARow, ACol) and resizes it to ARows by ACols.
  const auto Block = [&](int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols) {
    TComPtr<IDispatch> Corner = Object(CallMethod(Cells.Get(), L"Item", {VInt(ARow), VInt(ACol)}));
    return Object(GetProp(Corner.Get(), L"Resize", {VInt(ARows), VInt(ACols)}));
  };
  const auto HasSpill = [&](TComPtr<IDispatch> ARange) { return GetProp(ARange.Get(), L"HasSpill"); };
  Book->Select(TArea{1, 1, 1, 1});
  // B2:B4 is the whole spill, anchor included, so the answer is True.
  TOutcome Out = HasSpill(Block(2, 2, 3, 1));
  ASSERT_EQ(Out.Value.Type(), VT_BOOL);
  EXPECT_EQ(V_BOOL(Out.Value.Raw()), VARIANT_TRUE);
  // Row 1 holds no spill result, so A1:E1 answers False.
  Out = HasSpill(Block(1, 1, 1, 5));
  ASSERT_EQ(Out.Value.Type(), VT_BOOL);
  EXPECT_EQ(V_BOOL(Out.Value.Raw()), VARIANT_FALSE);
  // B1:B3 mixes B1, which is not spilled, with B2:B3, which are, so the answer is Null.
  EXPECT_EQ(HasSpill(Block(1, 2, 3, 1)).Value.Type(), VT_NULL);

  // With dynamic arrays off, the spill members are unknown names, while ordinary members still
  // work.
  Book->SetDynamicArrays(false);
  EXPECT_EQ(HasSpill(Block(2, 2, 1, 1)).Hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(GetProp(Block(3, 2, 1, 1).Get(), L"SpillParent").Hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(GetProp(Block(3, 2, 1, 1).Get(), L"Value2").Hr, S_OK);
}

// A Text-formatted cell keeps every string as it is put; a leading
// apostrophe stays or becomes the prefix as the settings say. With typing
// off, every cell keeps strings.
TEST_F(FakeExcelTest, TextFormatAndPlainModeKeepStrings) {
  // Column A of rows 1 to 3 is Text-formatted, and column B stays General.
  Book->SetNumberFormat(TArea{1, 1, 3, 1}, "@");
  Book->Select(TArea{1, 1, 3, 2});
  TComPtr<IDispatch> Cells = Object(GetProp(Selection().Get(), L"Cells"));
  auto Put = [&](int32_t ARow, int32_t ACol, const wchar_t* AText) {
    TComPtr<IDispatch> Cell = Object(CallMethod(Cells.Get(), L"Item", {VInt(ARow), VInt(ACol)}));
    ASSERT_EQ(PutProp(Cell.Get(), L"Value2", VStr(AText)).Hr, S_OK);
  };
  EXPECT_EQ(Text(GetProp(Object(CallMethod(Cells.Get(), L"Item", {VInt(1), VInt(1)})).Get(), L"NumberFormat")),
            L"@");
  EXPECT_EQ(Text(GetProp(Object(CallMethod(Cells.Get(), L"Item", {VInt(1), VInt(2)})).Get(), L"NumberFormat")),
            L"General");
  // The selection covers both formats, so its NumberFormat answers Null.
  EXPECT_EQ(GetProp(Selection().Get(), L"NumberFormat").Value.Type(), VT_NULL);

  Put(1, 1, L"00123");
  Put(2, 1, L"=A1");
  Put(3, 1, L"'abc");
  EXPECT_EQ(Book->Cell(1, 1).Value, TValue::OfText("00123"));
  // In a Text cell an entry starting with = stays text and makes no formula.
  EXPECT_EQ(Book->Cell(2, 1).Value, TValue::OfText("=A1"));
  EXPECT_FALSE(Book->Cell(2, 1).HasFormula());
  // By default the apostrophe stays part of the text; after SetTextApostrophe(AsPrefix) it becomes
  // the prefix instead.
  EXPECT_EQ(Book->Cell(3, 1).Value, TValue::OfText("'abc"));
  Book->SetTextApostrophe(TTextApostrophe::AsPrefix);
  Put(3, 1, L"'abc");
  EXPECT_EQ(Book->Cell(3, 1).Value, TValue::OfText("abc"));
  EXPECT_TRUE(Book->Cell(3, 1).Prefixed);

  // With typing off even the General column B keeps strings, apostrophe and all.
  Book->SetTyping(false);
  Put(1, 2, L"00123");
  Put(2, 2, L"'=A1");
  EXPECT_EQ(Book->Cell(1, 2).Value, TValue::OfText("00123"));
  EXPECT_EQ(Book->Cell(2, 2).Value, TValue::OfText("'=A1"));

  // A cell keeps the first 32,767 characters of a longer string, typed or
  // not, and the put succeeds.
  const std::wstring Longer(MaxCellText + 1, L'x');
  for (const bool Typing : {false, true}) {
    Book->SetTyping(Typing);
    Book->Clear(3, 2);
    Put(3, 2, Longer.c_str());
    EXPECT_EQ(Book->Cell(3, 2).Value.Text.size(), MaxCellText) << Typing;
    EXPECT_TRUE(Book->Cell(3, 2).Value.Text == Longer.substr(0, MaxCellText));
  }
}

// A merged area reads as its top-left cell's value and blanks; only a put on
// its top-left cell alone or on the whole of it is allowed. On a protected
// sheet a put that touches a locked cell fails and changes nothing.
TEST_F(FakeExcelTest, MergedAreasAndProtectedCellsRefusePuts) {
  Book->SetText(1, 1, "top");
  Book->SetText(2, 1, "gone");
  // Merging A1:A2 drops A2's value, as the next check shows.
  Book->Merge(TArea{1, 1, 2, 1});
  EXPECT_EQ(Book->Cell(2, 1).Kind(), TCellKind::Empty);
  Book->Select(TArea{1, 1, 2, 2});
  TComPtr<IDispatch> Cells = Object(GetProp(Selection().Get(), L"Cells"));
  auto Cell = [&](int32_t ARow, int32_t ACol, int32_t ARows = 1, int32_t ACols = 1) {
    return Object(GetProp(Object(CallMethod(Cells.Get(), L"Item", {VInt(ARow), VInt(ACol)})).Get(), L"Resize",
                          {VInt(ARows), VInt(ACols)}));
  };
  // Cells inside a merge answer True, while the selection A1:B2 mixes merged and plain cells and
  // answers Null.
  EXPECT_EQ(GetProp(Cell(1, 1).Get(), L"MergeCells").Value.Type(), VT_BOOL);
  EXPECT_EQ(V_BOOL(GetProp(Cell(2, 1).Get(), L"MergeCells").Value.Raw()), VARIANT_TRUE);
  EXPECT_EQ(GetProp(Selection().Get(), L"MergeCells").Value.Type(), VT_NULL);
  EXPECT_EQ(AreaOf(Object(GetProp(Cell(2, 1).Get(), L"MergeArea")).Get()), (TArea{1, 1, 2, 1}));
  // B2 is not merged, so its merge area is just itself.
  EXPECT_EQ(AreaOf(Object(GetProp(Cell(2, 2).Get(), L"MergeArea")).Get()), (TArea{2, 2, 1, 1}));

  // A1:B1 covers only part of the merge, so the put fails and neither A1 nor B1 changes.
  TOutcome Out = PutProp(Cell(1, 1, 1, 2).Get(), L"Value2", VBlock(1, 2, {VStr(L"x"), VStr(L"y")}));
  EXPECT_EQ(Out.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Out.Description, L"Cannot change part of a merged cell.");
  // A2 alone is also part of the merge and is refused the same way.
  EXPECT_EQ(PutProp(Cell(2, 1).Get(), L"Value2", VStr(L"x")).Description, L"Cannot change part of a merged cell.");
  EXPECT_EQ(Book->Cell(1, 1).TextU(), "top");
  EXPECT_EQ(Book->Cell(1, 2).Kind(), TCellKind::Empty);
  ASSERT_EQ(PutProp(Cell(1, 1).Get(), L"Value2", VStr(L"new")).Hr, S_OK);
  EXPECT_EQ(Book->Cell(1, 1).TextU(), "new");
  // A1:B2 contains the whole merge: A1 and column B take the value while A2 stays blank.
  ASSERT_EQ(PutProp(Cell(1, 1, 2, 2).Get(), L"Value2", VStr(L"all")).Hr, S_OK);
  EXPECT_EQ(Book->Cell(1, 1).TextU(), "all");
  EXPECT_EQ(Book->Cell(2, 1).Kind(), TCellKind::Empty);
  EXPECT_EQ(Book->Cell(2, 2).TextU(), "all");

  Book->Protect(true);
  // Only B1 is unlocked, so B1:B2 touches the locked B2.
  Book->SetLocked(TArea{1, 2, 1, 1}, false);
  ASSERT_EQ(PutProp(Cell(1, 2).Get(), L"Value2", VStr(L"open")).Hr, S_OK);
  Out = PutProp(Cell(1, 2, 2, 1).Get(), L"Value2", VStr(L"shut"));
  EXPECT_EQ(Out.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Out.Description, L"The cell or chart you're trying to change is on a protected sheet.");
  // The refused put leaves B1 with its earlier value rather than writing part of the range.
  EXPECT_EQ(Book->Cell(1, 2).TextU(), "open");
  EXPECT_EQ(Book->Cell(2, 2).TextU(), "all");
}

TEST_F(FakeExcelTest, UsedRangeAndIntersect) {
  TComPtr<IDispatch> Sheet = Object(GetProp(Selection().Get(), L"Worksheet"));
  // An empty sheet's used range is its top-left cell.
  EXPECT_EQ(AreaOf(Object(GetProp(Sheet.Get(), L"UsedRange")).Get()), (TArea{1, 1, 1, 1}));
  Book->SetText(3, 4, "a");
  // A formula whose result is empty text still counts as used, which stretches the used range to
  // row 10.
  Book->SetFormula(10, 2, "=\"\"", TValue::OfText(""));
  Book->SetNumber(5, 7, 1);
  TComPtr<IDispatch> Used = Object(GetProp(Sheet.Get(), L"UsedRange"));
  // D3, B10 and G5 span rows 3 to 10 and columns 2 to 7, giving 8 rows and 6 columns.
  EXPECT_EQ(AreaOf(Used.Get()), (TArea{3, 2, 8, 6}));

  // Picked is columns A:C at full height, plus F9:J13.
  Book->Select({TArea{1, 1, MaxRows, 3}, TArea{9, 6, 5, 5}});
  TComPtr<IDispatch> Picked = Selection();
  TOutcome Common = CallMethod(App.Get(), L"Intersect", {VDisp(Picked.Get()), VDisp(Used.Get())});
  // Against B3:G10, A:C leaves B3:C10 and F9:J13 leaves F9:G10.
  EXPECT_EQ(AreasOf(Object(std::move(Common)).Get()), (std::vector<TArea>{{3, 2, 8, 2}, {9, 6, 2, 2}}));

  // Three ranges; and ranges that do not meet give Nothing.
  Book->Select(TArea{4, 1, 1, MaxColumns});
  TComPtr<IDispatch> Row4 = Selection();
  // Adding row 4 leaves only B4:C4, since the second area starts at row 9.
  Common = CallMethod(App.Get(), L"Intersect", {VDisp(Picked.Get()), VDisp(Used.Get()), VDisp(Row4.Get())});
  EXPECT_EQ(AreasOf(Object(std::move(Common)).Get()), (std::vector<TArea>{{4, 2, 1, 2}}));
  Book->Select(TArea{20, 1, 1, 1});
  // A20 misses the used range, so the answer is Nothing: a null VT_DISPATCH with S_OK, which
  // Object would reject.
  Common = CallMethod(App.Get(), L"Intersect", {VDisp(Selection().Get()), VDisp(Used.Get())});
  ASSERT_EQ(Common.Hr, S_OK);
  EXPECT_EQ(Common.Value.Type(), VT_DISPATCH);
  EXPECT_EQ(V_DISPATCH(Common.Value.Raw()), nullptr);

  // Only ranges of this workbook are taken.
  EXPECT_EQ(CallMethod(App.Get(), L"Intersect", {VDisp(Used.Get()), VInt(1)}).Hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(CallMethod(App.Get(), L"Intersect", {VDisp(Used.Get()), VDisp(Sheet.Get())}).Hr, DISP_E_TYPEMISMATCH);
  auto OtherBook = std::make_shared<TWorkbook>();
  TComPtr<IDispatch> OtherApp = TComPtr<IDispatch>::Attach(CreateApplication(OtherBook));
  TComPtr<IDispatch> Foreign = Object(GetProp(OtherApp.Get(), L"Selection"));
  EXPECT_EQ(CallMethod(App.Get(), L"Intersect", {VDisp(Used.Get()), VDisp(Foreign.Get())}).Hr, DISP_E_EXCEPTION);
}

// --- Sheets -----------------------------------------------------------------

// The text of one cell of a sheet, through Worksheet.Range.
std::wstring CellText(IDispatch* ASheet, const wchar_t* AAddress) {
  // Range takes an address text; Text then requires the cell to hold a string.
  TComPtr<IDispatch> Cell = Object(GetProp(ASheet, L"Range", {VStr(AAddress)}));
  return Text(GetProp(Cell.Get(), L"Value2"));
}

TEST_F(FakeExcelTest, SheetsKeepTheirOwnCellsByIndexAndByName) {
  // AddWorksheet and AddChartSheet return the new sheet's index among all sheets, counting from 1.
  EXPECT_EQ(Book->AddWorksheet("Data"), 2);
  EXPECT_EQ(Book->AddChartSheet("Chart1"), 3);
  EXPECT_EQ(Book->AddWorksheet("Notes"), 4);
  Book->SetText(2, 2, "first");
  // EditSheet picks the sheet that SetText, Protect and Cell act on; Protect here applies to sheet
  // 2 only.
  Book->EditSheet(2);
  Book->SetText(2, 2, "second");
  Book->SetNumber(9, 3, 1);
  Book->Protect(true);
  Book->EditSheet(4);
  Book->SetText(2, 2, "fourth");
  Book->EditSheet(0);
  // EditSheet(0) brings editing back to sheet 1, as EditedSheetIndex shows.
  EXPECT_EQ(Book->EditedSheetIndex(), 1);
  EXPECT_EQ(Book->Cell(2, 2).TextU(), "first");
  EXPECT_FALSE(Book->Protected());

  TComPtr<IDispatch> Workbook = Object(GetProp(App.Get(), L"ActiveWorkbook"));
  EXPECT_EQ(Text(GetProp(Workbook.Get(), L"Name")), L"Book1");
  TComPtr<IDispatch> Worksheets = Object(GetProp(Workbook.Get(), L"Worksheets"));
  TComPtr<IDispatch> Sheets = Object(GetProp(App.Get(), L"Sheets"));
  EXPECT_EQ(Int(GetProp(Worksheets.Get(), L"Count")), 3) << "a chart sheet is no worksheet";
  EXPECT_EQ(Int(GetProp(Sheets.Get(), L"Count")), 4);

  struct TCase {
    IDispatch* Collection;
    VARIANT Key;
    const wchar_t* Name;
    int32_t Index;
    const wchar_t* B2;
  };
  // Worksheets skips the chart sheet, so its Item(3) is Notes, whose Index among all sheets is 4;
  // names match ignoring case.
  const TCase Cases[] = {
      {Worksheets.Get(), VInt(1), L"Sheet1", 1, L"first"},
      {Worksheets.Get(), VInt(2), L"Data", 2, L"second"},
      {Worksheets.Get(), VInt(3), L"Notes", 4, L"fourth"},
      {Worksheets.Get(), VStr(L"notes"), L"Notes", 4, L"fourth"},
      {Sheets.Get(), VInt(4), L"Notes", 4, L"fourth"},
      {Sheets.Get(), VStr(L"DATA"), L"Data", 2, L"second"},
  };
  for (const TCase& C : Cases) {
    TComPtr<IDispatch> Sheet = Object(GetProp(C.Collection, L"Item", {C.Key}));
    EXPECT_EQ(Text(GetProp(Sheet.Get(), L"Name")), C.Name);
    EXPECT_EQ(Int(GetProp(Sheet.Get(), L"Index")), C.Index) << WideToUtf8(C.Name);
    EXPECT_EQ(CellText(Sheet.Get(), L"$B$2"), C.B2);
    // A range answers its own sheet.
    TComPtr<IDispatch> Cells = Object(GetProp(Sheet.Get(), L"Cells"));
    TComPtr<IDispatch> Cell = Object(GetProp(Cells.Get(), L"Item", {VInt(2), VInt(2)}));
    EXPECT_EQ(Text(GetProp(Object(GetProp(Cell.Get(), L"Worksheet")).Get(), L"Name")), C.Name);
  }
  // 0 and 5 are outside the three worksheets, and a chart sheet's name is not among them; each
  // fails with DISP_E_BADINDEX in the exception's Scode.
  for (VARIANT Missing : {VInt(0), VInt(5), VStr(L"Chart1")}) {
    TOutcome Out = GetProp(Worksheets.Get(), L"Item", {Missing});
    EXPECT_EQ(Out.Hr, DISP_E_EXCEPTION);
    EXPECT_EQ(Out.Scode, DISP_E_BADINDEX);
  }

  // The chart sheet is in Sheets only, and has no cells.
  TComPtr<IDispatch> Chart = Object(GetProp(Sheets.Get(), L"Item", {VInt(3)}));
  EXPECT_EQ(Text(GetProp(Chart.Get(), L"Name")), L"Chart1");
  EXPECT_EQ(GetProp(Chart.Get(), L"UsedRange").Hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(GetProp(Chart.Get(), L"Cells").Hr, DISP_E_UNKNOWNNAME);

  // A put through one sheet's range reaches that sheet only; the call log
  // says which sheet each call was on.
  TComPtr<IDispatch> Data = Object(GetProp(Sheets.Get(), L"Item", {VStr(L"Data")}));
  TComPtr<IDispatch> Used = Object(GetProp(Data.Get(), L"UsedRange"));
  // Data holds B2 and C9, so its used range spans 8 rows and 2 columns.
  EXPECT_EQ(AreaOf(Used.Get()), (TArea{2, 2, 8, 2}));
  TOutcome Protected = GetProp(Data.Get(), L"ProtectContents");
  EXPECT_EQ(Protected.Value.Type(), VT_BOOL);
  // Data was protected while it was being edited, so ProtectContents answers True.
  EXPECT_EQ(V_BOOL(Protected.Value.Raw()), VARIANT_TRUE);
  TComPtr<IDispatch> Notes = Object(GetProp(Sheets.Get(), L"Item", {VInt(4)}));
  TComPtr<IDispatch> Target = Object(GetProp(Notes.Get(), L"Range", {VStr(L"A1:B2")}));
  Book->ResetCalls();
  EXPECT_EQ(PutProp(Target.Get(), L"Value2", VStr(L"x")).Hr, S_OK);
  // All four cells of A1:B2 are logged on sheet 4 and none on sheet 1, whose A1 stays blank.
  EXPECT_EQ(Book->Writes(4).size(), 4u);
  EXPECT_TRUE(Book->Writes(1).empty());
  EXPECT_EQ(Book->Calls().back().Sheet, 4);
  EXPECT_EQ(Book->Cell(1, 1).Kind(), TCellKind::Empty);
  Book->EditSheet(4);
  EXPECT_EQ(Book->Cell(2, 2).TextU(), "x");
  Book->EditSheet(0);

  // Ranges of two sheets: no common cells, and the application refuses.
  TComPtr<IDispatch> Here = Selection();
  // The ranges lie on different sheets, so Intersect and Range both refuse them.
  EXPECT_EQ(CallMethod(App.Get(), L"Intersect", {VDisp(Here.Get()), VDisp(Used.Get())}).Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(GetProp(Data.Get(), L"Range", {VDisp(Here.Get())}).Hr, DISP_E_EXCEPTION);
  // Range with two arguments spans both corners: C3 and B2:C9 together give B2:C9.
  TComPtr<IDispatch> Block = Object(GetProp(Data.Get(), L"Range", {VStr(L"C3"), VDisp(Used.Get())}));
  EXPECT_EQ(AreaOf(Block.Get()), (TArea{2, 2, 8, 2}));
  // Row 0 is no row, so the address is refused.
  EXPECT_EQ(GetProp(Data.Get(), L"Range", {VStr(L"B0")}).Hr, DISP_E_EXCEPTION);
}

TEST_F(FakeExcelTest, HiddenSheetsAreListedAndChartSheetsCanBeActive) {
  // The sheets are Sheet1, Hidden, Deep and Plot at indexes 1 to 4.
  Book->AddWorksheet("Hidden");
  Book->AddWorksheet("Deep");
  Book->AddChartSheet("Plot");
  Book->SetSheetVisible(2, xlSheetHidden);
  Book->SetSheetVisible(3, xlSheetVeryHidden);
  TComPtr<IDispatch> Worksheets = Object(GetProp(App.Get(), L"Worksheets"));
  // Worksheets counts hidden and very hidden worksheets but not the chart sheet.
  EXPECT_EQ(Int(GetProp(Worksheets.Get(), L"Count")), 3);
  TComPtr<IDispatch> Hidden = Object(GetProp(Worksheets.Get(), L"Item", {VInt(2)}));
  EXPECT_EQ(Int(GetProp(Hidden.Get(), L"Visible")), xlSheetHidden);
  EXPECT_EQ(Int(GetProp(Object(GetProp(Worksheets.Get(), L"Item", {VInt(3)})).Get(), L"Visible")),
            xlSheetVeryHidden);
  // A hidden sheet cannot be activated, neither through automation nor from the workbook side.
  EXPECT_EQ(CallMethod(Hidden.Get(), L"Activate").Hr, DISP_E_EXCEPTION);
  EXPECT_THROW(Book->ActivateSheet(2), std::logic_error);
  // Visible accepts True as visible; 7 is no visibility value and is refused.
  EXPECT_EQ(PutProp(Hidden.Get(), L"Visible", VBool(true)).Hr, S_OK);
  EXPECT_EQ(Book->SheetVisible(2), xlSheetVisible);
  EXPECT_EQ(PutProp(Hidden.Get(), L"Visible", VInt(7)).Hr, DISP_E_EXCEPTION);

  // Each worksheet keeps its own selection; a chart sheet has none.
  Book->Select(TArea{5, 5, 2, 2});
  EXPECT_EQ(CallMethod(Hidden.Get(), L"Activate").Hr, S_OK);
  EXPECT_EQ(Book->ActiveSheetIndex(), 2);
  EXPECT_EQ(AreaOf(Selection().Get()), (TArea{1, 1, 1, 1}));
  Book->ActivateSheet(4);
  TComPtr<IDispatch> Active = Object(GetProp(App.Get(), L"ActiveSheet"));
  EXPECT_EQ(Text(GetProp(Active.Get(), L"Name")), L"Plot");
  // An active chart sheet has no cells, its selection has no areas, and Book->Cell has no sheet to
  // act on.
  EXPECT_EQ(GetProp(Active.Get(), L"Cells").Hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(GetProp(Selection().Get(), L"Areas").Hr, DISP_E_UNKNOWNNAME);
  EXPECT_THROW(Book->Cell(1, 1), std::logic_error);
  Book->ActivateSheet(1);
  // Going back to sheet 1 restores the selection it kept.
  EXPECT_EQ(AreaOf(Selection().Get()), (TArea{5, 5, 2, 2}));

  // Hiding the active sheet activates the next visible one; the last visible
  // sheet cannot be hidden.
  Book->SetSheetVisible(1, xlSheetHidden);
  EXPECT_EQ(Book->ActiveSheetIndex(), 2);
  Book->SetSheetVisible(4, xlSheetHidden);
  // With 1 and 4 hidden and 3 very hidden, sheet 2 is the last visible sheet, so hiding it fails
  // on both paths.
  EXPECT_THROW(Book->SetSheetVisible(2, xlSheetVeryHidden), std::logic_error);
  EXPECT_EQ(PutProp(Hidden.Get(), L"Visible", VInt(xlSheetHidden)).Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Book->SheetVisible(2), xlSheetVisible);
}

TEST_F(FakeExcelTest, DeletingOneSheetLeavesTheOthersWorking) {
  Book->AddWorksheet("Two");
  Book->AddWorksheet("Three");
  Book->SetText(1, 1, "one");
  Book->EditSheet(3);
  Book->SetText(1, 1, "three");
  Book->EditSheet(0);
  TComPtr<IDispatch> Sheets = Object(GetProp(App.Get(), L"Sheets"));
  TComPtr<IDispatch> Two = Object(GetProp(Sheets.Get(), L"Item", {VInt(2)}));
  TComPtr<IDispatch> TwoCells = Object(GetProp(Two.Get(), L"Range", {VStr(L"A1")}));
  TComPtr<IDispatch> Three = Object(GetProp(Sheets.Get(), L"Item", {VInt(3)}));
  TComPtr<IDispatch> One = Selection();

  // Two is made active before it is deleted, so the test also checks which sheet takes over.
  Book->ActivateSheet(2);
  Book->DeleteSheet(2);
  EXPECT_EQ(Book->SheetCount(), 2);
  EXPECT_EQ(Book->ActiveSheetIndex(), 2) << "the next sheet becomes active";
  // A name that no longer exists gives index 0.
  EXPECT_EQ(Book->SheetIndex("Two"), 0);
  for (IDispatch* Gone : {Two.Get(), TwoCells.Get()}) {
    TOutcome Out = GetProp(Gone, L"Name");
    // A range has no Name member, so it is probed through Value2 instead; both kinds of object
    // must fail with ObjectRequired.
    if (Out.Hr == DISP_E_UNKNOWNNAME) Out = GetProp(Gone, L"Value2");
    EXPECT_EQ(Out.Hr, DISP_E_EXCEPTION);
    EXPECT_EQ(Out.Scode, ObjectRequired);
  }
  // Three moves down to index 2, and objects of the remaining sheets keep working.
  EXPECT_EQ(Int(GetProp(Three.Get(), L"Index")), 2);
  EXPECT_EQ(CellText(Three.Get(), L"A1"), L"three");
  EXPECT_EQ(Text(GetProp(One.Get(), L"Value2")), L"one");
  EXPECT_EQ(Int(GetProp(Sheets.Get(), L"Count")), 2);

  // The sheet-wide DeleteSheet replaces the active sheet only.
  Book->DeleteSheet();
  EXPECT_EQ(Book->SheetName(2), "Three");
  // The old object of the replaced sheet now fails, even though a sheet of that name is at index 2
  // again.
  EXPECT_EQ(GetProp(Three.Get(), L"Name").Scode, ObjectRequired);
  EXPECT_EQ(Text(GetProp(One.Get(), L"Value2")), L"one");
  Book->DeleteSheet(2);
  // Deleting the only sheet left must throw.
  EXPECT_THROW(Book->DeleteSheet(1), std::logic_error) << "a workbook keeps one visible sheet";
}

TEST_F(FakeExcelTest, SheetNamesFollowTheApplicationsRules) {
  for (const char* Bad : {"", "a:b", "a/b", "a\\b", "a?b", "a*b", "a[b", "a]b", "'a", "a'",
                          "abcdefghijklmnopqrstuvwxyz123456", "SHEET1"})
    EXPECT_THROW(Book->AddWorksheet(Bad), std::invalid_argument) << Bad;
  EXPECT_EQ(Book->AddWorksheet("Thirty-one characters, all told"), 2);
  // Renaming a sheet to a case variant of its own name is allowed.
  Book->RenameSheet(1, "sheet1");
  EXPECT_EQ(Book->SheetName(1), "sheet1");
  TComPtr<IDispatch> Second = Object(GetProp(Object(GetProp(App.Get(), L"Worksheets")).Get(), L"Item", {VInt(2)}));
  EXPECT_EQ(PutProp(Second.Get(), L"Name", VStr(L"SHEET1")).Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(PutProp(Second.Get(), L"Name", VStr(L"Totals")).Hr, S_OK);
  EXPECT_EQ(Book->SheetIndex("totals"), 2);
  EXPECT_THROW(Book->SheetName(3), std::out_of_range);
  EXPECT_THROW(Book->EditSheet(3), std::out_of_range);
}

// --- Call log ---------------------------------------------------------------

TEST_F(FakeExcelTest, CallLogRecordsEveryInvoke) {
  // The two areas are A1:B2 and E5:G5.
  const TArea First{1, 1, 2, 2}, Second{5, 5, 1, 3};
  Book->Select({First, Second});
  {
    TComPtr<IDispatch> Range = Selection();
    // Member names are matched ignoring case, but the log records the member's own spelling.
    TComPtr<IDispatch> Areas = Object(GetProp(Range.Get(), L"AREAS"));  // any case
    // The result is thrown away, but Int still fails the test if the call fails.
    Int(GetProp(Areas.Get(), L"Count"));
    for (int32_t I = 1; I <= 2; ++I) {
      TComPtr<IDispatch> Area = Object(CallMethod(Areas.Get(), L"Item", {VInt(I)}));
      Int(GetProp(Object(GetProp(Area.Get(), L"Rows")).Get(), L"Count"));
      GetProp(Area.Get(), L"Value2");
    }
    TComPtr<IDispatch> Cell = Object(
        CallMethod(Object(GetProp(Range.Get(), L"Cells")).Get(), L"Item", {VInt(2), VInt(1)}));
    PutProp(Cell.Get(), L"Value2", VStr(L"w"));
  }

  using K = TCallKind;
  struct TWant {
    std::string_view Object, Member;
    TCallKind Kind;
    TArea Area;
  };
  // Application calls log no area; the put goes to A2, which is Item(2, 1) from A1.
  const TArea None{0, 0, 0, 0}, A2{2, 1, 1, 1};
  // Calls on a collection log the area of the range it came from, so both Areas.Item calls log
  // First, while calls on each area log that area. Cells is logged as a Range member, and so is
  // its Item.
  const std::vector<TWant> Want = {
      {"Application", "Selection", K::Get, None},
      {"Range", "Areas", K::Get, First},
      {"Areas", "Count", K::Get, First},
      {"Areas", "Item", K::Method, First},
      {"Range", "Rows", K::Get, First},
      {"Rows", "Count", K::Get, First},
      {"Range", "Value2", K::Get, First},
      {"Areas", "Item", K::Method, First},
      {"Range", "Rows", K::Get, Second},
      {"Rows", "Count", K::Get, Second},
      {"Range", "Value2", K::Get, Second},
      {"Range", "Cells", K::Get, First},
      {"Range", "Item", K::Method, First},
      {"Range", "Value2", K::Put, A2},
  };
  const std::vector<TCall>& Calls = Book->Calls();
  ASSERT_EQ(Calls.size(), Want.size());
  for (size_t I = 0; I < Want.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(Calls[I].Object, Want[I].Object);
    EXPECT_EQ(Calls[I].Member, Want[I].Member);
    EXPECT_EQ(Calls[I].Kind, Want[I].Kind);
    EXPECT_EQ(Calls[I].Area, Want[I].Area);
    EXPECT_EQ(Calls[I].Result, S_OK);
  }
  // CountCalls without an object name counts over every object kind; CountCallsOn filters by area,
  // and member names are compared ignoring case.
  EXPECT_EQ(Book->CountCalls("Value2", K::Get), 2u);
  EXPECT_EQ(Book->CountCalls("Areas", "Item", K::Method), 2u);
  EXPECT_EQ(Book->CountCalls("Range", "Item", K::Method), 1u);
  EXPECT_EQ(Book->CountCallsOn(Second, "Value2", K::Get), 1u);
  EXPECT_EQ(Book->CountCallsOn(First, "value2", K::Get), 1u);
  EXPECT_EQ(Book->Writes(), (std::vector<TCellRef>{{2, 1}}));

  Book->ResetCalls();
  EXPECT_TRUE(Book->Calls().empty());
}

// --- Fault injection --------------------------------------------------------

TEST_F(FakeExcelTest, FaultsFailTheChosenCalls) {
  Book->Select(TArea{1, 1, 2, 2});
  TComPtr<IDispatch> Range = Selection();

  // Only the second read fails, with the test's message.
  Book->FailNth("Range", "Value2", TCallKind::Get, 2, "read refused");
  EXPECT_EQ(GetProp(Range.Get(), L"Value2").Hr, S_OK);
  TOutcome Out = GetProp(Range.Get(), L"Value2");
  EXPECT_EQ(Out.Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Out.Description, L"read refused");
  EXPECT_EQ(Out.Scode, HostError);
  EXPECT_EQ(Out.Value.Type(), VT_EMPTY);
  // After the nth call the fault no longer fires.
  EXPECT_EQ(GetProp(Range.Get(), L"Value2").Hr, S_OK);

  // A put on one chosen cell fails and leaves it alone; without EXCEPINFO
  // the caller gets the code itself.
  TFault Put;
  Put.Member = "Value2";
  Put.Kind = TCallKind::Put;
  Put.On = TArea{2, 2, 1, 1};
  Put.Code = E_ACCESSDENIED;
  Book->AddFault(Put);
  TComPtr<IDispatch> Cells = Object(GetProp(Range.Get(), L"Cells"));
  for (int32_t C = 1; C <= 2; ++C) {
    TComPtr<IDispatch> Cell = Object(CallMethod(Cells.Get(), L"Item", {VInt(2), VInt(C)}));
    // Without an EXCEPINFO the fault's Code comes back as the HRESULT itself instead of
    // DISP_E_EXCEPTION.
    const TOutcome Written = Invoke(Cell.Get(), L"Value2", DISPATCH_PROPERTYPUT, {VStr(L"v")},
                                    /*AWithExcepInfo=*/false);
    EXPECT_EQ(Written.Hr, C == 1 ? S_OK : E_ACCESSDENIED) << C;
  }
  EXPECT_EQ(Book->Cell(2, 1).TextU(), "v");
  EXPECT_EQ(Book->Cell(2, 2).Kind(), TCellKind::Empty);
  EXPECT_EQ(Book->Writes(), (std::vector<TCellRef>{{2, 1}}));

  // Every call, on any object kind.
  Book->FailAlways("", "Count", TCallKind::Get, "no count");
  EXPECT_EQ(GetProp(Object(GetProp(Range.Get(), L"Rows")).Get(), L"Count").Description,
            L"no count");
  EXPECT_EQ(GetProp(Range.Get(), L"Count").Description, L"no count");
  Book->FailAlways("Application", "Selection", TCallKind::Get, "no selection");
  EXPECT_EQ(GetProp(App.Get(), L"Selection").Description, L"no selection");

  Book->ClearFaults();
  // Once the faults are cleared the 2 x 2 range counts 4 again.
  EXPECT_EQ(Int(GetProp(Range.Get(), L"Count")), 4);
  EXPECT_EQ(GetProp(App.Get(), L"Selection").Hr, S_OK);
}

// --- The Application object -------------------------------------------------

TEST_F(FakeExcelTest, ApplicationMembers) {
  EXPECT_EQ(Text(GetProp(App.Get(), L"Version")), L"16.0");
  Book->SetVersion("11.0");
  EXPECT_EQ(Text(GetProp(App.Get(), L"Version")), L"11.0");
  Book->SetVersionFails(true);
  EXPECT_EQ(GetProp(App.Get(), L"Version").Hr, DISP_E_EXCEPTION);

  // The application's own bars are there from the start.
  TComPtr<IDispatch> Bars = Object(GetProp(App.Get(), L"CommandBars"));
  // Four bars exist before any Add, so a new bar becomes Item 5.
  EXPECT_EQ(Int(GetProp(Bars.Get(), L"Count")), 4);

  TComPtr<IUnknown> Unknown;
  EXPECT_EQ(App->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(Unknown.Put())), S_OK);
  TComPtr<IDispatch> Dispatch;
  EXPECT_EQ(App->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(Dispatch.Put())), S_OK);
  // A caller that passes no result VARIANT gets no object to leak.
  LPOLESTR Name = const_cast<LPOLESTR>(L"Selection");
  DISPID Id = DISPID_UNKNOWN;
  ASSERT_EQ(App->GetIDsOfNames(IID_NULL, &Name, 1, 0, &Id), S_OK);
  DISPPARAMS NoArgs{nullptr, nullptr, 0, 0};
  // Invoke without a result VARIANT must release the selection object it made, leaving the live
  // count unchanged.
  const long Live = LiveObjectCount();
  EXPECT_EQ(App->Invoke(Id, IID_NULL, 0, DISPATCH_PROPERTYGET, &NoArgs, nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(LiveObjectCount(), Live);

  // Other starts non-null so the test can see a failed QueryInterface clear it.
  void* Other = reinterpret_cast<void*>(1);
  EXPECT_EQ(App->QueryInterface(IID_IClassFactory, &Other), E_NOINTERFACE);
  EXPECT_EQ(Other, nullptr);
}

// Objects keep the workbook; a test that drops its own pointer still reads.
// A sink that counts the event calls it gets.
class TCountingSink final : public IDispatch {
 public:
  // Calls holds the DISPID of each invoke that has the button-event argument shape.
  std::vector<DISPID> Calls;
  // The sink also answers the button event interface, which Advise may ask for.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AObject) override {
    if (IsEqualIID(AIid, IID_IUnknown) || IsEqualIID(AIid, IID_IDispatch) ||
        IsEqualIID(AIid, mvn::fake::IID_CommandBarButtonEvents)) {
      *AObject = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *AObject = nullptr;
    return E_NOINTERFACE;
  }
  // The counts only record references; nothing is deleted because the sink lives on the test's
  // stack, and FRefs starts at 1 for that owner.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++FRefs; }
  ULONG STDMETHODCALLTYPE Release() override { return --FRefs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID AId, REFIID, LCID, WORD, DISPPARAMS* AParams, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    // rgvarg holds the arguments last first, so rgvarg[1] is the first parameter, an object, and
    // rgvarg[0] a by-reference VARIANT_BOOL.
    if (AParams && AParams->cArgs == 2 && V_VT(&AParams->rgvarg[1]) == VT_DISPATCH &&
        V_VT(&AParams->rgvarg[0]) == (VT_BYREF | VT_BOOL))
      Calls.push_back(AId);
    return S_OK;
  }
  ULONG FRefs = 1;
};

// Bars by index and by name, a name taken only once, controls, and buttons
// whose Click reaches advised sinks until they unadvise.
TEST_F(FakeExcelTest, CommandBarsAndButtonEvents) {
  TComPtr<IDispatch> Bars = Object(GetProp(App.Get(), L"CommandBars"));
  // The last argument sets the bar as temporary, as the Find check below shows.
  TComPtr<IDispatch> Bar =
      Object(CallMethod(Bars.Get(), L"Add", {VStr(L"Mine"), VInt(1), VBool(false), VBool(true)}));
  EXPECT_EQ(CallMethod(Bars.Get(), L"Add", {VStr(L"Mine")}).Hr, DISP_E_EXCEPTION);
  EXPECT_EQ(Text(GetProp(Object(GetProp(Bars.Get(), L"Item", {VInt(5)})).Get(), L"Name")), L"Mine");
  EXPECT_EQ(Text(GetProp(Object(GetProp(Bars.Get(), L"Item", {VStr(L"Mine")})).Get(), L"Name")), L"Mine");
  // Unlike sheet names, bar names are matched with their case.
  EXPECT_EQ(GetProp(Bars.Get(), L"Item", {VStr(L"mine")}).Hr, DISP_E_EXCEPTION);
  EXPECT_TRUE(Book->CommandBars().Find("Mine")->Temporary);

  TComPtr<IDispatch> Controls = Object(GetProp(Bar.Get(), L"Controls"));
  // Controls.Add gives a button object that the Caption put and the event connection below both
  // use.
  TComPtr<IDispatch> Button = Object(CallMethod(Controls.Get(), L"Add", {VInt(1)}));
  EXPECT_EQ(Int(GetProp(Controls.Get(), L"Count")), 1);
  EXPECT_EQ(PutProp(Button.Get(), L"Caption", VStr(L"Go")).Hr, S_OK);
  EXPECT_EQ(Book->CommandBars().Find("Mine")->Controls[0]->CaptionU(), "Go");

  TComPtr<IConnectionPointContainer> Container;
  ASSERT_EQ(Button->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(Container.Put())), S_OK);
  TComPtr<IConnectionPoint> Point;
  ASSERT_EQ(Container->FindConnectionPoint(mvn::fake::IID_CommandBarButtonEvents, Point.Put()), S_OK);
  TCountingSink Sink;
  DWORD Cookie = 0;
  ASSERT_EQ(Point->Advise(&Sink, &Cookie), S_OK);
  // A zero cookie would be refused by Unadvise, so Advise must hand out a nonzero one.
  EXPECT_NE(Cookie, 0u);
  EXPECT_EQ(Book->CommandBars().AdvisedSinks(), 1u);
  // Fire clicks control 0 of the bar and returns how many sinks it reached; the sink sees DISPID
  // 1.
  EXPECT_EQ(Book->CommandBars().Fire("Mine", 0), 1);
  EXPECT_EQ(Sink.Calls, std::vector<DISPID>{1});
  // An unknown cookie is refused and the real connection stays.
  EXPECT_EQ(Point->Unadvise(Cookie + 1), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(Point->Unadvise(Cookie), S_OK);
  EXPECT_EQ(Book->CommandBars().Fire("Mine", 0), 0);
  // After Unadvise the count is back at 1, so the reference Advise took has been released.
  EXPECT_EQ(Sink.FRefs, 1u) << "the stand-in let the sink go";

  // After Delete the bar is gone from the collection, and its old object fails.
  EXPECT_EQ(CallMethod(Bar.Get(), L"Delete").Hr, S_OK);
  EXPECT_EQ(Book->CommandBars().CountNamed("Mine"), 0u);
  EXPECT_EQ(GetProp(Bar.Get(), L"Name").Hr, DISP_E_EXCEPTION);
}

TEST_F(FakeExcelTest, ObjectsKeepTheWorkbookAlive) {
  Book->SetText(1, 1, "kept");
  // The weak pointer watches the workbook without keeping it.
  std::weak_ptr<TWorkbook> Weak = Book;
  TComPtr<IDispatch> Range = Selection();
  App.Reset();
  // With App and the test's own pointer gone, only the range object still holds the workbook.
  Book.reset();
  ASSERT_FALSE(Weak.expired());
  EXPECT_EQ(Text(GetProp(Range.Get(), L"Value2")), L"kept");
  Range.Reset();
  // Releasing the last object frees the workbook.
  EXPECT_TRUE(Weak.expired());
}

// --- Protocol errors ----------------------------------------------------------

TEST_F(FakeExcelTest, BadCallsAreRejected) {
  // Two areas, so Areas has items 1 and 2.
  Book->Select({TArea{1, 1, 2, 2}, TArea{4, 4, 1, 1}});
  TComPtr<IDispatch> Range = Selection();
  TComPtr<IDispatch> Areas = Object(GetProp(Range.Get(), L"Areas"));

  struct TCase {
    const char* Name;
    IDispatch* Target;
    const wchar_t* Member;
    WORD Flags;
    std::vector<VARIANT> Args;
    HRESULT Want;
  };
  std::vector<TCase> Cases;
  Cases.push_back({"unknown name", Range.Get(), L"Formula", DISPATCH_PROPERTYGET, {},
                   DISP_E_UNKNOWNNAME});
  Cases.push_back({"Item without index", Areas.Get(), L"Item", DISPATCH_METHOD, {},
                   DISP_E_BADPARAMCOUNT});
  // Item on Areas takes exactly one index.
  Cases.push_back({"Item with two indexes", Areas.Get(), L"Item", DISPATCH_METHOD,
                   {VInt(1), VInt(1)}, DISP_E_BADPARAMCOUNT});
  Cases.push_back({"Item with text", Areas.Get(), L"Item", DISPATCH_METHOD, {VStr(L"two")},
                   DISP_E_TYPEMISMATCH});
  // An omitted required argument gives DISP_E_PARAMNOTOPTIONAL, which differs from passing none at
  // all.
  Cases.push_back({"Item missing", Areas.Get(), L"Item", DISPATCH_METHOD, {VMissing()},
                   DISP_E_PARAMNOTOPTIONAL});
  // Item on a range takes a row and a column, so one index is too few.
  Cases.push_back({"Cells.Item with one index", Range.Get(), L"Item", DISPATCH_METHOD, {VInt(1)},
                   DISP_E_BADPARAMCOUNT});
  Cases.push_back({"column as text", Range.Get(), L"Item", DISPATCH_METHOD,
                   {VInt(1), VStr(L"B")}, DISP_E_TYPEMISMATCH});
  Cases.push_back({"SpecialCells without type", Range.Get(), L"SpecialCells", DISPATCH_METHOD,
                   {}, DISP_E_BADPARAMCOUNT});
  Cases.push_back({"Count with an argument", Range.Get(), L"Count", DISPATCH_PROPERTYGET,
                   {VInt(1)}, DISP_E_BADPARAMCOUNT});
  // Value2 is a property; calling it with the method flag alone does not find it.
  Cases.push_back({"property called as method only", Range.Get(), L"Value2", DISPATCH_METHOD, {},
                   DISP_E_MEMBERNOTFOUND});
  Cases.push_back({"method read as property", Range.Get(), L"SpecialCells",
                   DISPATCH_PROPERTYGET, {VInt(xlCellTypeFormulas)}, DISP_E_MEMBERNOTFOUND});
  Cases.push_back({"put on read-only", Range.Get(), L"Row", DISPATCH_PROPERTYPUT, {VInt(3)},
                   DISP_E_MEMBERNOTFOUND});
  for (TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TOutcome Out = Invoke(Case.Target, Case.Member, Case.Flags, std::move(Case.Args));
    EXPECT_EQ(Out.Hr, Case.Want) << Describe(Out);
    // Every refused call leaves the result empty.
    EXPECT_EQ(Out.Value.Type(), VT_EMPTY);
  }

  // An object is no cell value.
  TComPtr<IDispatch> A1 = Object(CallMethod(Range.Get(), L"Item", {VInt(1), VInt(1)}));
  VARIANT ObjectArg;
  VariantInit(&ObjectArg);
  V_VT(&ObjectArg) = VT_DISPATCH;
  V_DISPATCH(&ObjectArg) = Areas.Get();
  // The manual AddRef is the reference PutProp's clearing releases.
  Areas->AddRef();
  EXPECT_EQ(PutProp(A1.Get(), L"Value2", ObjectArg).Hr, DISP_E_TYPEMISMATCH);

  // The offending argument is named by its place in rgvarg (reversed).
  EXPECT_EQ(CallMethod(Range.Get(), L"Item", {VStr(L"A"), VInt(1)}).ArgErr, 1u);
  EXPECT_EQ(CallMethod(Range.Get(), L"Item", {VInt(1), VStr(L"A")}).ArgErr, 0u);

  // A put without its DISPID_PROPERTYPUT name, and a get with named arguments.
  DISPID Id = DISPID_UNKNOWN;
  LPOLESTR Name = const_cast<LPOLESTR>(L"Value2");
  ASSERT_EQ(Range->GetIDsOfNames(IID_NULL, &Name, 1, 0, &Id), S_OK);
  // A VT_I4 owns nothing, so Arg needs no clearing.
  VARIANT Arg = VInt(1);
  DISPPARAMS Unnamed{&Arg, nullptr, 1, 0};
  // A put whose value is not named DISPID_PROPERTYPUT is refused with DISP_E_PARAMNOTFOUND.
  EXPECT_EQ(Range->Invoke(Id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &Unnamed, nullptr, nullptr,
                          nullptr),
            DISP_E_PARAMNOTFOUND);
  DISPID Named = 7;
  // Any named argument on a get is refused, whatever DISPID it names.
  DISPPARAMS WithNames{&Arg, &Named, 1, 1};
  TVariant Result;
  EXPECT_EQ(Range->Invoke(Id, IID_NULL, 0, DISPATCH_PROPERTYGET, &WithNames, Result.Put(),
                          nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  DISPPARAMS NoArgs{nullptr, nullptr, 0, 0};
  // riid must be IID_NULL; any other value is refused.
  EXPECT_EQ(Range->Invoke(Id, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &NoArgs, Result.Put(),
                          nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  // A DISPID of another class is not a member of this one.
  Name = const_cast<LPOLESTR>(L"Count");
  // DISPIDs belong to the class that issued them, so Areas' Count id is no member of Range.
  ASSERT_EQ(Areas->GetIDsOfNames(IID_NULL, &Name, 1, 0, &Id), S_OK);
  EXPECT_EQ(Range->Invoke(Id, IID_NULL, 0, DISPATCH_PROPERTYGET, &NoArgs, Result.Put(), nullptr,
                          nullptr),
            DISP_E_MEMBERNOTFOUND);
  // Named parameters are not known.
  LPOLESTR Names[2] = {const_cast<LPOLESTR>(L"SpecialCells"), const_cast<LPOLESTR>(L"Type")};
  DISPID Ids[2] = {0, 0};
  // Names after the first would be parameter names; none are known, so that slot gets
  // DISPID_UNKNOWN.
  EXPECT_EQ(Range->GetIDsOfNames(IID_NULL, Names, 2, 0, Ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Ids[1], DISPID_UNKNOWN);
}

}  // namespace
}  // namespace mvn::fake
