// Shared by the workbook and the automation objects; not for users of the
// stand-in.
#pragma once
#include "fakeexcel/FakeExcel.h"

#include <ocidl.h>

#include "base/uComPtr.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mvn::fake {

// A failed member call, carried from the member's code back to Invoke.
// AsException: report through EXCEPINFO (DISP_E_EXCEPTION); otherwise Code is
// returned as it is (argument errors such as DISP_E_TYPEMISMATCH).
struct TFail {
  HRESULT Code = HostError;
  std::wstring Message;
  bool AsException = true;
  UINT ArgErr = UINT(-1);  // rgvarg index of the offending argument
};

[[noreturn]] void Fail(std::wstring_view AMessage, HRESULT ACode = HostError);

// Larger areas are refused by a Value2 read (the array would not fit).
constexpr int64_t MaxValueCells = int64_t(1) << 24;

// A cell's stored value.
struct TStored {
  TCellKind Kind = TCellKind::Empty;
  int32_t Error = 0;  // also the Boolean
  double Number = 0;
  std::wstring Text;
  bool Prefixed = false;
};

// A formula whose results spill from its anchor cell over Range.
struct TSpill {
  int32_t Row = 1;
  int32_t Column = 1;
  TArea Range;
};

// A range of Protection.AllowEditRanges; Password: the user is asked for
// one before its locked cells may change.
struct TAllowEdit {
  TArea Area;
  bool Password = false;
};

// One sheet of the workbook: a worksheet with its own cells, formats, merged
// areas, protection and selection, or a chart sheet, which has none of them.
// The workbook and the automation objects of the sheet share it; a deleted
// sheet stays alive, marked, for the objects that still hold it.
class TSheet {
 public:
  TSheet(std::wstring AName, TSheetKind AKind) : Name(std::move(AName)), Kind(AKind) {}

  static uint64_t Key(int32_t ARow, int32_t AColumn) {
    return (uint64_t(uint32_t(ARow)) << 32) | uint32_t(AColumn);
  }
  static int32_t KeyRow(uint64_t AKey) { return int32_t(AKey >> 32); }
  static int32_t KeyColumn(uint64_t AKey) { return int32_t(AKey & 0xFFFFFFFFu); }

  bool IsWorksheet() const { return Kind == TSheetKind::Worksheet; }
  void PutValue(int32_t ARow, int32_t AColumn, const TValue& AValue, bool APrefixed = false);
  TValue ValueAt(uint64_t AKey) const;
  TCell Cell(int32_t ARow, int32_t AColumn) const;
  TArea UsedArea() const;
  std::string NumberFormat(int32_t ARow, int32_t AColumn) const;
  std::optional<TArea> MergeAreaAt(int32_t ARow, int32_t AColumn) const;
  bool Locked(int32_t ARow, int32_t AColumn) const;

  std::wstring Name;
  TSheetKind Kind;
  int32_t Visible = xlSheetVisible;
  bool Deleted = false;
  std::unordered_map<uint64_t, TStored> Values;  // non-empty values
  std::unordered_map<uint64_t, std::wstring> Formulas;
  std::vector<std::pair<TArea, std::wstring>> Formats;  // in the order set
  std::vector<TArea> Merged;
  bool Protected = false;
  bool UserInterfaceOnly = false;  // protected for the user interface only: code may write
  std::vector<TAllowEdit> AllowEditRanges;
  std::vector<std::pair<TArea, bool>> Locks;  // in the order set
  // Range.Locked of an area: true or false for all its cells, unset when
  // they differ.
  std::optional<bool> LockedOver(const TArea& AArea) const;
  TSelectionKind SelectionKind = TSelectionKind::Range;
  std::vector<TArea> Selection{TArea{}};
  std::vector<TSpill> Spills;  // spilling now, not blocked
};

using TSheetPtr = std::shared_ptr<TSheet>;

