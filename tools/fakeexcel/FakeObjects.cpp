// The automation objects of the stand-in. Each class answers a small member
// table through IDispatch only; there is no type library and no vtable
// interface beyond IDispatch, so a client can reach them only by late
// binding. DISPIDs differ between classes, so a client that reuses a DISPID
// learnt from another class gets DISP_E_MEMBERNOTFOUND, as it would from the
// real application.
#include "fakeexcel/FakeExcel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "base/uUnicode.h"
#include "base/uComPtr.h"
#include "fakeexcel/FakeCommandBars.h"
#include "fakeexcel/FakeDispatch.h"
#include "fakeexcel/FakeInternal.h"

namespace mvn::fake {

namespace {

// A value put into a cell, as the cell keeps it.
TValue PutToValue(const VARIANT* AValue) {
  TVariant Plain;
  if (FAILED(VariantCopyInd(Plain.Put(), const_cast<VARIANT*>(AValue))))
    throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
  const VARIANT* V = &Plain.Value();
  switch (V_VT(V)) {
    case VT_EMPTY:
    case VT_NULL: return TValue{};
    case VT_BSTR: {
      // The application keeps no empty constant: "" clears the cell.
      const UINT Length = SysStringLen(V_BSTR(V));
      if (Length == 0) return TValue{};
      return TValue::OfText(std::wstring_view(V_BSTR(V), Length));
    }
    case VT_BOOL: return TValue::OfBool(V_BOOL(V) != VARIANT_FALSE);
    case VT_ERROR:
      if ((uint32_t(V_ERROR(V)) & 0xFFFF0000u) == 0x800A0000u)
        return TValue::OfError(int32_t(V_ERROR(V) & 0xFFFF));
      break;
    case VT_DISPATCH:
    case VT_UNKNOWN: break;
    default:
      if (V_VT(V) & VT_ARRAY) break;
      TVariant Number;
      if (SUCCEEDED(VariantChangeType(Number.Put(), Plain.Raw(), 0, VT_R8)))
        return TValue::OfNumber(V_R8(Number.Raw()));
      break;
  }
  throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
}

// The values an array put lays over AArea, row by row: element (r, c) of the
// array (a one-dimensional array is one row) goes to the area's cell (r, c),
// each converted as a single put converts it; cells beyond the array get
// #N/A, as in the application.
std::vector<TValue> ArrayToValues(SAFEARRAY* AArray, const TArea& AArea) {
  const UINT Dims = AArray ? SafeArrayGetDim(AArray) : 0;
  VARTYPE Type = VT_EMPTY;
  if ((Dims != 1 && Dims != 2) || FAILED(SafeArrayGetVartype(AArray, &Type)))
    throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
  const UINT ElementSize = SafeArrayGetElemsize(AArray);
  const bool Scalar = Type != VT_DECIMAL && Type != VT_RECORD && Type != VT_DISPATCH &&
                      Type != VT_UNKNOWN && ElementSize <= sizeof(LONGLONG);
  if (Type != VT_VARIANT && !Scalar) throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
  LONG Lower[2] = {0, 0}, Upper[2] = {0, 0};
  for (UINT D = 0; D < Dims; ++D) {
    SafeArrayGetLBound(AArray, D + 1, &Lower[D]);
    SafeArrayGetUBound(AArray, D + 1, &Upper[D]);
  }
  const int64_t ArrayRows = Dims == 2 ? int64_t(Upper[0]) - Lower[0] + 1 : 1;
  const int64_t ArrayCols = Dims == 2 ? int64_t(Upper[1]) - Lower[1] + 1 : int64_t(Upper[0]) - Lower[0] + 1;

  void* Data = nullptr;
  if (FAILED(SafeArrayAccessData(AArray, &Data))) throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
  struct TUnaccess {
    SAFEARRAY* Array;
    ~TUnaccess() { SafeArrayUnaccessData(Array); }
  } Unaccess{AArray};

  std::vector<TValue> Values;
  Values.reserve(size_t(AArea.CellCount()));
  for (int64_t R = 0; R < AArea.Rows; ++R)
    for (int64_t C = 0; C < AArea.Columns; ++C) {
      if (R >= ArrayRows || C >= ArrayCols) {
        Values.push_back(TValue::OfError(xlErrNA));
        continue;
      }
      // The first dimension runs fastest.
      const BYTE* Element = static_cast<const BYTE*>(Data) + size_t(R + C * ArrayRows) * ElementSize;
      if (Type == VT_VARIANT) {
        Values.push_back(PutToValue(reinterpret_cast<const VARIANT*>(Element)));
      } else {
        VARIANT Borrowed;  // shares the element's contents; never cleared
        VariantInit(&Borrowed);
        V_VT(&Borrowed) = Type;
        std::memcpy(&V_I8(&Borrowed), Element, ElementSize);
        Values.push_back(PutToValue(&Borrowed));
      }
    }
  return Values;
}

// --- Objects ----------------------------------------------------------------

// Rows and Columns of a range: only their Count is asked for, which is the
// height or width of the range's first area.
class TSizeObject final : public TDispObject {
 public:
  // ARows: the range's Rows, else its Columns.
  TSizeObject(std::shared_ptr<TWorkbook> ABook, bool ARows, const TArea& AArea)
      : TDispObject(std::move(ABook), ARows ? "Rows" : "Columns",
                    ARows ? RowsMembers : ColumnsMembers),
        FArea(AArea),
        FCount(ARows ? AArea.Rows : AArea.Columns) {}

