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
  // VariantCopyInd follows a VT_BYREF value to a plain copy, so the switch below sees the
  // referenced type rather than the reference. A copy that fails is reported as a type mismatch.
  TVariant Plain;
  if (FAILED(VariantCopyInd(Plain.Put(), const_cast<VARIANT*>(AValue))))
    throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
  const VARIANT* V = &Plain.Value();
  switch (V_VT(V)) {
    case VT_EMPTY:
    // Empty and Null both give the empty value, so putting either clears the cell.
    case VT_NULL: return TValue{};
    case VT_BSTR: {
      // The application keeps no empty constant: "" clears the cell.
      const UINT Length = SysStringLen(V_BSTR(V));
      // SysStringLen gives 0 for a null BSTR as well, so a null string clears the cell just as ""
      // does.
      if (Length == 0) return TValue{};
      // The view takes its length from the BSTR, so text with embedded nulls is kept whole.
      return TValue::OfText(std::wstring_view(V_BSTR(V), Length));
    }
    case VT_BOOL: return TValue::OfBool(V_BOOL(V) != VARIANT_FALSE);
    case VT_ERROR:
      // Only error codes whose upper 16 bits are 0x800A are taken, and their low 16 bits become
      // the error number. For example, 0x800A0007 gives 7. Any other SCODE, such as
      // DISP_E_PARAMNOTFOUND for a missing argument, falls to the type-mismatch throw.
      if ((uint32_t(V_ERROR(V)) & 0xFFFF0000u) == 0x800A0000u)
        return TValue::OfError(int32_t(V_ERROR(V) & 0xFFFF));
      break;
    case VT_DISPATCH:
    // Object references cannot be stored in a cell and are refused.
    case VT_UNKNOWN: break;
    default:
      // An array nested inside a single value is refused.
      if (V_VT(V) & VT_ARRAY) break;
      TVariant Number;
      // Every other scalar type (integers, currency, dates, decimals) is converted to a double. A
      // date becomes its serial number. A type with no conversion to VT_R8 falls through to the
      // mismatch.
      if (SUCCEEDED(VariantChangeType(Number.Put(), Plain.Raw(), 0, VT_R8)))
        return TValue::OfNumber(V_R8(Number.Raw()));
      break;
  }
  // Reached only from the cases above that break out without returning a value.
  throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
}

