// A stand-in for the spreadsheet application, for tests, the demo and the
// benchmarks: one in-memory workbook of worksheets and chart sheets behind an
// automation object model that is reached only through IDispatch
// (GetIDsOfNames + Invoke), the way the add-in reaches the real application by
// late binding.
//
// The workbook is not thread-safe: set it up and drive its objects from one
// thread, as the real application's objects are driven from its UI thread.
// Reference counts of the automation objects are atomic.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mvn::fake {

class TCommandBarSet;  // fakeexcel/FakeCommandBars.h
class TSheet;          // fakeexcel/FakeInternal.h

constexpr int32_t MaxRows = 1048576;
constexpr int32_t MaxColumns = 16384;
constexpr size_t MaxCellText = 32767;  // UTF-16 units a cell's text holds

// Error values a cell can hold. Value2 delivers them as VT_ERROR with the
// scode ErrorScode(code).
constexpr int32_t xlErrNull = 2000;
constexpr int32_t xlErrDiv0 = 2007;
constexpr int32_t xlErrValue = 2015;
constexpr int32_t xlErrRef = 2023;
constexpr int32_t xlErrName = 2029;
constexpr int32_t xlErrNum = 2036;
constexpr int32_t xlErrNA = 2042;
constexpr int32_t xlErrSpill = 2045;  // #SPILL!: a spill's results are blocked
constexpr SCODE ErrorScode(int32_t ACode) {
  return static_cast<SCODE>(0x800A0000u | static_cast<uint32_t>(ACode));
}

// Application.Calculation modes.
constexpr int32_t xlCalculationAutomatic = -4105;
constexpr int32_t xlCalculationManual = -4135;
constexpr int32_t xlCalculationSemiautomatic = 2;

// Worksheet.Visible and Chart.Visible.
constexpr int32_t xlSheetVisible = -1;
constexpr int32_t xlSheetHidden = 0;
constexpr int32_t xlSheetVeryHidden = 2;

enum class TSheetKind { Worksheet, Chart };

// Of a SpecialCells result larger than this, version 12 and before answer
// the whole range asked.
constexpr size_t MaxSpecialCellsAreas = 8192;
// SpecialCells arguments understood by the stand-in.
constexpr int32_t xlCellTypeConstants = 2;
constexpr int32_t xlCellTypeFormulas = -4123;
constexpr int32_t xlNumbers = 1;
constexpr int32_t xlTextValues = 2;
constexpr int32_t xlLogical = 4;
constexpr int32_t xlErrors = 16;
constexpr int32_t xlSpecValueMask = 23;  // all four

// The application's usual automation error; failures report it unless a
// fault says otherwise.
constexpr HRESULT HostError = static_cast<HRESULT>(0x800A03ECu);
// What calls on the objects of a deleted sheet report.
constexpr HRESULT ObjectRequired = static_cast<HRESULT>(0x800A01A8u);
// What calls report while the application is busy (a cell edited, one of its
// dialogs open).
constexpr HRESULT CallRejected = static_cast<HRESULT>(0x800AC472u);
// bstrSource of every EXCEPINFO the stand-in fills.
inline constexpr wchar_t ExceptionSource[] = L"Stand-in Excel";

enum class TCellKind { Empty, Text, Number, Bool, Error };

// A cell value; for a formula cell, its cached result.
struct TValue {
  TCellKind Kind = TCellKind::Empty;
  std::wstring Text;   // Text
  double Number = 0;   // Number
  bool Bool = false;   // Bool
  int32_t Error = 0;   // Error: xlErrNA and the like

  static TValue OfText(std::string_view AUtf8);
  static TValue OfText(std::wstring_view AText);
  static TValue OfNumber(double ANumber);
  static TValue OfBool(bool ABool);
  static TValue OfError(int32_t ACode);

  std::string TextU() const;  // Text as UTF-8, empty for other kinds
  bool operator==(const TValue&) const = default;
};

struct TCell {
  TValue Value;          // the constant, or the formula's cached result
  std::wstring Formula;  // empty for a constant cell
  bool Prefixed = false; // the text was entered after an apostrophe (PrefixCharacter "'")

  bool HasFormula() const { return !Formula.empty(); }
  TCellKind Kind() const { return Value.Kind; }
  std::string TextU() const { return Value.TextU(); }
  std::string FormulaU() const;
};