 private:
  static constexpr TMember RowsMembers[] = {{"Count", 0x4001, acGet, 0, 0}};
  static constexpr TMember ColumnsMembers[] = {{"Count", 0x5001, acGet, 0, 0}};

  void Do(const TMember&, TCallKind, const TArgs&, const VARIANT*, VARIANT* AResult) override {
    ReturnInt(AResult, FCount);
  }
  TArea LogArea() const override { return FArea; }

  TArea FArea;
  int32_t FCount;
};

class TRange;
IDispatch* NewWorksheet(const std::shared_ptr<TWorkbook>& ABook);

// Lets the application's own members tell its ranges from other objects
// (Intersect takes ranges as arguments); not an interface clients know.
// {6F1C2B1E-3A57-4D8E-9B43-2E5C7A0D9F11}
constexpr IID IID_StandInRange = {0x6f1c2b1e, 0x3a57, 0x4d8e, {0x9b, 0x43, 0x2e, 0x5c, 0x7a, 0x0d, 0x9f, 0x11}};

class TAreas final : public TDispObject {
 public:
  TAreas(std::shared_ptr<TWorkbook> ABook, std::vector<TArea> AAreas)
      : TDispObject(std::move(ABook), "Areas", Members), FAreas(std::move(AAreas)) {}

 private:
  enum : DISPID { idCount = 0x3001, idItem = DISPID_VALUE };
  static constexpr TMember Members[] = {
      {"Count", idCount, acGet, 0, 0},
      {"Item", idItem, acGet | acMethod, 1, 1},
  };

  void Do(const TMember& AMember, TCallKind, const TArgs& AArgs, const VARIANT*,
          VARIANT* AResult) override;
  TArea LogArea() const override { return FAreas.front(); }

  std::vector<TArea> FAreas;
};

class TRange final : public TDispObject {
 public:
  TRange(std::shared_ptr<TWorkbook> ABook, std::vector<TArea> AAreas)
      : TDispObject(std::move(ABook), "Range", Members), FAreas(std::move(AAreas)),
        FGeneration(Book().SheetGeneration()) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AObject) override {
    if (AObject && IsEqualIID(AIid, IID_StandInRange)) {
      *AObject = this;
      AddRef();
      return S_OK;
    }
    return TDispObject::QueryInterface(AIid, AObject);
  }
  const std::vector<TArea>& Areas() const { return FAreas; }
  bool Of(const TWorkbook& ABook) const { return &Book() == &ABook; }

