// The one module that talks to the spreadsheet host. Every member of the
// host's object model the add-in uses is called here, by late-bound
// IDispatch calls; the rest of the add-in never calls Invoke itself.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/uComPtr.h"
#include "base/uExcept.h"

namespace mvn {

// A host call that failed; the message is the host's own description.
class EHostError : public Exception {
 public:
  EHostError(std::string AMessage, HRESULT ACode) : Exception(std::move(AMessage)), FCode(ACode) {}
  const char* ClassName() const noexcept override { return "EOleException"; }
  HRESULT Code() const noexcept { return FCode; }

 private:
  HRESULT FCode;
};

// An automation object of the host, called by member name.
class TAutoObject {
 public:
  TAutoObject() = default;
  explicit TAutoObject(TComPtr<IDispatch> ADispatch) : FDispatch(std::move(ADispatch)) {}
  static TAutoObject Share(IDispatch* ADispatch) { return TAutoObject(TComPtr<IDispatch>::Share(ADispatch)); }

  IDispatch* Get() const noexcept { return FDispatch.Get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(FDispatch); }

  // Property read (or method call without result kind preference); AArgs in
  // natural order. Raises EHostError.
  TVariant GetProp(const wchar_t* AName, const std::vector<TVariant>& AArgs = {}) const;
  void PutProp(const wchar_t* AName, const TVariant& AValue, const std::vector<TVariant>& AArgs = {}) const;
  TVariant CallMethod(const wchar_t* AName, const std::vector<TVariant>& AArgs = {}) const;
  // A property that must answer an object; raises EHostError otherwise.
  TAutoObject GetObject(const wchar_t* AName, const std::vector<TVariant>& AArgs = {}) const;
  int64_t GetInt64(const wchar_t* AName) const;
  // A property read as text, in UTF-8; raises EHostError when it has none.
  std::string GetText(const wchar_t* AName) const;

 private:
  TVariant Invoke(const wchar_t* AName, WORD AFlags, const std::vector<TVariant>& AArgs, bool APut) const;