// A rectangle of cells; sheet coordinates, 1-based.
struct TArea {
  int32_t Row = 1;
  int32_t Column = 1;
  int32_t Rows = 1;
  int32_t Columns = 1;

  int64_t CellCount() const { return int64_t(Rows) * Columns; }
  bool Contains(int32_t ARow, int32_t AColumn) const {
    return ARow >= Row && ARow < Row + Rows && AColumn >= Column && AColumn < Column + Columns;
  }
  bool operator==(const TArea&) const = default;
};

struct TCellRef {
  int32_t Row = 0;
  int32_t Column = 0;
  bool operator==(const TCellRef&) const = default;
};

// How a cell formatted as Text ("@") takes a string put through Value2 that
// starts with an apostrophe; the application's settings decide, and a client
// must hold under both.
enum class TTextApostrophe {
  Keep,      // the apostrophe stays part of the text
  AsPrefix,  // it becomes the cell's prefix character, as in a General cell
};

// What a string put into a cell becomes when the application types it: a
// value, a formula (with the stand-in's stand-in result, 0), and whether a
// leading apostrophe was taken as the prefix character.
struct TTyped {
  TValue Value;
  std::wstring Formula;
  bool Prefixed = false;
  // The number format a General cell takes from the entry ("0%" for 5%,
  // "d-mmm" for 3/4); empty when it keeps its own.
  std::wstring Format;
};

// The application's typing of an entry, for the en-US settings: numbers
// (sign, leading zeros, thousands separators, decimals, exponent, percent),
// TRUE/FALSE in any case, error literals, dates (yyyy-mm-dd, yyyy/m/d,
// m/d/yyyy, m/d/yy, m/d, m-d-yy, m-d, d-mmm, d-mmm-yy) as day numbers,
// times h:mm[:ss], formulas (a leading "=", or "+"/"-" before something that
// is not a number), and the leading apostrophe. A Text-formatted cell keeps
// the string (AApostrophe says what happens to a leading apostrophe there).
TTyped TypeEntry(std::wstring_view AText, bool ATextFormat, TTextApostrophe AApostrophe);

// Which way the cells beside inserted or deleted ones move.
enum class TShift { Down, Right, Up, Left };

enum class TSelectionKind {
  Range,    // Selection answers a range of SelectionAreas()
  Nothing,  // Selection answers VT_EMPTY
  Null,     // Selection answers VT_NULL
  Chart,    // Selection answers an object that is not a range (no Areas)
};

enum class TCallKind { Get, Put, Method };

// Value traffic between a client and the workbook, counted whether the call
// log is on or not: what a benchmark weighs a run by.
struct TTraffic {
  int64_t Calls = 0;         // every Invoke that reached a member
  int64_t ValueReads = 0;    // Value2 gets that succeeded
  int64_t CellsRead = 0;     //   and the cells they answered
  int64_t ValuePuts = 0;     // Value2 puts that succeeded
  int64_t CellsWritten = 0;  //   and the cells they wrote
};

// One Invoke that reached a member. Object is the class as the log names it:
// "Application", "Workbook", "Sheets" (Worksheets answers one too), "Range"
// (Cells, Item, Resize, SpecialCells and Intersect answer ranges too),
// "Areas", "Rows", "Columns", "Worksheet", "Chart" (a chart sheet, or a
// selected chart). Member is spelt as in the member table ("Value2", "Count",
// "Item", ...), whatever case the caller used.
struct TCall {
  std::string_view Object;
  std::string_view Member;
  TCallKind Kind = TCallKind::Get;
  // For calls on a range (and on its Areas, Rows and Columns objects): the
  // range's first area. For a Value2 put those are the written cells.
  TArea Area{0, 0, 0, 0};
  HRESULT Result = S_OK;  // what Invoke returned
  // The 1-based index the sheet of the called object (a sheet, or a range
  // and its Areas, Rows and Columns) had at the call; 0 for other objects.
  int32_t Sheet = 0;

  bool Failed() const { return FAILED(Result); }
};