 private:
  enum : DISPID {
    idAreas = 0x2001,
    idRows,
    idColumns,
    idCount,
    idRow,
    idColumn,
    idValue2,
    idCells,
    idItem,
    idSpecialCells,
    idResize,
    idWorksheet,
    idHasFormula,
    idNumberFormat,
    idPrefixCharacter,
    idMergeCells,
    idMergeArea,
  };
  static constexpr TMember Members[] = {
      {"Areas", idAreas, acGet, 0, 0},
      {"Rows", idRows, acGet, 0, 0},
      {"Columns", idColumns, acGet, 0, 0},
      {"Count", idCount, acGet, 0, 0},
      {"Row", idRow, acGet, 0, 0},
      {"Column", idColumn, acGet, 0, 0},
      {"Value2", idValue2, acGet | acPut, 0, 0},
      {"Cells", idCells, acGet, 0, 0},
      {"Item", idItem, acGet | acMethod, 2, 2},
      {"SpecialCells", idSpecialCells, acMethod, 1, 2},
      {"Resize", idResize, acGet, 0, 2},
      {"Worksheet", idWorksheet, acGet, 0, 0},
      {"HasFormula", idHasFormula, acGet, 0, 0},
      {"NumberFormat", idNumberFormat, acGet, 0, 0},
      {"PrefixCharacter", idPrefixCharacter, acGet, 0, 0},
      {"MergeCells", idMergeCells, acGet, 0, 0},
      {"MergeArea", idMergeArea, acGet, 0, 0},
  };

  const TArea& First() const { return FAreas.front(); }
  TArea LogArea() const override { return First(); }

  void Do(const TMember& AMember, TCallKind AKind, const TArgs& AArgs, const VARIANT* APutValue,
          VARIANT* AResult) override {
    if (FGeneration != Book().SheetGeneration()) Fail(L"Object required", ObjectRequired);
    switch (AMember.Id) {
      case idAreas:
        ReturnObject(AResult, new TAreas(BookPtr(), FAreas));
        break;
      case idRows:
        ReturnObject(AResult, new TSizeObject(BookPtr(), true, First()));
        break;
      case idColumns:
        ReturnObject(AResult, new TSizeObject(BookPtr(), false, First()));
        break;
      case idCount: {
        int64_t Total = 0;
        for (const TArea& A : FAreas) Total += A.CellCount();
        if (Total > INT32_MAX) Fail(L"Overflow", DISP_E_OVERFLOW);
        ReturnInt(AResult, int32_t(Total));
        break;
      }
      case idRow: ReturnInt(AResult, First().Row); break;
      case idColumn: ReturnInt(AResult, First().Column); break;
      case idValue2:
        if (AKind == TCallKind::Put)
          PutValue2(APutValue);
        else
          GetValue2(AResult);
        break;
      case idCells:
        ReturnObject(AResult, new TRange(BookPtr(), FAreas));
        break;
      case idItem: {
        // Counted from the top-left cell of the first area; like the
        // application, indexes beyond the area are allowed.
        const int64_t Row = int64_t(First().Row) + AArgs.Int(0) - 1;
        const int64_t Column = int64_t(First().Column) + AArgs.Int(1) - 1;
        if (Row < 1 || Row > MaxRows || Column < 1 || Column > MaxColumns)
          Fail(L"Unable to get the Item property of the Range class");
        ReturnObject(AResult,
                     new TRange(BookPtr(), {TArea{int32_t(Row), int32_t(Column), 1, 1}}));
        break;
      }
      case idSpecialCells: SpecialCells(AArgs, AResult); break;
      case idResize: Resize(AArgs, AResult); break;
      case idWorksheet: ReturnObject(AResult, NewWorksheet(BookPtr())); break;
      case idHasFormula: HasFormula(AResult); break;
      case idNumberFormat: NumberFormat(AResult); break;
      case idPrefixCharacter:
        ReturnText(AResult, TBookAccess::Prefixed(Book(), First().Row, First().Column) ? L"'" : L"");
        break;
      case idMergeCells: MergeCells(AResult); break;
      case idMergeArea: {
        const std::optional<TArea> M = Book().MergeAreaAt(First().Row, First().Column);
        ReturnObject(AResult, new TRange(BookPtr(), {M ? *M : TArea{First().Row, First().Column, 1, 1}}));
        break;
      }
    }
  }