// The values an array put lays over AArea, row by row: element (r, c) of the
// array (a one-dimensional array is one row) goes to the area's cell (r, c),
// each converted as a single put converts it; cells beyond the array get
// #N/A, as in the application.
std::vector<TValue> ArrayToValues(SAFEARRAY* AArray, const TArea& AArea) {
  // A null array counts as zero dimensions, so it fails with the same mismatch as a
  // three-dimensional one.
  const UINT Dims = AArray ? SafeArrayGetDim(AArray) : 0;
  VARTYPE Type = VT_EMPTY;
  if ((Dims != 1 && Dims != 2) || FAILED(SafeArrayGetVartype(AArray, &Type)))
    throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
  const UINT ElementSize = SafeArrayGetElemsize(AArray);
  // An element counts as scalar when it fits in the 8 bytes of a VARIANT's value and is not a
  // decimal, a record or an interface pointer. Such an element can be copied straight into a
  // VARIANT below.
  const bool Scalar = Type != VT_DECIMAL && Type != VT_RECORD && Type != VT_DISPATCH &&
                      Type != VT_UNKNOWN && ElementSize <= sizeof(LONGLONG);
  // VARIANT elements are too large to count as scalar, so they are allowed by name; every other
  // type is a mismatch.
  if (Type != VT_VARIANT && !Scalar) throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
  LONG Lower[2] = {0, 0}, Upper[2] = {0, 0};
  for (UINT D = 0; D < Dims; ++D) {
    // The SAFEARRAY dimension numbers passed here are 1-based, hence D + 1.
    SafeArrayGetLBound(AArray, D + 1, &Lower[D]);
    SafeArrayGetUBound(AArray, D + 1, &Upper[D]);
  }
  // For example, bounds (1 to 3, 1 to 2) give 3 rows and 2 columns. A one-dimensional array with
  // bounds 0 to 4 is one row of 5 columns.
  const int64_t ArrayRows = Dims == 2 ? int64_t(Upper[0]) - Lower[0] + 1 : 1;
  const int64_t ArrayCols = Dims == 2 ? int64_t(Upper[1]) - Lower[1] + 1 : int64_t(Upper[0]) - Lower[0] + 1;

  void* Data = nullptr;
  // Access locks the array. TUnaccess unlocks it on every way out, including a throw from
  // PutToValue partway through the loop.
  if (FAILED(SafeArrayAccessData(AArray, &Data))) throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
  struct TUnaccess {
    SAFEARRAY* Array;
    ~TUnaccess() { SafeArrayUnaccessData(Array); }
  } Unaccess{AArray};

  std::vector<TValue> Values;
  // Values are pushed row by row, so the cell (r, c) of the area ends up at index r * Columns + c.
  Values.reserve(size_t(AArea.CellCount()));
  for (int64_t R = 0; R < AArea.Rows; ++R)
    for (int64_t C = 0; C < AArea.Columns; ++C) {
      // For example, a 1-by-3 array over a 2-by-2 area fills row 0 with elements 0 and 1 and row 1
      // with #N/A twice. The array's third element is never read.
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
        // Every scalar member of the value union starts at the same address. Copying the element's
        // bytes there makes Borrowed read the element as its own type.
        std::memcpy(&V_I8(&Borrowed), Element, ElementSize);
        // PutToValue works from its own VariantCopyInd copy, so a BSTR element stays owned by the
        // array.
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
  TSizeObject(std::shared_ptr<TWorkbook> ABook, TSheetPtr ASheet, bool ARows, const TArea& AArea)
      : TDispObject(std::move(ABook), ARows ? "Rows" : "Columns",
                    ARows ? RowsMembers : ColumnsMembers),
        FSheet(std::move(ASheet)),
        FArea(AArea),
        FCount(ARows ? AArea.Rows : AArea.Columns) {}

 private:
  // Count has one DISPID on Rows and another on Columns, so a DISPID learnt from one is unknown to
  // the other.
  static constexpr TMember RowsMembers[] = {{"Count", 0x4001, acGet, 0, 0}};
  static constexpr TMember ColumnsMembers[] = {{"Count", 0x5001, acGet, 0, 0}};

  // Count is the only member in either table, so every call answers the count.
  void Do(const TMember&, TCallKind, const TArgs&, const VARIANT*, VARIANT* AResult) override {
    ReturnInt(AResult, FCount);
  }
  TArea LogArea() const override { return FArea; }
  const TSheet* LogSheet() const override { return FSheet.get(); }

  // Held so that the object reports its sheet and area through LogSheet and LogArea.
  TSheetPtr FSheet;
  TArea FArea;
  // Fixed when the object is made; later changes to the range do not alter it.
  int32_t FCount;
};

// Declared early because TAreas::Do creates ranges and is defined only after TRange is complete.
class TRange;
// The object of a sheet: a Worksheet, or a Chart for a chart sheet.
IDispatch* NewSheetObject(const std::shared_ptr<TWorkbook>& ABook, const TSheetPtr& ASheet);

// Lets the application's own members tell its ranges from other objects
// (Intersect takes ranges as arguments); not an interface clients know.
// {6F1C2B1E-3A57-4D8E-9B43-2E5C7A0D9F11}
constexpr IID IID_StandInRange = {0x6f1c2b1e, 0x3a57, 0x4d8e, {0x9b, 0x43, 0x2e, 0x5c, 0x7a, 0x0d, 0x9f, 0x11}};

// The areas of a multi-area range; Item hands each one out as a range of its own.
class TAreas final : public TDispObject {
 public:
  TAreas(std::shared_ptr<TWorkbook> ABook, TSheetPtr ASheet, std::vector<TArea> AAreas)
      : TDispObject(std::move(ABook), "Areas", Members), FSheet(std::move(ASheet)), FAreas(std::move(AAreas)) {}

 private:
  // Item is DISPID_VALUE, so calling the collection itself with an index reaches Item.
  enum : DISPID { idCount = 0x3001, idItem = DISPID_VALUE };
  static constexpr TMember Members[] = {
      {"Count", idCount, acGet, 0, 0},
      {"Item", idItem, acGet | acMethod, 1, 1},
  };

  void Do(const TMember& AMember, TCallKind, const TArgs& AArgs, const VARIANT*,
          VARIANT* AResult) override;
  // front() requires at least one area, as every constructing caller passes.
  TArea LogArea() const override { return FAreas.front(); }
  const TSheet* LogSheet() const override { return FSheet.get(); }

  TSheetPtr FSheet;
  std::vector<TArea> FAreas;
};

// A range on one sheet, made of one or more rectangular areas. Most members answer for the first
// area only; Count, HasSpill and HasFormula cover every area.
class TRange final : public TDispObject {
 public:
  TRange(std::shared_ptr<TWorkbook> ABook, TSheetPtr ASheet, std::vector<TArea> AAreas)
      : TDispObject(std::move(ABook), "Range", Members), FSheet(std::move(ASheet)), FAreas(std::move(AAreas)) {}

  // For IID_StandInRange this hands out the TRange itself with a reference added. Callers can then
  // static_cast the pointer back to TRange, which they do in Worksheet.Range and Intersect. Every
  // other IID goes to the base.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AObject) override {
    if (AObject && IsEqualIID(AIid, IID_StandInRange)) {
      *AObject = this;
      AddRef();
      return S_OK;
    }
    return TDispObject::QueryInterface(AIid, AObject);
  }
  const std::vector<TArea>& Areas() const { return FAreas; }
  // Compares workbooks by address, so a range of another workbook object never matches, even one
  // with equal content.
  bool Of(const TWorkbook& ABook) const { return &Book() == &ABook; }
  const TSheetPtr& Sheet() const { return FSheet; }

 private:
  // The DISPIDs count up from 0x2001 in declaration order. Inserting a name in the middle
  // renumbers every later member.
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
    idValue,
    idHasSpill,
    idSpillParent,
    idSpillingToRange,
    idLocked,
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
      {"NumberFormat", idNumberFormat, acGet | acPut, 0, 0},
      {"PrefixCharacter", idPrefixCharacter, acGet, 0, 0},
      {"MergeCells", idMergeCells, acGet, 0, 0},
      {"MergeArea", idMergeArea, acGet, 0, 0},
      {"Value", idValue, acGet, 0, 1},
      {"HasSpill", idHasSpill, acGet, 0, 0},
      {"SpillParent", idSpillParent, acGet, 0, 0},
      {"SpillingToRange", idSpillingToRange, acGet, 0, 0},
      {"Locked", idLocked, acGet, 0, 0},
  };

  // Valid because FAreas is never empty.
  const TArea& First() const { return FAreas.front(); }
  TArea LogArea() const override { return First(); }
  const TSheet* LogSheet() const override { return FSheet.get(); }
  TSheet& Data() const { return *FSheet; }

  void Do(const TMember& AMember, TCallKind AKind, const TArgs& AArgs, const VARIANT* APutValue,
          VARIANT* AResult) override {
    // Checked before any member, so every call on a range of a deleted sheet fails, reads
    // included.
    if (FSheet->Deleted) Fail(L"Object required", ObjectRequired);
    switch (AMember.Id) {
      case idAreas:
        // TAreas gets its own copy of the area list.
        ReturnObject(AResult, new TAreas(BookPtr(), FSheet, FAreas));
        break;
      case idRows:
        // Rows and Columns measure only the first area.
        ReturnObject(AResult, new TSizeObject(BookPtr(), FSheet, true, First()));
        break;
      case idColumns:
        ReturnObject(AResult, new TSizeObject(BookPtr(), FSheet, false, First()));
        break;
      case idCount: {
        int64_t Total = 0;
        // Summed in 64 bits, because the cell count of a whole sheet can pass INT32_MAX.
        for (const TArea& A : FAreas) Total += A.CellCount();
        // A total above INT32_MAX fails with DISP_E_OVERFLOW instead of wrapping to a negative
        // count.
        if (Total > INT32_MAX) Fail(L"Overflow", DISP_E_OVERFLOW);
        ReturnInt(AResult, int32_t(Total));
        break;
      }
      // Row and Column are those of the first area's top-left cell.
      case idRow: ReturnInt(AResult, First().Row); break;
      case idColumn: ReturnInt(AResult, First().Column); break;
      case idValue2:
        if (AKind == TCallKind::Put)
          PutValue2(APutValue);
        else
          GetValue2(AResult);
        break;
      case idCells:
        // Cells answers a new range over the same areas.
        ReturnObject(AResult, new TRange(BookPtr(), FSheet, FAreas));
        break;
      case idItem: {
        // Counted from the top-left cell of the first area; like the
        // application, indexes beyond the area are allowed.
        const int64_t Row = int64_t(First().Row) + AArgs.Int(0) - 1;
        const int64_t Column = int64_t(First().Column) + AArgs.Int(1) - 1;
        if (Row < 1 || Row > MaxRows || Column < 1 || Column > MaxColumns)
          Fail(L"Unable to get the Item property of the Range class");
        ReturnObject(AResult,
                     new TRange(BookPtr(), FSheet, {TArea{int32_t(Row), int32_t(Column), 1, 1}}));
        break;
      }
      case idSpecialCells: SpecialCells(AArgs, AResult); break;
      case idResize: Resize(AArgs, AResult); break;
      case idWorksheet: ReturnObject(AResult, NewSheetObject(BookPtr(), FSheet)); break;
      case idHasFormula: HasFormula(AResult); break;
      case idNumberFormat:
        if (AKind == TCallKind::Put)
          PutNumberFormat(APutValue);
        else
          NumberFormat(AResult);
        break;
      case idPrefixCharacter:
        // Read from the first area's top-left cell alone.
        ReturnText(AResult, TBookAccess::Prefixed(Data(), First().Row, First().Column) ? L"'" : L"");
        break;
      case idMergeCells: MergeCells(AResult); break;
      case idValue: GetValue(AResult); break;
      case idHasSpill: HasSpill(AResult); break;
      case idSpillParent: {
        // The spill covering the top-left cell, if any; its anchor cell becomes the answer.
        const TSpill* Spill = TBookAccess::SpillAt(Data(), First().Row, First().Column);
        if (!Spill) Fail(L"Unable to get the SpillParent property of the Range class");
        ReturnObject(AResult, new TRange(BookPtr(), FSheet, {TArea{Spill->Row, Spill->Column, 1, 1}}));
        break;
      }
      case idSpillingToRange: {
        const TSpill* Spill = TBookAccess::SpillAt(Data(), First().Row, First().Column);
        // Only the anchor cell of a spill answers SpillingToRange; any other cell in the spill
        // fails like a cell with no spill.
        if (!Spill || Spill->Row != First().Row || Spill->Column != First().Column)
          Fail(L"Unable to get the SpillingToRange property of the Range class");
        ReturnObject(AResult, new TRange(BookPtr(), FSheet, {Spill->Range}));
        break;
      }
      case idLocked:
        // Null when LockedOver gives no single value for the first area; otherwise a Boolean.
        if (AResult) {
          const std::optional<bool> Locked = Data().LockedOver(First());
          V_VT(AResult) = Locked ? VT_BOOL : VT_NULL;
          if (Locked) V_BOOL(AResult) = *Locked ? VARIANT_TRUE : VARIANT_FALSE;
        }
        break;
      case idMergeArea: {
        const std::optional<TArea> M = Data().MergeAreaAt(First().Row, First().Column);
        // The merged area holding the top-left cell, or that cell alone when none holds it.
        ReturnObject(AResult, new TRange(BookPtr(), FSheet, {M ? *M : TArea{First().Row, First().Column, 1, 1}}));
        break;
      }
    }
  }

  // The format shared by every cell of the first area; Null when they differ.
  void NumberFormat(VARIANT* AResult) {
    const TArea& A = First();
    // The cap is checked before the cell-by-cell scan so that a huge area fails at once.
    if (A.CellCount() > MaxValueCells) Fail(L"Unable to get the NumberFormat property of the Range class");
    // The top-left cell's format is the reference, and every cell, the top-left included, is
    // compared with it. The first difference ends the scan with Null.
    const std::string Format = Data().NumberFormat(A.Row, A.Column);
    for (int32_t R = A.Row; R < A.Row + A.Rows; ++R)
      for (int32_t C = A.Column; C < A.Column + A.Columns; ++C)
        if (Data().NumberFormat(R, C) != Format) {
          if (AResult) V_VT(AResult) = VT_NULL;
          return;
        }
    // Formats are kept as UTF-8 and turned into wide text only here.
    ReturnText(AResult, Utf8ToWide(Format));
  }

  // Every cell of every area takes the format.
  void PutNumberFormat(const VARIANT* AValue) {
    TVariant Format;
    // Any value with a conversion to text is accepted, so a number is stored as its text form.
    if (FAILED(VariantChangeType(Format.Put(), const_cast<VARIANT*>(AValue), 0, VT_BSTR)))
      throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
    // A null BSTR from the conversion is read as empty text with length 0.
    const std::wstring Text(Format.Value().bstrVal ? Format.Value().bstrVal : L"", SysStringLen(Format.Value().bstrVal));
    // One entry is appended per area. The list grows with each put, and nothing here removes
    // earlier entries.
    for (const TArea& A : FAreas) Data().Formats.emplace_back(A, Text);
  }

  // True when every cell of the first area lies in a merged area, false when
  // none does, Null otherwise.
  void MergeCells(VARIANT* AResult) {
    const TArea& A = First();
    int64_t Merged = 0;
    // Bottom and Right are exclusive ends. For example, an area at row 2 with 3 rows against a
    // merge at row 3 with 5 rows overlaps from row 3 up to row min(5, 8) = 5, which is 2 rows. The
    // sum counts each cell once only while merged areas do not overlap one another.
    for (const TArea& M : Data().Merged) {
      const int32_t Top = std::max(A.Row, M.Row), Left = std::max(A.Column, M.Column);
      const int32_t Bottom = std::min(A.Row + A.Rows, M.Row + M.Rows);
      const int32_t Right = std::min(A.Column + A.Columns, M.Column + M.Columns);
      if (Top < Bottom && Left < Right) Merged += int64_t(Bottom - Top) * (Right - Left);
    }
    // With no result asked for, the counting is done and nothing is returned.
    if (!AResult) return;
    // Only a partial overlap gives Null. An overlap of 0 gives False, and an overlap equal to the
    // cell count gives True.
    if (Merged > 0 && Merged < A.CellCount()) {
      V_VT(AResult) = VT_NULL;
      return;
    }
    V_VT(AResult) = VT_BOOL;
    V_BOOL(AResult) = Merged > 0 ? VARIANT_TRUE : VARIANT_FALSE;
  }

  // True when every cell of the range lies in a spill's results, false when
  // none does, Null otherwise.
  void HasSpill(VARIANT* AResult) {
    int64_t Cells = 0, Spilled = 0;
    // Unlike MergeCells, this counts the cells of every area against every spill's result range.
    for (const TArea& A : FAreas) {
      Cells += A.CellCount();
      for (const TSpill& S : Data().Spills) {
        const int32_t Top = std::max(A.Row, S.Range.Row), Left = std::max(A.Column, S.Range.Column);
        const int32_t Bottom = std::min(A.Row + A.Rows, S.Range.Row + S.Range.Rows);
        const int32_t Right = std::min(A.Column + A.Columns, S.Range.Column + S.Range.Columns);
        if (Top < Bottom && Left < Right) Spilled += int64_t(Bottom - Top) * (Right - Left);
      }
    }
    if (!AResult) return;
    if (Spilled > 0 && Spilled < Cells) {
      V_VT(AResult) = VT_NULL;
      return;
    }
    V_VT(AResult) = VT_BOOL;
    V_BOOL(AResult) = Spilled > 0 ? VARIANT_TRUE : VARIANT_FALSE;
  }

  // Value2, with dates and times as VT_DATE and currency as VT_CY, as the
  // cells' number formats show them.
  void GetValue(VARIANT* AResult) {
    // Value2 is built first, then each cell's entry is rewritten in place by ValueView to the type
    // its number format shows.
    GetValue2(AResult);
    if (!AResult) return;
    const TArea& A = First();
    // A single-cell range gives a scalar, not an array, so ValueView rewrites the result itself.
    if (!(V_VT(AResult) & VT_ARRAY)) {
      TBookAccess::ValueView(Data(), A.Row, A.Column, AResult);
      return;
    }
    VARIANT* Cells = nullptr;
    // A lock failure is reported as out of memory.
    if (FAILED(SafeArrayAccessData(V_ARRAY(AResult), reinterpret_cast<void**>(&Cells)))) throw std::bad_alloc();
    // The loops run column by column to match the array's layout, where the row index runs
    // fastest. For example, in a 3-row area, cell (R 1, C 2) is element 2 * 3 + 1 = 7.
    for (int32_t C = 0; C < A.Columns; ++C)
      for (int32_t R = 0; R < A.Rows; ++R)
        TBookAccess::ValueView(Data(), A.Row + R, A.Column + C, &Cells[size_t(C) * size_t(A.Rows) + size_t(R)]);
    SafeArrayUnaccessData(V_ARRAY(AResult));
  }

  // True when every cell of the range holds a formula, false when none
  // does, Null when some do.
  void HasFormula(VARIANT* AResult) {
    int64_t Cells = 0, Formulas = 0;
    for (const TArea& A : FAreas) {
      Cells += A.CellCount();
      // SpecialCells is asked one area at a time, with formulas as the type and xlSpecValueMask as
      // the mask. The cells it finds are counted against the cells of the area.
      for (const TArea& F : TBookAccess::SpecialCells(Data(), {A}, xlCellTypeFormulas, xlSpecValueMask))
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
    // For example, on B3:C4 (row 3, column 2, 2 by 2), Resize(5) keeps 2 columns and gives B3:C7.
    const int64_t Rows = AArgs.Missing(0) ? First().Rows : AArgs.Int(0);
    const int64_t Columns = AArgs.Missing(1) ? First().Columns : AArgs.Int(1);
    // Rows and Columns are 64-bit, so adding them to the start position cannot overflow before the
    // sheet-limit check.
    if (Rows < 1 || Columns < 1 || First().Row + Rows - 1 > MaxRows ||
        First().Column + Columns - 1 > MaxColumns)
      Fail(L"Application-defined or object-defined error");
    ReturnObject(AResult, new TRange(BookPtr(), FSheet,
                                     {TArea{First().Row, First().Column, int32_t(Rows), int32_t(Columns)}}));
  }

  void GetValue2(VARIANT* AResult) {
    // Of a multi-area range the application answers the first area only.
    const TArea& A = First();
    if (A.CellCount() == 1) {
      // A single cell answers a scalar, not a one-element array.
      if (AResult) TBookAccess::CellToVariant(Data(), A.Row, A.Column, AResult);
      return;
    }
    SAFEARRAY* Array = TBookAccess::ReadArea(Data(), A);
    if (!AResult) {
      // The array is built even when no result is wanted, so it must be destroyed here.
      SafeArrayDestroy(Array);
      return;
    }
    V_VT(AResult) = VT_ARRAY | VT_VARIANT;
    // Ownership of the array passes to the caller's VARIANT.
    V_ARRAY(AResult) = Array;
  }

  // One value fills every cell of the area; an array is laid over it from
  // the top-left cell, and cells beyond the array get #N/A, as in the
  // application. Every value is converted before any cell changes.
  void PutValue2(const VARIANT* AValue) {
    // Value2 can be set only on a single-area range; multi-area ranges fail.
    if (FAreas.size() != 1) Fail(L"The stand-in sets Value2 of one area at a time.");
    const TArea& A = First();
    // Capped before any array is built, with E_OUTOFMEMORY as the code.
    if (A.CellCount() > MaxValueCells) Fail(L"Not enough memory to set the values.", E_OUTOFMEMORY);
    TVariant Plain;
    // Unwraps a VT_BYREF argument, so an array passed by reference is also seen as an array.
    if (FAILED(VariantCopyInd(Plain.Put(), const_cast<VARIANT*>(AValue))))
      throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
    std::vector<TValue> Values;  // row by row
    if (Plain.Type() & VT_ARRAY) {
      Values = ArrayToValues(V_ARRAY(Plain.Raw()), A);
    } else {
      // A scalar is converted once and repeated. For example, putting 7 on a 2-by-3 area gives six
      // copies of 7.
      Values.assign(size_t(A.CellCount()), PutToValue(Plain.Raw()));
    }
    // Called after every value has been converted and before the first cell is written.
    TBookAccess::CheckPutAllowed(Data(), A);
    size_t I = 0;
    for (int32_t R = A.Row; R < A.Row + A.Rows; ++R)
      for (int32_t C = A.Column; C < A.Column + A.Columns; ++C, ++I)
        if (TBookAccess::TakesPut(Data(), R, C)) TBookAccess::WriteEntry(Book(), Data(), R, C, Values[I]);
    // Called once, after all the writes.
    TBookAccess::AfterPut(Book(), FSheet, A);
  }

  void SpecialCells(const TArgs& AArgs, VARIANT* AResult) {
    // Only the formulas and constants types are accepted; any other type fails with the
    // application's message.
    const int32_t Type = AArgs.Int(0);
    // With no second argument, the mask defaults to xlSpecValueMask, which takes every kind of
    // value.
    const int32_t Mask = AArgs.Missing(1) ? xlSpecValueMask : AArgs.Int(1);
    if (Type != xlCellTypeFormulas && Type != xlCellTypeConstants)
      Fail(L"Unable to get the SpecialCells property of the Range class");
    // Asked of one cell, the application answers for the whole sheet.
    std::vector<TArea> Scope = FAreas;
    if (FAreas.size() == 1 && First().CellCount() == 1) Scope = {TArea{1, 1, MaxRows, MaxColumns}};
    std::vector<TArea> Found = TBookAccess::SpecialCells(Data(), Scope, Type, Mask);
    // An empty result is an error, not an empty range.
    if (Found.empty()) Fail(L"No cells were found.");
    // Version 12 and before answer a result of more than 8,192 areas with
    // the whole range, without a word.
    if (Found.size() > MaxSpecialCellsAreas && MajorVersion() <= 12) Found = Scope;
    ReturnObject(AResult, new TRange(BookPtr(), FSheet, std::move(Found)));
  }

  // Reads the leading digits of the version text. For example, "16.0" gives 16. Text that does not
  // start with a digit gives 0, which counts as version 12 or older.
  int MajorVersion() const {
    const std::wstring& Version = TBookAccess::Version(Book());
    int Major = 0;
    for (size_t I = 0; I < Version.size() && Version[I] >= L'0' && Version[I] <= L'9'; ++I)
      Major = Major * 10 + (Version[I] - L'0');
    return Major;
  }

  TSheetPtr FSheet;           // the worksheet it lies on
  std::vector<TArea> FAreas;  // never empty
};