// The application's event interface, and its change event.
// {00024413-0000-0000-C000-000000000046}
constexpr IID DIID_AppEvents = {0x00024413, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr DISPID DispidSheetChangeEvent = 0x61C;

// New automation objects of a sheet, with one reference for the caller.
IDispatch* MakeRangeObject(const std::shared_ptr<TWorkbook>& ABook, const TSheetPtr& ASheet, std::vector<TArea> AAreas);
IDispatch* MakeSheetObject(const std::shared_ptr<TWorkbook>& ABook, const TSheetPtr& ASheet);
// The Application's connection points (fakeexcel/FakeEvents.cpp).
HRESULT AppEventPoints(IConnectionPointContainer* AContainer, const std::shared_ptr<TWorkbook>& ABook,
                       IEnumConnectionPoints** AEnum);
HRESULT FindAppEventPoint(IConnectionPointContainer* AContainer, const std::shared_ptr<TWorkbook>& ABook,
                          REFIID AIid, IConnectionPoint** APoint);

// What the automation objects may do with a workbook.
struct TBookAccess {
  static void Log(TWorkbook& ABook, const TCall& ACall) {
    CountTraffic(ABook.FTraffic, ACall);
    if (!ACall.Failed() && ACall.Kind == TCallKind::Put && ACall.Member == std::string_view("Value2"))
      ABook.AfterValuePut();
    if (ABook.FLogging) ABook.FCalls.push_back(ACall);
  }
  static void CountTraffic(TTraffic& ATraffic, const TCall& ACall);
  // Counts the call against every matching fault; throws TFail when one of
  // them says this call fails.
  static void CheckFaults(TWorkbook& ABook, const TCall& ACall);

  // --- Sheets.
  static const std::vector<TSheetPtr>& Sheets(const TWorkbook& ABook) { return ABook.FSheets; }
  static const TSheetPtr& ActiveSheet(const TWorkbook& ABook) { return ABook.FActive; }
  static int32_t IndexOf(const TWorkbook& ABook, const TSheet& ASheet) { return ABook.IndexOf(ASheet); }
  // These throw std::logic_error where the application refuses.
  static void Activate(TWorkbook& ABook, TSheet& ASheet) { ABook.Activate(ASheet); }
  static void SetVisible(TWorkbook& ABook, TSheet& ASheet, int32_t AVisible) { ABook.SetVisible(ASheet, AVisible); }
  static void Rename(TWorkbook& ABook, TSheet& ASheet, std::wstring_view AName) { ABook.Rename(ASheet, AName); }

  static const std::wstring& Version(const TWorkbook& ABook) { return ABook.FVersion; }
  static bool VersionFails(const TWorkbook& ABook) { return ABook.FVersionFails; }
  static void PutStatusBar(TWorkbook& ABook, std::optional<std::string> AText) {
    ABook.FStatusBarPuts.push_back(AText);
    ABook.FStatusBar = std::move(AText);
  }
  static HWND Window(const TWorkbook& ABook) { return ABook.FWindow; }
  // Records the locale of a call; the HRESULT it fails with when the
  // workbook refuses that locale, else S_OK.
  static HRESULT SeeLocale(TWorkbook& ABook, LCID ALcid);
  // Whether the application lacks a member of the object kind: the spill
  // members of a Range before dynamic arrays.
  static bool Lacks(const TWorkbook& ABook, std::string_view AKind, std::string_view AMember) {
    return !ABook.FDynamicArrays && AKind == "Range" &&
           (AMember == "HasSpill" || AMember == "SpillParent" || AMember == "SpillingToRange");
  }
  // Throws TFail while the application rejects calls, except for
  // Application.Ready, which answers then.
  static void CheckNotBusy(const TWorkbook& ABook, const TCall& ACall);

  // --- Events (fakeexcel/FakeEvents.cpp).
  static DWORD AddAppSink(TWorkbook& ABook, TComPtr<IDispatch> ASink);
  static bool RemoveAppSink(TWorkbook& ABook, DWORD ACookie);
  // SheetChange(Sh, Target) to every advised sink, while events are on.
  static void RaiseSheetChange(TWorkbook& ABook, const TSheetPtr& ASheet, std::vector<TArea> ATarget);
  // After AArea of the sheet took a put (through automation or a user's):
  // spills it blocks, then SheetChange.
  static void AfterPut(TWorkbook& ABook, const TSheetPtr& ASheet, const TArea& AArea);
  // The spill whose results hold the cell, if any.
  static const TSpill* SpillAt(const TSheet& ASheet, int32_t ARow, int32_t AColumn);
  // Turns a cell's Value2 into what Value answers: VT_DATE where the cell's
  // number format shows a date or time, VT_CY where it shows currency.
  static void ValueView(const TSheet& ASheet, int32_t ARow, int32_t AColumn, VARIANT* AValue);

  // --- Cells of one worksheet.
  // Fills an empty VARIANT with the (cached) value of a cell.
  static void CellToVariant(const TSheet& ASheet, int32_t ARow, int32_t AColumn, VARIANT* AOut);
  // Two-dimensional VT_VARIANT array [1..Rows][1..Columns] of the area.
  static SAFEARRAY* ReadArea(const TSheet& ASheet, const TArea& AArea);
  // Replaces a cell with a constant, dropping its formula.
  static void WriteCell(TSheet& ASheet, int32_t ARow, int32_t AColumn, const TValue& AValue) {
    ASheet.PutValue(ARow, AColumn, AValue);
  }
  // Replaces a cell with what a put makes of AValue: a string is typed as
  // the application types an entry (when the workbook's typing is on).
  static void WriteEntry(const TWorkbook& ABook, TSheet& ASheet, int32_t ARow, int32_t AColumn,
                         const TValue& AValue);
  // Fails as the application does when a put on AArea would touch a locked
  // cell of a protected sheet or part of a merged area.
  static void CheckPutAllowed(const TSheet& ASheet, const TArea& AArea);
  // Whether a put on AArea writes the cell: a merged area's cells other than
  // its top-left one keep blank.
  static bool TakesPut(const TSheet& ASheet, int32_t ARow, int32_t AColumn);
  static bool Prefixed(const TSheet& ASheet, int32_t ARow, int32_t AColumn);
  // The cells of AScope of the given SpecialCells type whose value kinds are
  // in AValueMask, as rectangles (rows of equal horizontal runs merged).
  // Empty when there is none.
  static std::vector<TArea> SpecialCells(const TSheet& ASheet, const std::vector<TArea>& AScope,
                                         int32_t AType, int32_t AValueMask);

 private:
  static void StoredToVariant(const TStored* AStored, VARIANT* AOut);
};

}  // namespace mvn::fake