  // The format shared by every cell of the first area; Null when they differ.
  void NumberFormat(VARIANT* AResult) {
    const TArea& A = First();
    if (A.CellCount() > MaxValueCells) Fail(L"Unable to get the NumberFormat property of the Range class");
    const std::string Format = Book().NumberFormat(A.Row, A.Column);
    for (int32_t R = A.Row; R < A.Row + A.Rows; ++R)
      for (int32_t C = A.Column; C < A.Column + A.Columns; ++C)
        if (Book().NumberFormat(R, C) != Format) {
          if (AResult) V_VT(AResult) = VT_NULL;
          return;
        }
    ReturnText(AResult, Utf8ToWide(Format));
  }

  // True when every cell of the first area lies in a merged area, false when
  // none does, Null otherwise.
  void MergeCells(VARIANT* AResult) {
    const TArea& A = First();
    int64_t Merged = 0;
    for (const TArea& M : Book().MergedAreas()) {
      const int32_t Top = std::max(A.Row, M.Row), Left = std::max(A.Column, M.Column);
      const int32_t Bottom = std::min(A.Row + A.Rows, M.Row + M.Rows);
      const int32_t Right = std::min(A.Column + A.Columns, M.Column + M.Columns);
      if (Top < Bottom && Left < Right) Merged += int64_t(Bottom - Top) * (Right - Left);
    }
    if (!AResult) return;
    if (Merged > 0 && Merged < A.CellCount()) {
      V_VT(AResult) = VT_NULL;
      return;
    }
    V_VT(AResult) = VT_BOOL;
    V_BOOL(AResult) = Merged > 0 ? VARIANT_TRUE : VARIANT_FALSE;
  }

  // True when every cell of the range holds a formula, false when none
  // does, Null when some do.
  void HasFormula(VARIANT* AResult) {
    int64_t Cells = 0, Formulas = 0;
    for (const TArea& A : FAreas) {
      Cells += A.CellCount();
      for (const TArea& F : TBookAccess::SpecialCells(Book(), {A}, xlCellTypeFormulas, xlSpecValueMask))
        Formulas += F.CellCount();
    }
    if (!AResult) return;
    if (Formulas > 0 && Formulas < Cells) {
      V_VT(AResult) = VT_NULL;
      return;
    }
    V_VT(AResult) = VT_BOOL;
    V_BOOL(AResult) = Formulas > 0 ? VARIANT_TRUE : VARIANT_FALSE;
  }

  // The first area's top-left cell, grown or shrunk to the size asked; a
  // size left out keeps the area's own.
  void Resize(const TArgs& AArgs, VARIANT* AResult) {
    const int64_t Rows = AArgs.Missing(0) ? First().Rows : AArgs.Int(0);
    const int64_t Columns = AArgs.Missing(1) ? First().Columns : AArgs.Int(1);
    if (Rows < 1 || Columns < 1 || First().Row + Rows - 1 > MaxRows ||
        First().Column + Columns - 1 > MaxColumns)
      Fail(L"Application-defined or object-defined error");
    ReturnObject(AResult, new TRange(BookPtr(), {TArea{First().Row, First().Column, int32_t(Rows),
                                                       int32_t(Columns)}}));
  }

  void GetValue2(VARIANT* AResult) {
    // Of a multi-area range the application answers the first area only.
    const TArea& A = First();
    if (A.CellCount() == 1) {
      if (AResult) TBookAccess::CellToVariant(Book(), A.Row, A.Column, AResult);
      return;
    }
    SAFEARRAY* Array = TBookAccess::ReadArea(Book(), A);
    if (!AResult) {
      SafeArrayDestroy(Array);
      return;
    }
    V_VT(AResult) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(AResult) = Array;
  }