// A cell reference such as "B7" or "$B$7"; false when it is not one.
bool ParseCell(std::wstring_view AText, int32_t& ARow, int32_t& AColumn) {
  size_t I = 0;
  // At most one dollar sign is skipped before the letters and one before the digits.
  auto SkipDollar = [&] {
    if (I < AText.size() && AText[I] == L'$') ++I;
  };
  SkipDollar();
  int64_t Column = 0, Row = 0;
  const size_t LettersFrom = I;
  // The loop stops once Column passes MaxColumns, so a long run of letters cannot overflow. The
  // range check below then rejects it.
  for (; I < AText.size() && Column <= MaxColumns; ++I) {
    wchar_t Ch = AText[I];
    // Lower-case letters are folded, so "$b$7" reads as column 2, row 7. For example, "AB" gives 1
    // * 26 + 2 = 28.
    if (Ch >= L'a' && Ch <= L'z') Ch = wchar_t(Ch - 32);
    if (Ch < L'A' || Ch > L'Z') break;
    Column = Column * 26 + (Ch - L'A' + 1);
  }
  if (I == LettersFrom) return false;
  SkipDollar();
  const size_t DigitsFrom = I;
  for (; I < AText.size() && Row <= MaxRows; ++I) {
    // After the letters, only digits may follow. A character that is neither, such as a space,
    // rejects the whole text.
    if (AText[I] < L'0' || AText[I] > L'9') return false;
    Row = Row * 10 + (AText[I] - L'0');
  }
  // A cell with no row digits, or with characters left after a row loop that stopped early, is not
  // a cell.
  if (I == DigitsFrom || I != AText.size()) return false;
  if (Row < 1 || Row > MaxRows || Column < 1 || Column > MaxColumns) return false;
  ARow = int32_t(Row);
  AColumn = int32_t(Column);
  return true;
}