// Makes calls fail as if the application refused them. A call matches when
// Object (empty: any class), Member (case-insensitive) and Kind agree and,
// when On is set, the call is on a range whose first area is On, and when
// Sheet is set, the call is on an object of the sheet with that index. Matching
// calls are counted from the moment the fault is added; calls First ..
// First + Times - 1 fail (Times 0: every call from First on). A failing call
// returns DISP_E_EXCEPTION with Message and Code in its EXCEPINFO (or Code
// itself when the caller passes no EXCEPINFO) and does nothing else.
struct TFault {
  std::string Object;
  std::string Member;
  TCallKind Kind = TCallKind::Get;
  std::optional<TArea> On;
  std::optional<int32_t> Sheet;
  int First = 1;
  int Times = 0;
  std::string Message = "Fault injected by the test.";
  HRESULT Code = HostError;
};

class TWorkbook : public std::enable_shared_from_this<TWorkbook> {
 public:
  TWorkbook();
  ~TWorkbook();
  TWorkbook(const TWorkbook&) = delete;
  TWorkbook& operator=(const TWorkbook&) = delete;

  // --- Sheets. The workbook starts with one worksheet, "Sheet1", active.
  // Indexes are 1-based positions, chart sheets and hidden sheets included,
  // as Sheets(i) counts them; a bad index throws std::out_of_range. Names
  // follow the application's rules (1 to 31 characters, none of : \ / ? * [ ],
  // no apostrophe first or last, unique ignoring case), else
  // std::invalid_argument. A new sheet is added at the end, visible, not
  // active; its index is returned.
  int32_t AddWorksheet(std::string_view AName);
  int32_t AddChartSheet(std::string_view AName);
  int32_t SheetCount() const;
  // The index of the sheet of that name (ignoring case), 0 when none.
  int32_t SheetIndex(std::string_view AName) const;
  std::string SheetName(int32_t AIndex) const;
  TSheetKind SheetKind(int32_t AIndex) const;
  void RenameSheet(int32_t AIndex, std::string_view AName);
  int32_t ActiveSheetIndex() const;
  // A hidden sheet cannot be activated (std::logic_error).
  void ActivateSheet(int32_t AIndex);
  // xlSheetVisible, xlSheetHidden or xlSheetVeryHidden. Hiding the last
  // visible sheet throws std::logic_error; hiding the active sheet activates
  // the next visible one, as the application does.
  int32_t SheetVisible(int32_t AIndex) const;
  void SetSheetVisible(int32_t AIndex, int32_t AVisible);
  // The sheet leaves the workbook: its objects handed out before refuse every
  // call. Deleting the last visible sheet throws std::logic_error; when the
  // active sheet goes, the next visible one becomes active.
  void DeleteSheet(int32_t AIndex);

  // Which sheet the cell, format, merge, protection and selection members
  // below act on: by default (0) the active sheet, whichever it is; a
  // worksheet index sets up or inspects a sheet that is not active, without
  // activating it. On a chart sheet those members throw std::logic_error.
  void EditSheet(int32_t AIndex);
  // The index they act on now.
  int32_t EditedSheetIndex() const;

  // --- Cells. Coordinates outside the sheet throw std::out_of_range.
  // Every setter replaces the cell, formula included.
  void SetText(int32_t ARow, int32_t AColumn, std::string_view AUtf8);
  void SetText(int32_t ARow, int32_t AColumn, std::wstring_view AText);
  void SetNumber(int32_t ARow, int32_t AColumn, double ANumber);
  void SetBool(int32_t ARow, int32_t AColumn, bool ABool);
  void SetError(int32_t ARow, int32_t AColumn, int32_t ACode);
  void SetValue(int32_t ARow, int32_t AColumn, const TValue& AValue);
  // AFormula must not be empty (std::invalid_argument).
  void SetFormula(int32_t ARow, int32_t AColumn, std::string_view AFormula,
                  const TValue& ACached);
  void Clear(int32_t ARow, int32_t AColumn);
  void ClearAll();
  TCell Cell(int32_t ARow, int32_t AColumn) const;
  // Cells that hold a value or a formula.
  size_t UsedCellCount() const;
  // What Worksheet.UsedRange answers: the bounding box of the cells that
  // hold a value or a formula; the top-left cell when there is none.
  TArea UsedArea() const;

  // --- Typing. A string put through Value2 is typed as the application
  // types what a user enters (TypeEntry) unless typing is off: then it is
  // kept as the text it is, the plain behaviour some tests want.
  void SetTyping(bool AOn) { FTyping = AOn; }
  bool Typing() const { return FTyping; }
  void SetTextApostrophe(TTextApostrophe AMode) { FTextApostrophe = AMode; }
  // NumberFormat of the area's cells ("General" unless set; "@" is Text).
  // Later calls win where areas overlap.
  void SetNumberFormat(const TArea& AArea, std::string_view AFormat);
  std::string NumberFormat(int32_t ARow, int32_t AColumn) const;

