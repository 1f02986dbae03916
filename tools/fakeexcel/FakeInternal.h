// Shared by the workbook and the automation objects; not for users of the
// stand-in.
#pragma once
#include "fakeexcel/FakeExcel.h"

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
  std::vector<std::pair<TArea, bool>> Locks;  // in the order set
  TSelectionKind SelectionKind = TSelectionKind::Range;
  std::vector<TArea> Selection{TArea{}};
};

using TSheetPtr = std::shared_ptr<TSheet>;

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
  // Throws TFail while the application rejects calls, except for
  // Application.Ready, which answers then.
  static void CheckNotBusy(const TWorkbook& ABook, const TCall& ACall);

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