// The areas of an A1-style address: cells and cell ranges ("A1:C3"),
// separated by commas. Empty when the address is not one.
std::vector<TArea> ParseAddress(std::wstring_view AText) {
  std::vector<TArea> Areas;
  while (true) {
    // Each comma-separated part is an area. Spaces are not skipped, so "A1, B2" fails.
    const size_t Comma = AText.find(L',');
    const std::wstring_view Part = AText.substr(0, Comma);
    const size_t Colon = Part.find(L':');
    int32_t R1 = 0, C1 = 0, R2 = 0, C2 = 0;
    if (!ParseCell(Part.substr(0, Colon), R1, C1)) return {};
    if (Colon == std::wstring_view::npos) {
      R2 = R1;
      C2 = C1;
    } else if (!ParseCell(Part.substr(Colon + 1), R2, C2)) {
      return {};
    }
    // Corners may come in either order. For example, "C3:A1" gives row 1, column 1, 3 by 3.
    Areas.push_back(TArea{std::min(R1, R2), std::min(C1, C2), std::abs(R2 - R1) + 1, std::abs(C2 - C1) + 1});
    // A trailing comma leaves an empty part. ParseCell rejects it, so the whole address gives no
    // areas.
    if (Comma == std::wstring_view::npos) return Areas;
    AText.remove_prefix(Comma + 1);
  }
}

// Declared early because the Parent member of a sheet needs it before TWorkbookObject is defined.
IDispatch* NewWorkbookObject(const std::shared_ptr<TWorkbook>& ABook);

// What worksheets and chart sheets have in common: Name, Index, Visible,
// Parent and Activate. Every call on a deleted sheet's object fails.
class TSheetObject : public TDispObject {
 protected:
  enum class TCommon { None, Name, Index, Visible, Parent, Activate };

  TSheetObject(std::shared_ptr<TWorkbook> ABook, TSheetPtr ASheet, const char* AClass,
               std::span<const TMember> AMembers)
      : TDispObject(std::move(ABook), AClass, AMembers), FSheet(std::move(ASheet)), FClass(AClass) {}