  // One value fills every cell of the area; an array is laid over it from
  // the top-left cell, and cells beyond the array get #N/A, as in the
  // application. Every value is converted before any cell changes.
  void PutValue2(const VARIANT* AValue) {
    if (FAreas.size() != 1) Fail(L"The stand-in sets Value2 of one area at a time.");
    const TArea& A = First();
    if (A.CellCount() > MaxValueCells) Fail(L"Not enough memory to set the values.", E_OUTOFMEMORY);
    TVariant Plain;
    if (FAILED(VariantCopyInd(Plain.Put(), const_cast<VARIANT*>(AValue))))
      throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
    std::vector<TValue> Values;  // row by row
    if (Plain.Type() & VT_ARRAY) {
      Values = ArrayToValues(V_ARRAY(Plain.Raw()), A);
    } else {
      Values.assign(size_t(A.CellCount()), PutToValue(Plain.Raw()));
    }
    TBookAccess::CheckPutAllowed(Book(), A);
    size_t I = 0;
    for (int32_t R = A.Row; R < A.Row + A.Rows; ++R)
      for (int32_t C = A.Column; C < A.Column + A.Columns; ++C, ++I)
        if (TBookAccess::TakesPut(Book(), R, C)) TBookAccess::WriteEntry(Book(), R, C, Values[I]);
  }

  void SpecialCells(const TArgs& AArgs, VARIANT* AResult) {
    const int32_t Type = AArgs.Int(0);
    const int32_t Mask = AArgs.Missing(1) ? xlSpecValueMask : AArgs.Int(1);
    if (Type != xlCellTypeFormulas && Type != xlCellTypeConstants)
      Fail(L"Unable to get the SpecialCells property of the Range class");
    // Asked of one cell, the application answers for the whole sheet.
    std::vector<TArea> Scope = FAreas;
    if (FAreas.size() == 1 && First().CellCount() == 1) Scope = {TArea{1, 1, MaxRows, MaxColumns}};
    std::vector<TArea> Found = TBookAccess::SpecialCells(Book(), Scope, Type, Mask);
    if (Found.empty()) Fail(L"No cells were found.");
    ReturnObject(AResult, new TRange(BookPtr(), std::move(Found)));
  }

  std::vector<TArea> FAreas;  // never empty
  uint64_t FGeneration;       // of the sheet it lies on
};

// Worksheet of a range: the stand-in has one sheet.
class TWorksheet final : public TDispObject {
 public:
  explicit TWorksheet(std::shared_ptr<TWorkbook> ABook)
      : TDispObject(std::move(ABook), "Worksheet", Members), FGeneration(Book().SheetGeneration()) {}

 private:
  enum : DISPID { idUsedRange = 0x7001, idName, idCells };
  static constexpr TMember Members[] = {
      {"UsedRange", idUsedRange, acGet, 0, 0},
      {"Name", idName, acGet, 0, 0},
      {"Cells", idCells, acGet, 0, 0},
  };

  void Do(const TMember& AMember, TCallKind, const TArgs&, const VARIANT*, VARIANT* AResult) override {
    if (FGeneration != Book().SheetGeneration()) Fail(L"Object required", ObjectRequired);
    if (AMember.Id == idName)
      ReturnText(AResult, L"Sheet1");
    else if (AMember.Id == idCells)
      ReturnObject(AResult, new TRange(BookPtr(), {TArea{1, 1, MaxRows, MaxColumns}}));
    else
      ReturnObject(AResult, new TRange(BookPtr(), {Book().UsedArea()}));
  }