  TComPtr<IDispatch> FDispatch;
};

// The answer of Application.Selection: absent when nothing is selected.
struct TSelection {
  bool Empty = true;
  TAutoObject Range;  // set when not Empty
};

namespace host {

// Formula query arguments: formulas, with values of every kind.
constexpr LONG xlCellTypeFormulas = -4123;
constexpr LONG xlSpecValueMask = 23;

std::string ApplicationVersion(const TAutoObject& AExcel);
// Whether a call failed because the host rejects calls for now: a cell is
// being edited or one of its modal dialogs is open (0x800AC472; from
// another process RPC_E_CALL_REJECTED).
bool IsCallRejected(HRESULT ACode);
// Application.Ready: false while the host rejects calls. A host without the
// member counts as ready, a rejected call as not ready; any other failure
// counts as ready, and the command that follows meets it itself.
bool ApplicationReady(const TAutoObject& AExcel);
// Application.Visible: false while the host runs for a program that has not
// shown it. Raises EHostError.
bool ApplicationVisible(const TAutoObject& AExcel);
// Application.Hwnd: the application's main window, as the Long it answers.
int64_t ApplicationHwnd(const TAutoObject& AExcel);
TSelection ApplicationSelection(const TAutoObject& AExcel);
TAutoObject ApplicationCommandBars(const TAutoObject& AExcel);

int32_t AreasCount(const TAutoObject& ARange);
TAutoObject AreasItem(const TAutoObject& ARange, int32_t AIndex);
int64_t RowsCount(const TAutoObject& ARange);
int64_t ColumnsCount(const TAutoObject& ARange);
int64_t RangeRow(const TAutoObject& ARange);
int64_t RangeColumn(const TAutoObject& ARange);
// Several cells: a 2-D array with bounds from 1; one cell: the bare value.
TVariant ReadValue2(const TAutoObject& ARange);
// Cells.Item(ARow, ACol).Value2 = AText, counted from the range's top-left.
void WriteCellText(const TAutoObject& ARange, int32_t ARow, int32_t ACol, const std::wstring& AText);
// Raises EHostError when the range holds no such cell.
TAutoObject SpecialCells(const TAutoObject& ARange, LONG AType, LONG AValue);
// HasFormula: true or false for one cell (Null for a range with some).
TVariant RangeHasFormula(const TAutoObject& ARange);
// HasSpill: True when every cell of the range lies in a spilled formula's
// results (its anchor included), False when none does, Null otherwise.
// Hosts without dynamic arrays lack the member (see IsMissingMember).
TVariant RangeHasSpill(const TAutoObject& ARange);
// Whether a call failed because the object has no member of that name.
bool IsMissingMember(HRESULT ACode);

// Cells.Item(ARow, ACol).Resize(rows, columns).Value2 = ABlock: a block of
// values (a 2-D array, bounds from 1) put with one call, counted from the
// range's top-left.
void WriteBlock(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols,
                const TVariant& ABlock);

// Cells.Item(ARow, ACol).Resize(ARows, ACols).Value2: the values of a block,
// counted from the range's top-left, as ReadValue2 answers them.
TVariant ReadBlock(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols);
// The same through Value: dates and times as VT_DATE, currency as VT_CY.
TVariant ReadBlockValue(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols);
// Cells.Item(ARow, ACol).Resize(ARows, ACols): a block of the range,
// counted from its top-left.
TAutoObject RangeBlock(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols);
// Cells.Item(ARow, ACol).NumberFormat; empty when it answers no text.
std::wstring CellNumberFormat(const TAutoObject& ARange, int32_t ARow, int32_t ACol);
// Cells.Item(ARow, ACol).Resize(ARows, ACols).NumberFormat: the format of
// every cell of the block, or Null when they differ.
TVariant BlockNumberFormat(const TAutoObject& ARange, int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols);
// Cells.Item(ARow, ACol).NumberFormat = AFormat.
void SetCellNumberFormat(const TAutoObject& ARange, int32_t ARow, int32_t ACol, const std::wstring& AFormat);

TAutoObject RangeWorksheet(const TAutoObject& ARange);
// Application.ActiveSheet: a worksheet, or a chart sheet (which has no
// cells: its UsedRange fails).
TAutoObject ApplicationActiveSheet(const TAutoObject& AExcel);
TAutoObject ApplicationActiveWorkbook(const TAutoObject& AExcel);
// Workbook.Worksheets: its worksheets only, hidden ones too, in tab order.
int32_t WorksheetsCount(const TAutoObject& ABook);
TAutoObject WorksheetsItem(const TAutoObject& ABook, int32_t AIndex);
std::string SheetName(const TAutoObject& ASheet);
// The name of the worksheet's workbook (Parent.Name) now; empty when the
// host does not answer it.
std::string SheetWorkbookName(const TAutoObject& ASheet);
// Locked of a range: True or False for all its cells, Null when they differ.
TVariant RangeLocked(const TAutoObject& ARange);
// Worksheet.ProtectContents, Worksheet.ProtectionMode (protected for the
// user interface only: code may write) and
// Worksheet.Protection.AllowEditRanges.Count. Raise EHostError.
bool WorksheetProtectContents(const TAutoObject& ASheet);
bool WorksheetProtectionMode(const TAutoObject& ASheet);
int64_t WorksheetAllowEditRangesCount(const TAutoObject& ASheet);
// The cells of Worksheet.Protection.AllowEditRanges.Item(AIndex), from 1.
TAutoObject WorksheetAllowEditRange(const TAutoObject& ASheet, int32_t AIndex);
// The sheet's used part as the host sees it (never smaller than the cells
// that hold a value or a formula).
TAutoObject WorksheetUsedRange(const TAutoObject& ASheet);
// Application.Intersect(A, B): the cells common to both; an empty object
// when they do not meet.
TAutoObject ApplicationIntersect(const TAutoObject& AExcel, const TAutoObject& A, const TAutoObject& B);

// Application.ScreenUpdating and Application.Calculation (xlCalculation*).
bool ApplicationScreenUpdating(const TAutoObject& AExcel);
void SetApplicationScreenUpdating(const TAutoObject& AExcel, bool AOn);
LONG ApplicationCalculation(const TAutoObject& AExcel);
void SetApplicationCalculation(const TAutoObject& AExcel, LONG AMode);
// Application.StatusBar = AText; Release gives it back (StatusBar = False).
// Read, it is the text another program put there, or nothing while the host
// shows its own.
std::optional<std::string> ApplicationStatusBar(const TAutoObject& AExcel);
void SetApplicationStatusBar(const TAutoObject& AExcel, const std::string& AText);
void ReleaseApplicationStatusBar(const TAutoObject& AExcel);
// False when the worksheet was deleted or its workbook closed: the host
// then refuses every call on the object it handed out.
bool WorksheetAlive(const TAutoObject& ASheet);
// Cells.Item(ARow, ACol).Value2 = AValue, a value of any kind.
void WriteCellValue(const TAutoObject& ARange, int32_t ARow, int32_t ACol, const TVariant& AValue);

}  // namespace host

// Reads a 2-D value block from the host without copying each element.
class TValueBlock {
 public:
  // Takes a VT_ARRAY value of two dimensions; raises Exception otherwise.
  explicit TValueBlock(const VARIANT& AArray);
  ~TValueBlock();
  TValueBlock(const TValueBlock&) = delete;
  TValueBlock& operator=(const TValueBlock&) = delete;

  int64_t Rows() const { return FRows; }
  int64_t Cols() const { return FCols; }
  // 1-based row and column of the area.
  const VARIANT& At(int64_t ARow, int64_t ACol) const;

 private:
  SAFEARRAY* FArray = nullptr;
  const VARIANT* FData = nullptr;
  int64_t FRows = 0;
  int64_t FCols = 0;
};

}  // namespace mvn