  const TSheet* LogSheet() const override { return FSheet.get(); }

  void CheckAlive() const {
    // Every call on a worksheet or chart object goes through this check first.
    if (FSheet->Deleted) Fail(L"Object required", ObjectRequired);
  }

  // The application's message for a refused property or method.
  [[noreturn]] void Refuse(std::wstring_view AWhat, bool AMethod) const {
    // For example, Refuse(L"Name", false) on a Worksheet gives "Unable to set the Name property of
    // the Worksheet class". With AMethod set, the message is "Name method of Worksheet class
    // failed".
    const std::wstring Class = Utf8ToWide(FClass);
    if (AMethod) Fail(std::wstring(AWhat) + L" method of " + Class + L" class failed");
    Fail(L"Unable to set the " + std::wstring(AWhat) + L" property of the " + Class + L" class");
  }

  void DoCommon(TCommon AWhat, TCallKind AKind, const VARIANT* APutValue, VARIANT* AResult) {
    switch (AWhat) {
      // None, the value chart sheets pass for a DISPID they do not handle, does nothing.
      case TCommon::None: break;
      case TCommon::Name:
        if (AKind != TCallKind::Put) {
          ReturnText(AResult, FSheet->Name);
          break;
        }
        try {
          TVariant Text;
          // The new name is taken as text via VariantChangeType, so a number becomes a name too.
          if (FAILED(VariantChangeType(Text.Put(), const_cast<VARIANT*>(APutValue), 0, VT_BSTR)))
            throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
          TBookAccess::Rename(Book(), *FSheet,
                              std::wstring_view(V_BSTR(Text.Raw()), SysStringLen(V_BSTR(Text.Raw()))));
        } catch (const std::logic_error&) {
          Refuse(L"Name", false);
        }
        break;
      case TCommon::Index: ReturnInt(AResult, TBookAccess::IndexOf(Book(), *FSheet)); break;
      case TCommon::Visible:
        if (AKind != TCallKind::Put) {
          // Read back as the stored integer, not as a Boolean.
          ReturnInt(AResult, FSheet->Visible);
          break;
        }
        try {
          // True and False arrive as -1 and 0, which are xlSheetVisible and
          // xlSheetHidden, as the application takes them.
          TVariant Mode;
          if (FAILED(VariantChangeType(Mode.Put(), const_cast<VARIANT*>(APutValue), 0, VT_I4)))
            throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
          // The value passes through SetVisible untouched; what SetVisible does with values it
          // does not accept is not decided here.
          TBookAccess::SetVisible(Book(), *FSheet, V_I4(Mode.Raw()));
        } catch (const std::logic_error&) {
          Refuse(L"Visible", false);
        }
        break;
      // Parent makes a new workbook object on every call.
      case TCommon::Parent: ReturnObject(AResult, NewWorkbookObject(BookPtr())); break;
      case TCommon::Activate:
        try {
          TBookAccess::Activate(Book(), *FSheet);
        } catch (const std::logic_error&) {
          Refuse(L"Activate", true);
        }
        break;
    }
  }

  TSheetPtr FSheet;

 private:
  // Points at the class name the constructor was given; the shown callers pass string literals.
  const char* FClass;
};

// One range of AllowEditRanges: its cells and its title.
class TAllowEditRangeObject final : public TDispObject {
 public:
  // Holds an index, not a copy of the range, so the object sees later changes to the list.
  TAllowEditRangeObject(std::shared_ptr<TWorkbook> ABook, TSheetPtr ASheet, size_t AIndex)
      : TDispObject(std::move(ABook), "AllowEditRange", Members), FSheet(std::move(ASheet)), FIndex(AIndex) {}

 private:
  enum : DISPID { idRange = 0xA201, idTitle };
  static constexpr TMember Members[] = {{"Range", idRange, acGet, 0, 0}, {"Title", idTitle, acGet, 0, 0}};

  void Do(const TMember& AMember, TCallKind, const TArgs&, const VARIANT*, VARIANT* AResult) override {
    if (FSheet->Deleted) Fail(L"Object required", ObjectRequired);
    // The list can shrink after the object is made, so the index is checked again on every call.
    if (FIndex >= FSheet->AllowEditRanges.size()) Fail(L"Application-defined or object-defined error");
    if (AMember.Id == idRange)
      ReturnObject(AResult, new TRange(BookPtr(), FSheet, {FSheet->AllowEditRanges[FIndex].Area}));
    else
      ReturnText(AResult, L"Range" + std::to_wstring(FIndex + 1));
  }

  TSheetPtr FSheet;
  size_t FIndex;
};

// Worksheet.Protection and its AllowEditRanges collection.
class TProtectionObject final : public TDispObject {
 public:
  // ARanges: the AllowEditRanges collection, else the Protection object.
  TProtectionObject(std::shared_ptr<TWorkbook> ABook, TSheetPtr ASheet, bool ARanges)
      : TDispObject(std::move(ABook), ARanges ? "AllowEditRanges" : "Protection",
                    ARanges ? std::span<const TMember>(RangesMembers) : std::span<const TMember>(ProtectionMembers)),
        FSheet(std::move(ASheet)) {}

 private:
  enum : DISPID { idAllowEditRanges = 0xA001, idCount = 0xA101, idItem = DISPID_VALUE };
  static constexpr TMember ProtectionMembers[] = {{"AllowEditRanges", idAllowEditRanges, acGet, 0, 0}};
  static constexpr TMember RangesMembers[] = {{"Count", idCount, acGet, 0, 0},
                                              {"Item", idItem, acGet | acMethod, 1, 1}};

  void Do(const TMember& AMember, TCallKind, const TArgs& AArgs, const VARIANT*, VARIANT* AResult) override {
    switch (AMember.Id) {
      // The collection is a second object of the same class, built with the ranges table.
      case idAllowEditRanges: ReturnObject(AResult, new TProtectionObject(BookPtr(), FSheet, true)); break;
      case idCount: ReturnInt(AResult, int32_t(FSheet->AllowEditRanges.size())); break;
      case idItem: {
        const int32_t Index = AArgs.Int(0);
        // Item is 1-based. 0, negative numbers and numbers past Count all fail.
        if (Index < 1 || size_t(Index) > FSheet->AllowEditRanges.size())
          Fail(L"Unable to get the Item property of the AllowEditRanges class");
        ReturnObject(AResult, new TAllowEditRangeObject(BookPtr(), FSheet, size_t(Index) - 1));
        break;
      }
    }
  }

  TSheetPtr FSheet;
};

class TWorksheet final : public TSheetObject {
 public:
  TWorksheet(std::shared_ptr<TWorkbook> ABook, TSheetPtr ASheet)
      : TSheetObject(std::move(ABook), std::move(ASheet), "Worksheet", Members) {}

 private:
  // The DISPIDs count up from 0x7001, apart from the Range class's numbers, so a DISPID reused
  // from a range or chart sheet is not found here.
  enum : DISPID {
    idUsedRange = 0x7001,
    idName,
    idCells,
    idIndex,
    idVisible,
    idRange,
    idParent,
    idProtectContents,
    idActivate,
    idProtectionMode,
    idProtection
  };
  static constexpr TMember Members[] = {
      {"UsedRange", idUsedRange, acGet, 0, 0},
      {"Name", idName, acGet | acPut, 0, 0},
      {"Cells", idCells, acGet, 0, 0},
      {"Index", idIndex, acGet, 0, 0},
      {"Visible", idVisible, acGet | acPut, 0, 0},
      {"Range", idRange, acGet, 1, 2},
      {"Parent", idParent, acGet, 0, 0},
      {"ProtectContents", idProtectContents, acGet, 0, 0},
      {"Activate", idActivate, acMethod, 0, 0},
      {"ProtectionMode", idProtectionMode, acGet, 0, 0},
      {"Protection", idProtection, acGet, 0, 0},
  };