  uint64_t FGeneration;
};

IDispatch* NewWorksheet(const std::shared_ptr<TWorkbook>& ABook) { return new TWorksheet(ABook); }

// The cells common to every range argument, as Application.Intersect
// answers them: a range, or Nothing (an empty object reference).
void IntersectRanges(const TWorkbook& ABook, const TArgs& AArgs, VARIANT* AResult,
                     const std::shared_ptr<TWorkbook>& ABookPtr) {
  std::vector<TArea> Common;
  for (UINT I = 0; I < AArgs.Count(); ++I) {
    if (AArgs.Missing(I)) continue;
    const TVariant Arg = AArgs.Unwrapped(I);
    TComPtr<IDispatch> Object;
    if (Arg.Type() == VT_DISPATCH && V_DISPATCH(Arg.Raw()))
      V_DISPATCH(Arg.Raw())->QueryInterface(IID_StandInRange, reinterpret_cast<void**>(Object.Put()));
    if (!Object) throw TFail{DISP_E_TYPEMISMATCH, L"", false, AArgs.RawIndex(I)};
    const TRange& Range = *static_cast<TRange*>(Object.Get());
    if (!Range.Of(ABook)) Fail(L"Method 'Intersect' of object '_Application' failed");
    if (I == 0) {
      Common = Range.Areas();
      continue;
    }
    std::vector<TArea> Next;
    for (const TArea& A : Common)
      for (const TArea& B : Range.Areas()) {
        const int32_t Top = std::max(A.Row, B.Row), Left = std::max(A.Column, B.Column);
        const int32_t Bottom = std::min(A.Row + A.Rows, B.Row + B.Rows);
        const int32_t Right = std::min(A.Column + A.Columns, B.Column + B.Columns);
        if (Top < Bottom && Left < Right) Next.push_back(TArea{Top, Left, Bottom - Top, Right - Left});
      }
    Common = std::move(Next);
  }
  if (Common.empty()) {
    if (AResult) {
      V_VT(AResult) = VT_DISPATCH;
      V_DISPATCH(AResult) = nullptr;
    }
    return;
  }
  ReturnObject(AResult, new TRange(ABookPtr, std::move(Common)));
}

void TAreas::Do(const TMember& AMember, TCallKind, const TArgs& AArgs, const VARIANT*,
                VARIANT* AResult) {
  if (AMember.Id == idCount) {
    ReturnInt(AResult, int32_t(FAreas.size()));
    return;
  }
  const int32_t Index = AArgs.Int(0);
  if (Index < 1 || size_t(Index) > FAreas.size())
    Fail(L"Unable to get the Item property of the Areas class");
  ReturnObject(AResult, new TRange(BookPtr(), {FAreas[size_t(Index) - 1]}));
}

// What Selection answers while a chart is selected: an object without the
// members of a range.
class TChart final : public TDispObject {
 public:
  explicit TChart(std::shared_ptr<TWorkbook> ABook)
      : TDispObject(std::move(ABook), "Chart", Members) {}

 private:
  static constexpr TMember Members[] = {{"Name", 0x6001, acGet, 0, 0}};

  void Do(const TMember&, TCallKind, const TArgs&, const VARIANT*, VARIANT* AResult) override {
    ReturnText(AResult, L"Chart 1");
  }
};

class TApplication final : public TDispObject {
 public:
  explicit TApplication(std::shared_ptr<TWorkbook> ABook)
      : TDispObject(std::move(ABook), "Application", Members) {}

 private:
  enum : DISPID {
    idVersion = 0x1001,
    idSelection,
    idCommandBars,
    idName,
    idIntersect,
    idScreenUpdating,
    idCalculation,
    idStatusBar,
    idHwnd
  };
  static constexpr TMember Members[] = {
      {"Version", idVersion, acGet, 0, 0},
      {"Selection", idSelection, acGet, 0, 0},
      {"CommandBars", idCommandBars, acGet, 0, 0},
      {"Name", idName, acGet, 0, 0},
      {"Intersect", idIntersect, acMethod, 2, 30},
      {"ScreenUpdating", idScreenUpdating, acGet | acPut, 0, 0},
      {"Calculation", idCalculation, acGet | acPut, 0, 0},
      {"StatusBar", idStatusBar, acGet | acPut, 0, 0},
      {"Hwnd", idHwnd, acGet, 0, 0},
  };