  // --- Merged areas: the top-left cell keeps its value, the others are
  // cleared. A Value2 put that covers part of a merged area fails unless it
  // is on the top-left cell alone; one that covers the whole of it writes the
  // top-left cell only. Areas must not overlap (std::invalid_argument).
  void Merge(const TArea& AArea);
  // The merged area that holds the cell, if any.
  std::optional<TArea> MergeAreaAt(int32_t ARow, int32_t AColumn) const;
  const std::vector<TArea>& MergedAreas() const;

  // --- Protection. Every cell is locked unless unlocked; while the sheet is
  // protected a Value2 put that touches a locked cell fails.
  void Protect(bool AOn);
  bool Protected() const;
  // Protected for the user interface only (Worksheet.ProtectionMode True):
  // puts from code are taken.
  void ProtectUserInterfaceOnly(bool AOn);
  // A range of Protection.AllowEditRanges (Item(i).Range answers it).
  // Without a password its locked cells take puts; with one the application
  // asks the user for the password before they may change, and a put from
  // code is refused as on any locked cell.
  void AddAllowEditRange(const TArea& AArea, bool APassword = false);
  // Later calls win where areas overlap.
  void SetLocked(const TArea& AArea, bool ALocked);
  bool Locked(int32_t ARow, int32_t AColumn) const;

  // --- Selection, one per worksheet, as the application keeps it; what
  // Application.Selection answers is the active sheet's (an object that is
  // not a range while a chart sheet is active). The default is the single
  // cell A1. Areas outside the sheet, or an empty list, throw
  // std::out_of_range.
  void Select(const TArea& AArea);
  void Select(std::vector<TArea> AAreas);
  void SelectWholeSheet();
  void SelectNothing();
  void SelectNull();
  void SelectChart();
  TSelectionKind SelectionKind() const;
  const std::vector<TArea>& SelectionAreas() const;

  // --- What a user does to the edited sheet, as the application does it;
  // each raises SheetChange as the application does (the Target named).
  // An entry typed into a cell, typed as the application types it (Target:
  // the cell).
  void UserEdit(int32_t ARow, int32_t AColumn, std::string_view AText);
  // A block of values pasted from ARow, AColumn; short rows are padded with
  // blanks (Target: the block).
  void UserPaste(int32_t ARow, int32_t AColumn, const std::vector<std::vector<TValue>>& ARows);
  // The rows of AArea sorted by the sheet column AKeyColumn (inside it), in
  // the application's order: numbers, texts ignoring case, logical values,
  // errors, blanks last; equal keys keep their order (Target: the area).
  void UserSort(const TArea& AArea, int32_t AKeyColumn, bool AAscending = true);
  // Whole rows or columns: the cells, formats, merges, locks and spills
  // beyond move (Target: the whole rows or columns inserted or deleted).
  void InsertRows(int32_t ARow, int32_t ACount);
  void DeleteRows(int32_t ARow, int32_t ACount);
  void InsertColumns(int32_t AColumn, int32_t ACount);
  void DeleteColumns(int32_t AColumn, int32_t ACount);
  // Cells inserted or deleted with the cells in line moving down or right,
  // up or left (Target: the area, as for clearing it).
  void InsertCells(const TArea& AArea, TShift AShift);
  void DeleteCells(const TArea& AArea, TShift AShift);

  // --- Spilling formulas (dynamic arrays): the anchor holds AFormula with
  // the first result, the cells to its right and below the others, as
  // values. A put into the results other than on the anchor blocks the
  // spill: the anchor shows #SPILL! and its other results go. A put on the
  // anchor replaces the formula, and the results go.
  void SetSpill(int32_t ARow, int32_t AColumn, std::string_view AFormula,
                const std::vector<std::vector<TValue>>& AResults);
  // An application before dynamic arrays (off): Range lacks HasSpill,
  // SpillParent and SpillingToRange, as its type library does.
  void SetDynamicArrays(bool AOn) { FDynamicArrays = AOn; }

  // --- Application events: AppEvents through the Application's connection
  // point. SheetChange(Sh, Target) is raised for the user actions above and
  // for every Value2 put made through automation, while EnableEvents is
  // True (the default); a macro may switch it off.
  bool EnableEvents() const { return FEnableEvents; }
  void SetEnableEvents(bool AOn) { FEnableEvents = AOn; }
  size_t AdvisedAppSinks() const;