  void Do(const TMember& AMember, TCallKind AKind, const TArgs& AArgs, const VARIANT* APutValue,
          VARIANT* AResult) override {
    CheckAlive();
    switch (AMember.Id) {
      case idName: DoCommon(TCommon::Name, AKind, APutValue, AResult); break;
      case idIndex: DoCommon(TCommon::Index, AKind, APutValue, AResult); break;
      case idVisible: DoCommon(TCommon::Visible, AKind, APutValue, AResult); break;
      case idParent: DoCommon(TCommon::Parent, AKind, APutValue, AResult); break;
      case idActivate: DoCommon(TCommon::Activate, AKind, APutValue, AResult); break;
      case idCells:
        // Cells spans the whole sheet.
        ReturnObject(AResult, new TRange(BookPtr(), FSheet, {TArea{1, 1, MaxRows, MaxColumns}}));
        break;
      // UsedRange is whatever area UsedArea reports at the time of the call.
      case idUsedRange: ReturnObject(AResult, new TRange(BookPtr(), FSheet, {FSheet->UsedArea()})); break;
      case idProtectContents:
        if (AResult) {
          V_VT(AResult) = VT_BOOL;
          V_BOOL(AResult) = FSheet->Protected ? VARIANT_TRUE : VARIANT_FALSE;
        }
        break;
      case idRange: Range(AArgs, AResult); break;
      case idProtectionMode:
        if (AResult) {
          V_VT(AResult) = VT_BOOL;
          // True only while the sheet is protected with UserInterfaceOnly set.
          V_BOOL(AResult) = FSheet->Protected && FSheet->UserInterfaceOnly ? VARIANT_TRUE : VARIANT_FALSE;
        }
        break;
      case idProtection: ReturnObject(AResult, new TProtectionObject(BookPtr(), FSheet, false)); break;
    }
  }

  // Range(Cell1[, Cell2]): an address, or the smallest rectangle holding
  // both of two cells or ranges (addresses or ranges of this sheet).
  void Range(const TArgs& AArgs, VARIANT* AResult) {
    // With two arguments, only the first area of each counts. For example, Range("B2", "D5") gives
    // top 2, left 2, bottom max(3, 6) = 6 and right max(3, 5) = 5, which is B2:D5.
    std::vector<TArea> First = Areas(AArgs, 0);
    if (!AArgs.Missing(1)) {
      const std::vector<TArea> Second = Areas(AArgs, 1);
      const TArea& A = First.front();
      const TArea& B = Second.front();
      const int32_t Top = std::min(A.Row, B.Row), Left = std::min(A.Column, B.Column);
      const int32_t Bottom = std::max(A.Row + A.Rows, B.Row + B.Rows);
      const int32_t Right = std::max(A.Column + A.Columns, B.Column + B.Columns);
      First = {TArea{Top, Left, Bottom - Top, Right - Left}};
    }
    ReturnObject(AResult, new TRange(BookPtr(), FSheet, std::move(First)));
  }

  std::vector<TArea> Areas(const TArgs& AArgs, UINT AIndex) const {
    // Unwrapped is given the argument's index, so the type tests below see the argument's own
    // type.
    const TVariant Arg = AArgs.Unwrapped(AIndex);
    if (Arg.Type() == VT_BSTR) {
      std::vector<TArea> Areas =
          ParseAddress(std::wstring_view(V_BSTR(Arg.Raw()), SysStringLen(V_BSTR(Arg.Raw()))));
      if (Areas.empty()) Fail(L"Method 'Range' of object '_Worksheet' failed");
      return Areas;
    }
    TComPtr<IDispatch> Object;
    if (Arg.Type() == VT_DISPATCH && V_DISPATCH(Arg.Raw()))
      V_DISPATCH(Arg.Raw())->QueryInterface(IID_StandInRange, reinterpret_cast<void**>(Object.Put()));
    // The error carries the argument's raw index, so the caller can point at the argument that was
    // wrong.
    if (!Object) throw TFail{DISP_E_TYPEMISMATCH, L"", false, AArgs.RawIndex(AIndex)};
    const TRange& Given = *static_cast<TRange*>(Object.Get());
    // A range from another workbook, or from another sheet of this one, is refused.
    if (!Given.Of(Book()) || Given.Sheet() != FSheet) Fail(L"Method 'Range' of object '_Worksheet' failed");
    return Given.Areas();
  }
};

// A chart sheet: a sheet without cells. Members it lacks (UsedRange, Cells,
// Range) are unknown names, as they are to the application's Chart.
class TChartSheet final : public TSheetObject {
 public:
  TChartSheet(std::shared_ptr<TWorkbook> ABook, TSheetPtr ASheet)
      : TSheetObject(std::move(ABook), std::move(ASheet), "Chart", Members) {}

 private:
  // These DISPIDs differ from the Worksheet ones for the same names, so a DISPID learnt from one
  // sheet kind fails on the other.
  enum : DISPID { idName = 0xA001, idIndex, idVisible, idParent, idActivate };
  static constexpr TMember Members[] = {
      {"Name", idName, acGet | acPut, 0, 0},
      {"Index", idIndex, acGet, 0, 0},
      {"Visible", idVisible, acGet | acPut, 0, 0},
      {"Parent", idParent, acGet, 0, 0},
      {"Activate", idActivate, acMethod, 0, 0},
  };

  void Do(const TMember& AMember, TCallKind AKind, const TArgs&, const VARIANT* APutValue,
          VARIANT* AResult) override {
    CheckAlive();
    // A DISPID not listed leaves None, for which DoCommon does nothing.
    TCommon What = TCommon::None;
    switch (AMember.Id) {
      case idName: What = TCommon::Name; break;
      case idIndex: What = TCommon::Index; break;
      case idVisible: What = TCommon::Visible; break;
      case idParent: What = TCommon::Parent; break;
      case idActivate: What = TCommon::Activate; break;
    }
    DoCommon(What, AKind, APutValue, AResult);
  }
};

IDispatch* NewSheetObject(const std::shared_ptr<TWorkbook>& ABook, const TSheetPtr& ASheet) {
  // The object's class follows the sheet kind, and a new object is made on every call.
  if (ASheet->IsWorksheet()) return new TWorksheet(ABook, ASheet);
  return new TChartSheet(ABook, ASheet);
}

// Workbook.Sheets (every sheet) or Workbook.Worksheets (worksheets only),
// hidden sheets included. The application answers both as a Sheets object.
class TSheetsObject final : public TDispObject {
 public:
  TSheetsObject(std::shared_ptr<TWorkbook> ABook, bool AWorksheetsOnly)
      : TDispObject(std::move(ABook), "Sheets", Members), FWorksheetsOnly(AWorksheetsOnly) {}

 private:
  enum : DISPID { idCount = 0x8001, idItem = DISPID_VALUE };
  static constexpr TMember Members[] = {
      {"Count", idCount, acGet, 0, 0},
      {"Item", idItem, acGet | acMethod, 1, 1},
  };

  std::vector<TSheetPtr> Listed() const {
    std::vector<TSheetPtr> Result;
    for (const TSheetPtr& S : TBookAccess::Sheets(Book()))
      if (!FWorksheetsOnly || S->IsWorksheet()) Result.push_back(S);
    return Result;
  }