  void Do(const TMember& AMember, TCallKind AKind, const TArgs& AArgs, const VARIANT* APutValue,
          VARIANT* AResult) override {
    switch (AMember.Id) {
      case idScreenUpdating:
        if (AKind == TCallKind::Put)
          Book().SetScreenUpdating(Coerce(APutValue, VT_BOOL).Value().boolVal != VARIANT_FALSE);
        else
          ReturnBool(AResult, Book().ScreenUpdating());
        return;
      case idCalculation:
        if (AKind == TCallKind::Put) {
          const int32_t Mode = Coerce(APutValue, VT_I4).Value().lVal;
          if (Mode != xlCalculationAutomatic && Mode != xlCalculationManual && Mode != xlCalculationSemiautomatic)
            Fail(L"Unable to set the Calculation property of the Application class");
          Book().SetCalculation(Mode);
        } else {
          ReturnInt(AResult, Book().Calculation());
        }
        return;
      case idStatusBar: StatusBar(AKind, APutValue, AResult); return;
      case idVersion:
        if (TBookAccess::VersionFails(Book())) Fail(L"The version cannot be read.");
        ReturnText(AResult, TBookAccess::Version(Book()));
        break;
      case idSelection: Selection(AResult); break;
      case idCommandBars: ReturnObject(AResult, CreateCommandBarsObject(BookPtr())); break;
      case idName: ReturnText(AResult, ExceptionSource); break;
      case idIntersect: IntersectRanges(Book(), AArgs, AResult, BookPtr()); break;
      // A Long, as the application answers it: window handles fit in 32 bits.
      case idHwnd:
        ReturnInt(AResult, static_cast<int32_t>(reinterpret_cast<intptr_t>(TBookAccess::Window(Book()))));
        break;
    }
  }

  static TVariant Coerce(const VARIANT* AValue, VARTYPE AType) {
    TVariant Result;
    if (FAILED(VariantChangeType(Result.Put(), const_cast<VARIANT*>(AValue), 0, AType)))
      throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
    return Result;
  }

  static void ReturnBool(VARIANT* AResult, bool AValue) {
    if (!AResult) return;
    V_VT(AResult) = VT_BOOL;
    V_BOOL(AResult) = AValue ? VARIANT_TRUE : VARIANT_FALSE;
  }

  // False gives the status bar back to the application; any other value is
  // shown as text. Read, it answers False or the text shown.
  void StatusBar(TCallKind AKind, const VARIANT* APutValue, VARIANT* AResult) {
    if (AKind != TCallKind::Put) {
      if (Book().StatusBar())
        ReturnText(AResult, Utf8ToWide(*Book().StatusBar()));
      else
        ReturnBool(AResult, false);
      return;
    }
    TVariant Plain;
    if (FAILED(VariantCopyInd(Plain.Put(), const_cast<VARIANT*>(APutValue))))
      throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
    if (Plain.Type() == VT_BOOL && Plain.Value().boolVal == VARIANT_FALSE) {
      TBookAccess::PutStatusBar(Book(), std::nullopt);
      return;
    }
    const TVariant Text = Coerce(Plain.Raw(), VT_BSTR);
    TBookAccess::PutStatusBar(
        Book(), WideToUtf8(std::wstring_view(Text.Value().bstrVal, SysStringLen(Text.Value().bstrVal))));
  }

  void Selection(VARIANT* AResult) {
    switch (TBookAccess::SelectionKind(Book())) {
      case TSelectionKind::Range:
        ReturnObject(AResult, new TRange(BookPtr(), TBookAccess::Selection(Book())));
        break;
      case TSelectionKind::Nothing: break;  // VT_EMPTY
      case TSelectionKind::Null:
        if (AResult) V_VT(AResult) = VT_NULL;
        break;
      case TSelectionKind::Chart: ReturnObject(AResult, new TChart(BookPtr())); break;
    }
  }
};

}  // namespace

std::atomic<long>& LiveObjectCounter() {
  static std::atomic<long> Counter{0};
  return Counter;
}

IDispatch* CreateApplication(std::shared_ptr<TWorkbook> ABook) {
  if (!ABook) throw std::invalid_argument("CreateApplication needs a workbook");
  return new TApplication(std::move(ABook));
}

long LiveObjectCount() { return LiveObjectCounter().load(); }

}  // namespace mvn::fake