  // --- Application.
  void SetVersion(std::string_view AVersion);  // default "16.0"
  void SetVersionFails(bool AFails) { FVersionFails = AFails; }
  // The application's main window: a visible top-level window of class
  // "XLMAIN" on the calling
  // thread, titled ATitle, at the given place on the screen, destroyed with
  // the workbook (on the same thread). Application.Hwnd answers its handle,
  // or 0 while there is none. A second call returns the first window.
  HWND OpenWindow(std::wstring_view ATitle = L"Book1 - Stand-in Excel", RECT APlace = {80, 60, 880, 660});
  HWND Window() const { return FWindow; }

  // --- The locale of calls: every LCID a client passed to GetIDsOfNames or
  // Invoke, each once, in the order first seen. With a locale set here, a
  // call naming any other fails with 0x80028018 ("Old format or invalid type
  // library"), as an English application answers under other regional
  // settings; std::nullopt takes every locale again.
  const std::vector<LCID>& CallLocales() const { return FCallLocales; }
  void RefuseLocalesOtherThan(std::optional<LCID> ALcid) { FOnlyLocale = ALcid; }

  // --- A busy application. While a cell is edited or one of its own modal
  // dialogs is open, Application.Ready answers False and every other call
  // fails with 0x800AC472, as the application rejects automation then.
  // StartEditing puts the keyboard focus in an in-cell editor, a child of
  // the main window of class "EXCEL6" (when the main window is open);
  // OpenDialog opens a dialog owned by the main window, disables the main
  // window and brings the dialog to the front, as a modal dialog does.
  void StartEditing();
  void StopEditing();
  bool Editing() const { return FEditing; }
  HWND OpenDialog();
  void CloseDialog();
  bool Busy() const { return FEditing || FDialog; }

  // --- Application.Visible (default true): False while the application
  // runs for an automation client that has not shown it.
  bool Visible() const { return FVisible; }
  void SetVisible(bool AOn) { FVisible = AOn; }

  // --- Application.ScreenUpdating (default true) and Calculation (default
  // automatic), as a client leaves them; the stand-in counts the Value2
  // puts made while the screen was updating, and the recalculations the
  // application would make: one per put while calculation is automatic or
  // semi-automatic.
  bool ScreenUpdating() const { return FScreenUpdating; }
  void SetScreenUpdating(bool AOn) { FScreenUpdating = AOn; }
  int32_t Calculation() const { return FCalculation; }
  void SetCalculation(int32_t AMode) { FCalculation = AMode; }
  int64_t Recalculations() const { return FRecalculations; }
  int64_t PutsWhileScreenUpdating() const { return FPutsWhileUpdating; }

  // --- Application.StatusBar: empty while the application shows its own
  // (the client put False), else the client's text in UTF-8. Every put is
  // kept in order, False as an empty optional.
  const std::optional<std::string>& StatusBar() const { return FStatusBar; }
  const std::vector<std::optional<std::string>>& StatusBarPuts() const { return FStatusBarPuts; }

  // --- The Esc key, as GetAsyncKeyState would see it. PressEscapeAtPut(N)
  // puts it down once the Nth Value2 put from now (1: the next) is made.
  void PressEscape() { FEscapeDown = true; }
  void ReleaseEscape() {
    FEscapeDown = false;
    FEscapeCountdown = 0;
  }
  void PressEscapeAtPut(int64_t ANth) { FEscapeCountdown = ANth; }
  bool EscapeDown() const { return FEscapeDown; }

  // --- The worksheet is deleted and an empty one of the same name takes its
  // place (the selection stays): every worksheet and range object of it
  // handed out before refuses every call, as the application's objects of a
  // deleted sheet do. The generation counts the sheets deleted.
  void DeleteSheet();
  uint64_t SheetGeneration() const { return FSheetGeneration; }

  // --- Application.CommandBars (fakeexcel/FakeCommandBars.h), created on
  // first use.
  TCommandBarSet& CommandBars();