  // Item takes a 1-based index into the collection or a sheet's name
  // (ignoring case).
  void Do(const TMember& AMember, TCallKind, const TArgs& AArgs, const VARIANT*, VARIANT* AResult) override {
    const std::vector<TSheetPtr> Sheets = Listed();
    if (AMember.Id == idCount) {
      ReturnInt(AResult, int32_t(Sheets.size()));
      return;
    }
    const TVariant Arg = AArgs.Unwrapped(0);
    if (Arg.Type() == VT_BSTR) {
      // Names are compared as UTF-8 text.
      const std::string Wanted = WideToUtf8(std::wstring_view(V_BSTR(Arg.Raw()), SysStringLen(V_BSTR(Arg.Raw()))));
      for (const TSheetPtr& S : Sheets)
        if (SameTextNoCase(WideToUtf8(S->Name), Wanted)) {
          ReturnObject(AResult, NewSheetObject(BookPtr(), S));
          return;
        }
      // An unknown name fails with DISP_E_BADINDEX, as an index out of range does.
      Fail(L"Subscript out of range", DISP_E_BADINDEX);
    }
    const int32_t Index = AArgs.Int(0);
    // The index counts within the filtered list. For example, Worksheets(2) is the second
    // worksheet, with chart sheets skipped.
    if (Index < 1 || size_t(Index) > Sheets.size()) Fail(L"Subscript out of range", DISP_E_BADINDEX);
    ReturnObject(AResult, NewSheetObject(BookPtr(), Sheets[size_t(Index) - 1]));
  }

  // Only ASCII A to Z are folded, so "Sheet1" matches "SHEET1" but other letters must match
  // exactly. The four-iterator std::equal gives false for names of different length.
  static bool SameTextNoCase(std::string_view A, std::string_view B) {
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
      return (X >= 'A' && X <= 'Z' ? X + 32 : X) == (Y >= 'A' && Y <= 'Z' ? Y + 32 : Y);
    });
  }

  bool FWorksheetsOnly;
};

// The one workbook of the stand-in, as Application.ActiveWorkbook answers it.
class TWorkbookObject final : public TDispObject {
 public:
  explicit TWorkbookObject(std::shared_ptr<TWorkbook> ABook)
      : TDispObject(std::move(ABook), "Workbook", Members) {}

 private:
  enum : DISPID { idName = 0x9001, idWorksheets, idSheets, idActiveSheet };
  static constexpr TMember Members[] = {
      {"Name", idName, acGet, 0, 0},
      {"Worksheets", idWorksheets, acGet, 0, 0},
      {"Sheets", idSheets, acGet, 0, 0},
      {"ActiveSheet", idActiveSheet, acGet, 0, 0},
  };

  void Do(const TMember& AMember, TCallKind, const TArgs&, const VARIANT*, VARIANT* AResult) override {
    switch (AMember.Id) {
      // The workbook name is fixed.
      case idName: ReturnText(AResult, L"Book1"); break;
      case idWorksheets: ReturnObject(AResult, new TSheetsObject(BookPtr(), true)); break;
      case idSheets: ReturnObject(AResult, new TSheetsObject(BookPtr(), false)); break;
      case idActiveSheet:
        ReturnObject(AResult, NewSheetObject(BookPtr(), TBookAccess::ActiveSheet(Book())));
        break;
    }
  }
};

IDispatch* NewWorkbookObject(const std::shared_ptr<TWorkbook>& ABook) { return new TWorkbookObject(ABook); }

// The cells common to every range argument, as Application.Intersect
// answers them: a range, or Nothing (an empty object reference).
void IntersectRanges(const TWorkbook& ABook, const TArgs& AArgs, VARIANT* AResult,
                     const std::shared_ptr<TWorkbook>& ABookPtr) {
  std::vector<TArea> Common;
  TSheetPtr Sheet;
  for (UINT I = 0; I < AArgs.Count(); ++I) {
    // Arguments left out are skipped.
    if (AArgs.Missing(I)) continue;
    const TVariant Arg = AArgs.Unwrapped(I);
    TComPtr<IDispatch> Object;
    if (Arg.Type() == VT_DISPATCH && V_DISPATCH(Arg.Raw()))
      V_DISPATCH(Arg.Raw())->QueryInterface(IID_StandInRange, reinterpret_cast<void**>(Object.Put()));
    // An argument that is not a range of this kind fails with a type mismatch that carries its raw
    // index.
    if (!Object) throw TFail{DISP_E_TYPEMISMATCH, L"", false, AArgs.RawIndex(I)};
    const TRange& Range = *static_cast<TRange*>(Object.Get());
    // Ranges of two sheets have no cells in common, and the application
    // refuses to intersect them rather than answer Nothing.
    if (!Range.Of(ABook) || (Sheet && Range.Sheet() != Sheet))
      Fail(L"Method 'Intersect' of object '_Application' failed");
    Sheet = Range.Sheet();
    // The first argument's areas start the intersection; each later argument narrows it.
    if (I == 0) {
      Common = Range.Areas();
      continue;
    }
    std::vector<TArea> Next;
    // Every pair of areas is intersected. For example, A1:C3 with B2:D4 gives top 2, left 2,
    // bottom min(4, 5) = 4 and right min(4, 5) = 4, which is B2:C3.
    for (const TArea& A : Common)
      for (const TArea& B : Range.Areas()) {
        const int32_t Top = std::max(A.Row, B.Row), Left = std::max(A.Column, B.Column);
        const int32_t Bottom = std::min(A.Row + A.Rows, B.Row + B.Rows);
        const int32_t Right = std::min(A.Column + A.Columns, B.Column + B.Columns);
        if (Top < Bottom && Left < Right) Next.push_back(TArea{Top, Left, Bottom - Top, Right - Left});
      }
    Common = std::move(Next);
  }
  // No cells in common gives Nothing: a VT_DISPATCH result holding a null pointer.
  if (Common.empty()) {
    if (AResult) {
      V_VT(AResult) = VT_DISPATCH;
      V_DISPATCH(AResult) = nullptr;
    }
    return;
  }
  ReturnObject(AResult, new TRange(ABookPtr, std::move(Sheet), std::move(Common)));
}

void TAreas::Do(const TMember& AMember, TCallKind, const TArgs& AArgs, const VARIANT*,
                VARIANT* AResult) {
  if (AMember.Id == idCount) {
    ReturnInt(AResult, int32_t(FAreas.size()));
    return;
  }
  const int32_t Index = AArgs.Int(0);
  // Item is 1-based: 0 and numbers past Count fail.
  if (Index < 1 || size_t(Index) > FAreas.size())
    Fail(L"Unable to get the Item property of the Areas class");
  ReturnObject(AResult, new TRange(BookPtr(), FSheet, {FAreas[size_t(Index) - 1]}));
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
    // Chart has a single member, and its answer never changes.
    ReturnText(AResult, L"Chart 1");
  }
};

// Adds IConnectionPointContainer to IDispatch so that clients can find the application's event
// point.
class TApplication final : public TDispObject, public IConnectionPointContainer {
 public:
  explicit TApplication(std::shared_ptr<TWorkbook> ABook)
      : TDispObject(std::move(ABook), "Application", Members) {}

  // The container of the application's event point (AppEvents).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID AIid, void** AObject) override {
    if (!AObject) return E_POINTER;
    if (IsEqualIID(AIid, IID_IConnectionPointContainer)) {
      *AObject = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    return TDispObject::QueryInterface(AIid, AObject);
  }
  // Both base interfaces get AddRef and Release from the same TDispObject count, so either
  // interface keeps the object alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return TDispObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return TDispObject::Release(); }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** AEnum) override {
    // Both container methods pass the workbook along to the event-point helpers.
    return AppEventPoints(this, BookPtr(), AEnum);
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID AIid, IConnectionPoint** APoint) override {
    return FindAppEventPoint(this, BookPtr(), AIid, APoint);
  }

 private:
  // The DISPIDs count up from 0x1001.
  enum : DISPID {
    idVersion = 0x1001,
    idSelection,
    idCommandBars,
    idName,
    idIntersect,
    idScreenUpdating,
    idCalculation,
    idStatusBar,
    idHwnd,
    idActiveWorkbook,
    idActiveSheet,
    idWorksheets,
    idSheets,
    idReady,
    idVisible,
    idEnableEvents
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
      {"ActiveWorkbook", idActiveWorkbook, acGet, 0, 0},
      {"ActiveSheet", idActiveSheet, acGet, 0, 0},
      {"Worksheets", idWorksheets, acGet, 0, 0},
      {"Sheets", idSheets, acGet, 0, 0},
      {"Ready", idReady, acGet, 0, 0},
      {"Visible", idVisible, acGet | acPut, 0, 0},
      {"EnableEvents", idEnableEvents, acGet | acPut, 0, 0},
  };

  void Do(const TMember& AMember, TCallKind AKind, const TArgs& AArgs, const VARIANT* APutValue,
          VARIANT* AResult) override {
    switch (AMember.Id) {
      case idEnableEvents:
        if (AKind == TCallKind::Put)
          Book().SetEnableEvents(Coerce(APutValue, VT_BOOL).Value().boolVal != VARIANT_FALSE);
        else
          ReturnBool(AResult, Book().EnableEvents());
        return;
      case idScreenUpdating:
        if (AKind == TCallKind::Put)
          Book().SetScreenUpdating(Coerce(APutValue, VT_BOOL).Value().boolVal != VARIANT_FALSE);
        else
          ReturnBool(AResult, Book().ScreenUpdating());
        return;
      case idCalculation:
        if (AKind == TCallKind::Put) {
          const int32_t Mode = Coerce(APutValue, VT_I4).Value().lVal;
          // Only the three calculation modes are accepted; any other number fails.
          if (Mode != xlCalculationAutomatic && Mode != xlCalculationManual && Mode != xlCalculationSemiautomatic)
            Fail(L"Unable to set the Calculation property of the Application class");
          Book().SetCalculation(Mode);
        } else {
          ReturnInt(AResult, Book().Calculation());
        }
        return;
      case idStatusBar: StatusBar(AKind, APutValue, AResult); return;
      // Ready is the inverse of the workbook's Busy flag.
      case idReady: ReturnBool(AResult, !Book().Busy()); return;
      case idVisible:
        if (AKind == TCallKind::Put)
          Book().SetVisible(Coerce(APutValue, VT_BOOL).Value().boolVal != VARIANT_FALSE);
        else
          ReturnBool(AResult, Book().Visible());
        return;
      case idVersion:
        // Checked before the version text is read, so a failing read answers an error, not text.
        if (TBookAccess::VersionFails(Book())) Fail(L"The version cannot be read.");
        ReturnText(AResult, TBookAccess::Version(Book()));
        break;
      case idSelection: Selection(AResult); break;
      case idCommandBars: ReturnObject(AResult, CreateCommandBarsObject(BookPtr())); break;
      // Name answers ExceptionSource.
      case idName: ReturnText(AResult, ExceptionSource); break;
      case idIntersect: IntersectRanges(Book(), AArgs, AResult, BookPtr()); break;
      // A Long, as the application answers it: window handles fit in 32 bits.
      case idHwnd:
        // The handle is cut to 32 bits.
        ReturnInt(AResult, static_cast<int32_t>(reinterpret_cast<intptr_t>(TBookAccess::Window(Book()))));
        break;
      case idActiveWorkbook: ReturnObject(AResult, NewWorkbookObject(BookPtr())); break;
      case idActiveSheet:
        ReturnObject(AResult, NewSheetObject(BookPtr(), TBookAccess::ActiveSheet(Book())));
        break;
      case idWorksheets: ReturnObject(AResult, new TSheetsObject(BookPtr(), true)); break;
      case idSheets: ReturnObject(AResult, new TSheetsObject(BookPtr(), false)); break;
    }
  }

  static TVariant Coerce(const VARIANT* AValue, VARTYPE AType) {
    TVariant Result;
    if (FAILED(VariantChangeType(Result.Put(), const_cast<VARIANT*>(AValue), 0, AType)))
      throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
    return Result;
  }

  static void ReturnBool(VARIANT* AResult, bool AValue) {
    // With no result asked for, the value is not returned.
    if (!AResult) return;
    V_VT(AResult) = VT_BOOL;
    V_BOOL(AResult) = AValue ? VARIANT_TRUE : VARIANT_FALSE;
  }

  // False gives the status bar back to the application; any other value is
  // shown as text. Read, it answers False or the text shown.
  void StatusBar(TCallKind AKind, const VARIANT* APutValue, VARIANT* AResult) {
    if (AKind != TCallKind::Put) {
      // The stored text is kept as UTF-8 and turned into wide text for the answer.
      if (Book().StatusBar())
        ReturnText(AResult, Utf8ToWide(*Book().StatusBar()));
      else
        ReturnBool(AResult, false);
      return;
    }
    TVariant Plain;
    // Unwraps a VT_BYREF value so that a False passed by reference also resets the bar.
    if (FAILED(VariantCopyInd(Plain.Put(), const_cast<VARIANT*>(APutValue))))
      throw TFail{DISP_E_TYPEMISMATCH, L"", false, 0};
    // Only a Boolean False resets. Any other value, a zero number included, is converted to text
    // and shown.
    if (Plain.Type() == VT_BOOL && Plain.Value().boolVal == VARIANT_FALSE) {
      TBookAccess::PutStatusBar(Book(), std::nullopt);
      return;
    }
    const TVariant Text = Coerce(Plain.Raw(), VT_BSTR);
    TBookAccess::PutStatusBar(
        Book(), WideToUtf8(std::wstring_view(Text.Value().bstrVal, SysStringLen(Text.Value().bstrVal))));
  }

  // The active sheet's selection; on a chart sheet, the chart.
  void Selection(VARIANT* AResult) {
    const TSheetPtr& Sheet = TBookAccess::ActiveSheet(Book());
    // On a chart sheet, the selection is the chart, whatever the sheet's selection kind.
    if (!Sheet->IsWorksheet()) {
      ReturnObject(AResult, new TChart(BookPtr()));
      return;
    }
    switch (Sheet->SelectionKind) {
      case TSelectionKind::Range:
        ReturnObject(AResult, new TRange(BookPtr(), Sheet, Sheet->Selection));
        break;
      // Nothing leaves the result untouched, so the caller sees VT_EMPTY.
      case TSelectionKind::Nothing: break;  // VT_EMPTY
      case TSelectionKind::Null:
        // Null is a VT_NULL result, not an object.
        if (AResult) V_VT(AResult) = VT_NULL;
        break;
      case TSelectionKind::Chart: ReturnObject(AResult, new TChart(BookPtr())); break;
    }
  }
};

}  // namespace

IDispatch* MakeRangeObject(const std::shared_ptr<TWorkbook>& ABook, const TSheetPtr& ASheet,
                           std::vector<TArea> AAreas) {
  // Gives code outside this file the TRange class, which is hidden in the unnamed namespace.
  return new TRange(ABook, ASheet, std::move(AAreas));
}

IDispatch* MakeSheetObject(const std::shared_ptr<TWorkbook>& ABook, const TSheetPtr& ASheet) {
  return NewSheetObject(ABook, ASheet);
}

std::atomic<long>& LiveObjectCounter() {
  // A function-local static is created on first use, so the counter is ready whatever the order of
  // static initialisation.
  static std::atomic<long> Counter{0};
  return Counter;
}

IDispatch* CreateApplication(std::shared_ptr<TWorkbook> ABook) {
  // A null workbook is refused before any object is made.
  if (!ABook) throw std::invalid_argument("CreateApplication needs a workbook");
  return new TApplication(std::move(ABook));
}

// Reads the counter that LiveObjectCounter hands out; nothing shown here changes it.
long LiveObjectCount() { return LiveObjectCounter().load(); }

}  // namespace mvn::fake