  // --- Call log. Logging is on by default; benchmarks may switch it off.
  void SetLogging(bool AOn) { FLogging = AOn; }
  const std::vector<TCall>& Calls() const { return FCalls; }
  void ResetCalls() {
    FCalls.clear();
    FTraffic = TTraffic{};
  }
  const TTraffic& Traffic() const { return FTraffic; }
  size_t CountCalls(std::string_view AMember, TCallKind AKind) const;
  size_t CountCalls(std::string_view AObject, std::string_view AMember, TCallKind AKind) const;
  // Calls on ranges whose first area is AArea.
  size_t CountCallsOn(const TArea& AArea, std::string_view AMember, TCallKind AKind) const;
  // Cells written by successful Value2 puts, in call order; the cells of a
  // put on several cells row by row. ASheet: only those of the sheet with
  // that index at the time of the put; 0, every sheet.
  std::vector<TCellRef> Writes(int32_t ASheet = 0) const;

  // --- Fault injection.
  void AddFault(TFault AFault);
  void FailAlways(std::string_view AObject, std::string_view AMember, TCallKind AKind,
                  std::string_view AMessage);
  void FailNth(std::string_view AObject, std::string_view AMember, TCallKind AKind, int ANth,
               std::string_view AMessage);
  void ClearFaults() { FFaults.clear(); }

 private:
  friend struct TBookAccess;  // the automation objects

  struct TFaultState {
    TFault Fault;
    int Seen = 0;
  };

  // The sheet the cell members act on, and the same for a worksheet.
  TSheet& Edited() const;
  TSheet& EditedCells() const;
  TSheet& At(int32_t AIndex) const;
  int32_t IndexOf(const TSheet& ASheet) const;  // 0 when not in the workbook
  void CheckNewName(std::wstring_view AName, const TSheet* ARenamed) const;
  int32_t AddSheet(std::string_view AName, TSheetKind AKind);
  void Activate(TSheet& ASheet);
  void SetVisible(TSheet& ASheet, int32_t AVisible);
  void Rename(TSheet& ASheet, std::wstring_view AName);
  void AfterValuePut();
  std::shared_ptr<TSheet> EditedPtr() const;
  void ShiftWhole(bool ARows, int32_t AAt, int32_t ACount);
  void ShiftCells(const TArea& AArea, TShift AShift, bool AInsert);

  // The advised sinks of AppEvents, each with its cookie and one counted
  // reference, released with the workbook.
  struct TAppSinkList : std::vector<std::pair<DWORD, IDispatch*>> {
    TAppSinkList() = default;
    TAppSinkList(const TAppSinkList&) = delete;
    TAppSinkList& operator=(const TAppSinkList&) = delete;
    ~TAppSinkList();
  };
  TAppSinkList FAppSinks;
  DWORD FLastAppCookie = 0;
  bool FEnableEvents = true;
  bool FDynamicArrays = true;

  std::vector<std::shared_ptr<TSheet>> FSheets;  // in tab order, never empty
  std::shared_ptr<TSheet> FActive;
  std::shared_ptr<TSheet> FEdited;  // null: the active sheet
  std::wstring FVersion = L"16.0";
  bool FVersionFails = false;
  bool FLogging = true;
  std::vector<TCall> FCalls;
  TTraffic FTraffic;
  std::vector<TFaultState> FFaults;
  std::shared_ptr<TCommandBarSet> FCommandBars;
  bool FTyping = true;
  TTextApostrophe FTextApostrophe = TTextApostrophe::Keep;
  bool FScreenUpdating = true;
  int32_t FCalculation = xlCalculationAutomatic;
  int64_t FRecalculations = 0;
  int64_t FPutsWhileUpdating = 0;
  std::optional<std::string> FStatusBar;
  std::vector<std::optional<std::string>> FStatusBarPuts;
  bool FEscapeDown = false;
  int64_t FEscapeCountdown = 0;
  uint64_t FSheetGeneration = 0;
  HWND FWindow = nullptr;
  std::vector<LCID> FCallLocales;
  std::optional<LCID> FOnlyLocale;
  bool FEditing = false;
  HWND FEditor = nullptr;  // the in-cell editor, a child of FWindow
  HWND FDialog = nullptr;
  bool FVisible = true;
};

// The Application object, with one reference for the caller. Every object it
// hands out keeps ABook alive.
IDispatch* CreateApplication(std::shared_ptr<TWorkbook> ABook);

// Automation objects of the stand-in that are alive now, across all
// workbooks: a test compares it before and after to find leaked references.
long LiveObjectCount();

}  // namespace mvn::fake
