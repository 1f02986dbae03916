/*
 * Keeps a workbook in memory as a list of shared sheets, each storing values and formulas in maps
 * keyed by a packed row and column, plus lists of formats, locks, merged areas and allow-edit
 * ranges in which the newest matching entry counts. TWorkbook's cell, format, merge, lock,
 * protection and selection members reach their sheet through EditedCells, which takes the sheet
 * chosen by EditSheet or else the active one and refuses chart sheets. TBookAccess holds the steps
 * of a value put or read through automation: busy, locale, fault, protection and merge checks,
 * typing of text entries through TypeEntry, and packing of cells into VARIANTs and SAFEARRAYs.
 * Sheet members add, rename, hide, activate and delete sheets, keeping at least one visible sheet.
 * The recorded calls in FCalls are counted and filtered afterwards.
 */
#include "fakeexcel/FakeExcel.h"

#include <algorithm>
#include <map>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/uUnicode.h"
#include "fakeexcel/FakeInternal.h"

namespace mvn::fake {

namespace {

// Rows and columns are 1-based and may reach MaxRows and MaxColumns inclusive; anything else
// throws std::out_of_range naming both coordinates.
void CheckCell(int32_t ARow, int32_t AColumn) {
  if (ARow < 1 || ARow > MaxRows || AColumn < 1 || AColumn > MaxColumns)
    throw std::out_of_range("cell outside the sheet: row " + std::to_string(ARow) + ", column " +
                            std::to_string(AColumn));
}

// An area is a rectangle, so checking its first and last cells covers every cell; with Row 2 and
// Rows 3 the last row checked is 2 + (3 - 1) = 4.
void CheckArea(const TArea& AArea) {
  if (AArea.Rows < 1 || AArea.Columns < 1) throw std::out_of_range("area without cells");
  CheckCell(AArea.Row, AArea.Column);
  CheckCell(AArea.Row + (AArea.Rows - 1), AArea.Column + (AArea.Columns - 1));
}

// Folds only ASCII capitals; the four-iterator std::equal returns false when the lengths differ.
bool EqualsNoCase(std::string_view A, std::string_view B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
    return (X >= 'A' && X <= 'Z' ? X + 32 : X) == (Y >= 'A' && Y <= 'Z' ? Y + 32 : Y);
  });
}

// The SpecialCells value-mask bit a value belongs to. A formula whose cached
// value is empty counts as text: formulas yield "" rather than a blank.
int32_t ValueMaskBit(TCellKind AKind) {
  switch (AKind) {
    case TCellKind::Number: return xlNumbers;
    case TCellKind::Bool: return xlLogical;
    case TCellKind::Error: return xlErrors;
    case TCellKind::Text:
    case TCellKind::Empty: break;
  }
  return xlTextValues;
}

}  // namespace

// Every failure raised here leaves as a TFail exception carrying the message and ACode, so callers
// never get a return value from it.
[[noreturn]] void Fail(std::wstring_view AMessage, HRESULT ACode) {
  throw TFail{ACode, std::wstring(AMessage), true, UINT(-1)};
}

// --- TValue / TCell ---------------------------------------------------------

TValue TValue::OfText(std::string_view AUtf8) { return OfText(std::wstring_view(Utf8ToWide(AUtf8))); }

// Each factory sets Kind and only the one field that kind uses; the other fields keep their
// defaults.
TValue TValue::OfText(std::wstring_view AText) {
  TValue V;
  V.Kind = TCellKind::Text;
  V.Text = AText;
  return V;
}

TValue TValue::OfNumber(double ANumber) {
  TValue V;
  V.Kind = TCellKind::Number;
  V.Number = ANumber;
  return V;
}

TValue TValue::OfBool(bool ABool) {
  TValue V;
  V.Kind = TCellKind::Bool;
  V.Bool = ABool;
  return V;
}

TValue TValue::OfError(int32_t ACode) {
  TValue V;
  V.Kind = TCellKind::Error;
  V.Error = ACode;
  return V;
}

// Any kind other than Text gives an empty string, the same as an empty text.
std::string TValue::TextU() const { return Kind == TCellKind::Text ? WideToUtf8(Text) : std::string(); }

std::string TCell::FormulaU() const { return WideToUtf8(Formula); }

// --- Cells ------------------------------------------------------------------

TWorkbook::TWorkbook() {
  // A new workbook has exactly one worksheet, and FActive shares its pointer with the sheet list.
  FSheets.push_back(std::make_shared<TSheet>(L"Sheet1", TSheetKind::Worksheet));
  FActive = FSheets.front();
}
// The dialog is created with the main window as its owner, and Windows destroys owned windows
// along with their owner; destroying the dialog first keeps FDialog from naming a window that is
// already gone.
TWorkbook::~TWorkbook() {
  if (FDialog) DestroyWindow(FDialog);
  if (FWindow) DestroyWindow(FWindow);
}

// Calling it again returns the window already open and ignores the new title and place.
HWND TWorkbook::OpenWindow(std::wstring_view ATitle, RECT APlace) {
  if (FWindow) return FWindow;
  static const wchar_t* const ClassName = L"XLMAIN";  // the class of the application's main window
  const HINSTANCE Instance = GetModuleHandleW(nullptr);
  WNDCLASSW Cls{};
  // The class is registered only once per process; later calls find it through GetClassInfoW.
  if (!GetClassInfoW(Instance, ClassName, &Cls)) {
    Cls.lpfnWndProc = &DefWindowProcW;
    Cls.hInstance = Instance;
    Cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    Cls.lpszClassName = ClassName;
    if (!RegisterClassW(&Cls)) throw std::runtime_error("cannot register the stand-in's window class");
  }
  const std::wstring Title(ATitle);
  FWindow = CreateWindowExW(0, ClassName, Title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, APlace.left, APlace.top,
                            APlace.right - APlace.left, APlace.bottom - APlace.top, nullptr, nullptr, Instance, nullptr);
  if (!FWindow) throw std::runtime_error("cannot create the stand-in's window");
  return FWindow;
}

// FEditing is set even when no window is open; the editor child is created only once and only
// inside the main window.
void TWorkbook::StartEditing() {
  FEditing = true;
  if (!FWindow || FEditor) return;
  static const wchar_t* const ClassName = L"EXCEL6";
  const HINSTANCE Instance = GetModuleHandleW(nullptr);
  WNDCLASSW Cls{};
  if (!GetClassInfoW(Instance, ClassName, &Cls)) {
    Cls.lpfnWndProc = &DefWindowProcW;
    Cls.hInstance = Instance;
    Cls.lpszClassName = ClassName;
    if (!RegisterClassW(&Cls)) throw std::runtime_error("cannot register the stand-in's cell editor class");
  }
  FEditor = CreateWindowExW(0, ClassName, L"", WS_CHILD | WS_VISIBLE, 40, 40, 120, 20, FWindow, nullptr, Instance,
                            nullptr);
  if (!FEditor) throw std::runtime_error("cannot create the stand-in's cell editor");
  SetFocus(FEditor);
}

// Leaves editing mode whether or not an editor window exists, and hands focus back to the main
// window.
void TWorkbook::StopEditing() {
  FEditing = false;
  if (FEditor) DestroyWindow(FEditor);
  FEditor = nullptr;
  if (FWindow) SetFocus(FWindow);
}

// Calling it again returns the open dialog unchanged.
HWND TWorkbook::OpenDialog() {
  if (FDialog) return FDialog;
  static const wchar_t* const ClassName = L"MvnStandInExcelDialog";
  const HINSTANCE Instance = GetModuleHandleW(nullptr);
  WNDCLASSW Cls{};
  if (!GetClassInfoW(Instance, ClassName, &Cls)) {
    Cls.lpfnWndProc = &DefWindowProcW;
    Cls.hInstance = Instance;
    Cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Cls.lpszClassName = ClassName;
    if (!RegisterClassW(&Cls)) throw std::runtime_error("cannot register the stand-in's dialog class");
  }
  FDialog = CreateWindowExW(WS_EX_DLGMODALFRAME, ClassName, L"Stand-in Excel dialog",
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 200, 160, 360, 200, FWindow, nullptr,
                            Instance, nullptr);
  if (!FDialog) throw std::runtime_error("cannot create the stand-in's dialog");
  // Disabling the main window makes it refuse input while the dialog is open, as a modal dialog's
  // owner does.
  if (FWindow) EnableWindow(FWindow, FALSE);
  SetForegroundWindow(FDialog);
  SetActiveWindow(FDialog);
  SetFocus(FDialog);
  return FDialog;
}

void TWorkbook::CloseDialog() {
  if (!FDialog) return;
  // The owner is enabled again before the dialog goes, so that Windows can hand activation back to
  // it.
  if (FWindow) EnableWindow(FWindow, TRUE);
  DestroyWindow(FDialog);
  FDialog = nullptr;
  if (FWindow) {
    SetForegroundWindow(FWindow);
    SetActiveWindow(FWindow);
  }
}

// Every put drops the cell's formula first, so a formula stays only if it is stored after the
// value, as SetFormula and WriteEntry do.
void TSheet::PutValue(int32_t ARow, int32_t AColumn, const TValue& AValue, bool APrefixed) {
  CheckCell(ARow, AColumn);
  const uint64_t K = Key(ARow, AColumn);
  Formulas.erase(K);
  // An empty value removes the entry, so a cleared cell no longer counts in UsedCellCount,
  // UsedArea or ReadArea.
  if (AValue.Kind == TCellKind::Empty) {
    Values.erase(K);
    return;
  }
  TStored S;
  S.Kind = AValue.Kind;
  S.Prefixed = APrefixed;
  switch (AValue.Kind) {
    case TCellKind::Text: S.Text = AValue.Text; break;
    case TCellKind::Number: S.Number = AValue.Number; break;
    // A boolean is kept in the Error field as 1 or 0; ValueAt and StoredToVariant read it back
    // from there.
    case TCellKind::Bool: S.Error = AValue.Bool ? 1 : 0; break;
    case TCellKind::Error: S.Error = AValue.Error; break;
    case TCellKind::Empty: break;
  }
  Values[K] = std::move(S);
}

// A key with no entry gives a default TValue; the key is not range-checked here.
TValue TSheet::ValueAt(uint64_t AKey) const {
  TValue V;
  auto It = Values.find(AKey);
  if (It == Values.end()) return V;
  const TStored& S = It->second;
  V.Kind = S.Kind;
  switch (S.Kind) {
    case TCellKind::Text: V.Text = S.Text; break;
    case TCellKind::Number: V.Number = S.Number; break;
    case TCellKind::Bool: V.Bool = S.Error != 0; break;
    case TCellKind::Error: V.Error = S.Error; break;
    case TCellKind::Empty: break;
  }
  return V;
}

// These setters store values as given, with Prefixed false, and skip typing, protection and merge
// checks.
void TWorkbook::SetText(int32_t ARow, int32_t AColumn, std::string_view AUtf8) {
  EditedCells().PutValue(ARow, AColumn, TValue::OfText(AUtf8));
}

void TWorkbook::SetText(int32_t ARow, int32_t AColumn, std::wstring_view AText) {
  EditedCells().PutValue(ARow, AColumn, TValue::OfText(AText));
}

void TWorkbook::SetNumber(int32_t ARow, int32_t AColumn, double ANumber) {
  EditedCells().PutValue(ARow, AColumn, TValue::OfNumber(ANumber));
}

void TWorkbook::SetBool(int32_t ARow, int32_t AColumn, bool ABool) {
  EditedCells().PutValue(ARow, AColumn, TValue::OfBool(ABool));
}

void TWorkbook::SetError(int32_t ARow, int32_t AColumn, int32_t ACode) {
  EditedCells().PutValue(ARow, AColumn, TValue::OfError(ACode));
}

void TWorkbook::SetValue(int32_t ARow, int32_t AColumn, const TValue& AValue) {
  EditedCells().PutValue(ARow, AColumn, AValue);
}

void TWorkbook::SetFormula(int32_t ARow, int32_t AColumn, std::string_view AFormula,
                           const TValue& ACached) {
  if (AFormula.empty()) throw std::invalid_argument("a formula cell needs a formula");
  TSheet& Sheet = EditedCells();
  // The cached value goes in first because PutValue erases the formula; with the two steps
  // reversed the formula would be lost.
  Sheet.PutValue(ARow, AColumn, ACached);
  Sheet.Formulas[TSheet::Key(ARow, AColumn)] = Utf8ToWide(AFormula);
}

// A default TValue is empty, so this removes both the value and the formula.
void TWorkbook::Clear(int32_t ARow, int32_t AColumn) { EditedCells().PutValue(ARow, AColumn, TValue{}); }

// Formats, locks, merged areas and the selection are left as they are.
void TWorkbook::ClearAll() {
  TSheet& Sheet = EditedCells();
  Sheet.Values.clear();
  Sheet.Formulas.clear();
}

TCell TSheet::Cell(int32_t ARow, int32_t AColumn) const {
  CheckCell(ARow, AColumn);
  const uint64_t K = Key(ARow, AColumn);
  TCell C;
  C.Value = ValueAt(K);
  if (auto It = Values.find(K); It != Values.end()) C.Prefixed = It->second.Prefixed;
  if (auto It = Formulas.find(K); It != Formulas.end()) C.Formula = It->second;
  return C;
}

TCell TWorkbook::Cell(int32_t ARow, int32_t AColumn) const { return EditedCells().Cell(ARow, AColumn); }

// A formula cell with a cached value is in both maps and counts once; a formula whose cached value
// is empty is only in Formulas and is added here. Three values and two formulas, one of them over
// a value, give 3 + 1 = 4.
size_t TWorkbook::UsedCellCount() const {
  const TSheet& Sheet = EditedCells();
  size_t N = Sheet.Values.size();
  for (const auto& [K, F] : Sheet.Formulas)
    if (!Sheet.Values.count(K)) ++N;
  return N;
}

TArea TWorkbook::UsedArea() const { return EditedCells().UsedArea(); }

TArea TSheet::UsedArea() const {
  // The start values lie outside the sheet, so the first key seen always replaces them.
  int32_t Top = MaxRows + 1, Left = MaxColumns + 1, Bottom = 0, Right = 0;
  auto Take = [&](uint64_t K) {
    Top = std::min(Top, KeyRow(K));
    Bottom = std::max(Bottom, KeyRow(K));
    Left = std::min(Left, KeyColumn(K));
    Right = std::max(Right, KeyColumn(K));
  };
  for (const auto& Entry : Values) Take(Entry.first);
  for (const auto& Entry : Formulas) Take(Entry.first);
  // Bottom stays 0 only when both maps are empty, and then a default TArea comes back. Cells at
  // (2,3) and (5,1) give {2, 1, 4, 3}.
  if (Bottom == 0) return TArea{};
  return TArea{Top, Left, Bottom - Top + 1, Right - Left + 1};
}

// --- Formats, merged areas, protection -------------------------------------

void TWorkbook::SetNumberFormat(const TArea& AArea, std::string_view AFormat) {
  // Formats are only ever appended; a later area overrides earlier ones for the cells it covers,
  // and none are removed.
  CheckArea(AArea);
  EditedCells().Formats.emplace_back(AArea, Utf8ToWide(AFormat));
}

std::string TWorkbook::NumberFormat(int32_t ARow, int32_t AColumn) const {
  return EditedCells().NumberFormat(ARow, AColumn);
}

// Scanning from the back makes the newest area that contains the cell decide its format.
std::string TSheet::NumberFormat(int32_t ARow, int32_t AColumn) const {
  CheckCell(ARow, AColumn);
  for (auto It = Formats.rbegin(); It != Formats.rend(); ++It)
    if (It->first.Contains(ARow, AColumn)) return WideToUtf8(It->second);
  return "General";
}

namespace {

// Spans are half-open: an area with Row 1 and Rows 2 ends before row 3, so it does not overlap an
// area that starts at row 3.
bool Overlap(const TArea& A, const TArea& B) {
  return A.Row < B.Row + B.Rows && B.Row < A.Row + A.Rows && A.Column < B.Column + B.Columns &&
         B.Column < A.Column + A.Columns;
}

// Holds when both corners of AInner lie in AOuter, which for rectangles means every cell does.
bool Covers(const TArea& AOuter, const TArea& AInner) {
  return AOuter.Contains(AInner.Row, AInner.Column) &&
         AOuter.Contains(AInner.Row + AInner.Rows - 1, AInner.Column + AInner.Columns - 1);
}

}  // namespace

void TWorkbook::Merge(const TArea& AArea) {
  CheckArea(AArea);
  TSheet& Sheet = EditedCells();
  // A one-cell area is refused, and so is any area touching an existing merge, so merged areas
  // never overlap.
  if (AArea.CellCount() < 2) throw std::invalid_argument("a merged area needs two cells or more");
  for (const TArea& M : Sheet.Merged)
    if (Overlap(M, AArea)) throw std::invalid_argument("merged areas must not overlap");
  // Every cell except the top-left one is cleared, value and formula, so the merged area keeps
  // only the top-left cell's content.
  for (int32_t R = AArea.Row; R < AArea.Row + AArea.Rows; ++R)
    for (int32_t C = AArea.Column; C < AArea.Column + AArea.Columns; ++C)
      if (R != AArea.Row || C != AArea.Column) Sheet.PutValue(R, C, TValue{});
  Sheet.Merged.push_back(AArea);
}

// Since merged areas never overlap, at most one area contains the cell.
std::optional<TArea> TSheet::MergeAreaAt(int32_t ARow, int32_t AColumn) const {
  for (const TArea& M : Merged)
    if (M.Contains(ARow, AColumn)) return M;
  return std::nullopt;
}

std::optional<TArea> TWorkbook::MergeAreaAt(int32_t ARow, int32_t AColumn) const {
  return EditedCells().MergeAreaAt(ARow, AColumn);
}

const std::vector<TArea>& TWorkbook::MergedAreas() const { return EditedCells().Merged; }

void TWorkbook::Protect(bool AOn) { EditedCells().Protected = AOn; }
bool TWorkbook::Protected() const { return EditedCells().Protected; }
void TWorkbook::ProtectUserInterfaceOnly(bool AOn) { EditedCells().UserInterfaceOnly = AOn; }

// Only ranges added with APassword false let protected cells take puts in CheckPutAllowed.
void TWorkbook::AddAllowEditRange(const TArea& AArea, bool APassword) {
  CheckArea(AArea);
  EditedCells().AllowEditRanges.push_back(TAllowEdit{AArea, APassword});
}

// The lock areas cut the area into blocks whose cells all agree: one cell of
// each block is asked.
std::optional<bool> TSheet::LockedOver(const TArea& AArea) const {
  // Each block starts at the area's own first row or column or at a lock edge strictly inside the
  // area. Area rows 1 to 10 with one lock at Row 4, Rows 2 give the row starts 1, 4 and 6.
  std::vector<int32_t> Rows{AArea.Row}, Cols{AArea.Column};
  for (const auto& Lock : Locks) {
    const TArea& L = Lock.first;
    for (int32_t R : {L.Row, L.Row + L.Rows})
      if (R > AArea.Row && R < AArea.Row + AArea.Rows) Rows.push_back(R);
    for (int32_t C : {L.Column, L.Column + L.Columns})
      if (C > AArea.Column && C < AArea.Column + AArea.Columns) Cols.push_back(C);
  }
  std::sort(Rows.begin(), Rows.end());
  Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
  std::sort(Cols.begin(), Cols.end());
  Cols.erase(std::unique(Cols.begin(), Cols.end()), Cols.end());
  bool Seen[2] = {false, false};
  for (int32_t R : Rows)
    for (int32_t C : Cols) {
      // Returns empty as soon as both a locked and an unlocked block are found; otherwise it
      // returns whether the blocks are locked.
      Seen[Locked(R, C) ? 1 : 0] = true;
      if (Seen[0] && Seen[1]) return std::nullopt;
    }
  return Seen[1];
}

// Appended like formats: the newest area covering a cell decides its lock state.
void TWorkbook::SetLocked(const TArea& AArea, bool ALocked) {
  CheckArea(AArea);
  EditedCells().Locks.emplace_back(AArea, ALocked);
}

// A cell that no lock area covers counts as locked.
bool TSheet::Locked(int32_t ARow, int32_t AColumn) const {
  for (auto It = Locks.rbegin(); It != Locks.rend(); ++It)
    if (It->first.Contains(ARow, AColumn)) return It->second;
  return true;
}

bool TWorkbook::Locked(int32_t ARow, int32_t AColumn) const { return EditedCells().Locked(ARow, AColumn); }

void TBookAccess::CheckPutAllowed(const TSheet& ABook, const TArea& AArea) {
  // Protection set with UserInterfaceOnly does not stop puts made here.
  if (ABook.Protected && !ABook.UserInterfaceOnly) {
    // Cells are locked unless an area set later unlocks them; a cell outside
    // every such area is locked. A range open to editing without a
    // password takes puts.
    const auto Open = [&](int32_t R, int32_t C) {
      for (const TAllowEdit& A : ABook.AllowEditRanges)
        if (!A.Password && A.Area.Contains(R, C)) return true;
      return false;
    };
    bool AnyLocked = false;
    for (int32_t R = AArea.Row; R < AArea.Row + AArea.Rows && !AnyLocked; ++R)
      for (int32_t C = AArea.Column; C < AArea.Column + AArea.Columns && !AnyLocked; ++C)
        AnyLocked = ABook.Locked(R, C) && !Open(R, C);
    if (AnyLocked) Fail(L"The cell or chart you're trying to change is on a protected sheet.");
  }
  // A put may cover merged areas whole, or only the top-left cell of one; any other overlap fails.
  // With a merge {2, 2, 2, 2}, puts on {2, 2, 1, 1} and {1, 1, 4, 4} pass, a put on {3, 3, 1, 1}
  // fails.
  for (const TArea& M : ABook.Merged) {
    if (!Overlap(M, AArea) || Covers(AArea, M)) continue;
    if (AArea == TArea{M.Row, M.Column, 1, 1}) continue;
    Fail(L"Cannot change part of a merged cell.");
  }
}

// Only an unmerged cell or the top-left cell of a merged area takes a value.
bool TBookAccess::TakesPut(const TSheet& ABook, int32_t ARow, int32_t AColumn) {
  const std::optional<TArea> M = ABook.MergeAreaAt(ARow, AColumn);
  return !M || (M->Row == ARow && M->Column == AColumn);
}

bool TBookAccess::Prefixed(const TSheet& ASheet, int32_t ARow, int32_t AColumn) {
  auto It = ASheet.Values.find(TSheet::Key(ARow, AColumn));
  return It != ASheet.Values.end() && It->second.Prefixed;
}

// A cell holds at most 32,767 characters; the application keeps the first
// ones of a longer string put through automation and reports no error.
static TValue CutToCellLimit(TValue AValue) {
  if (AValue.Kind == TCellKind::Text && AValue.Text.size() > MaxCellText) AValue.Text.resize(MaxCellText);
  return AValue;
}

void TBookAccess::WriteEntry(const TWorkbook& ABook, TSheet& ASheet, int32_t ARow, int32_t AColumn,
                             const TValue& AValue) {
  // Without typing, and for values that are not text, the value is stored as given apart from the
  // length cut.
  if (!ABook.FTyping || AValue.Kind != TCellKind::Text) {
    ASheet.PutValue(ARow, AColumn, CutToCellLimit(AValue));
    return;
  }
  // A cell whose format is "@" counts as text-formatted, which keeps the entry as text.
  const TTyped Typed =
      TypeEntry(AValue.Text, ASheet.NumberFormat(ARow, AColumn) == "@", ABook.FTextApostrophe);
  // A conversion gives a General cell the format of what it made of the
  // entry; a cell with a format of its own keeps it.
  const bool General = ASheet.NumberFormat(ARow, AColumn) == "General";
  // The cut applies to the typed value, so an entry is typed from its full text first.
  ASheet.PutValue(ARow, AColumn, CutToCellLimit(Typed.Value), Typed.Prefixed);
  if (!Typed.Format.empty() && General) ASheet.Formats.emplace_back(TArea{ARow, AColumn, 1, 1}, Typed.Format);
  // The formula is stored after PutValue, which would otherwise erase it.
  if (!Typed.Formula.empty()) ASheet.Formulas[TSheet::Key(ARow, AColumn)] = Typed.Formula;
}

// --- Selection and application ---------------------------------------------

void TWorkbook::Select(const TArea& AArea) { Select(std::vector<TArea>{AArea}); }

void TWorkbook::Select(std::vector<TArea> AAreas) {
  if (AAreas.empty()) throw std::out_of_range("a range selection needs at least one area");
  // Every area is checked before anything changes, so a bad area leaves the old selection in
  // place.
  for (const TArea& A : AAreas) CheckArea(A);
  TSheet& Sheet = EditedCells();
  Sheet.Selection = std::move(AAreas);
  Sheet.SelectionKind = TSelectionKind::Range;
}

void TWorkbook::SelectWholeSheet() { Select(TArea{1, 1, MaxRows, MaxColumns}); }
// These change only the kind; Selection keeps the last range areas, which SelectionAreas still
// returns.
void TWorkbook::SelectNothing() { EditedCells().SelectionKind = TSelectionKind::Nothing; }
void TWorkbook::SelectNull() { EditedCells().SelectionKind = TSelectionKind::Null; }
void TWorkbook::SelectChart() { EditedCells().SelectionKind = TSelectionKind::Chart; }
TSelectionKind TWorkbook::SelectionKind() const { return EditedCells().SelectionKind; }
const std::vector<TArea>& TWorkbook::SelectionAreas() const { return EditedCells().Selection; }

void TWorkbook::SetVersion(std::string_view AVersion) { FVersion = Utf8ToWide(AVersion); }

// --- Call log and faults ----------------------------------------------------

size_t TWorkbook::CountCalls(std::string_view AMember, TCallKind AKind) const {
  return size_t(std::count_if(FCalls.begin(), FCalls.end(), [&](const TCall& C) {
    return C.Kind == AKind && EqualsNoCase(C.Member, AMember);
  }));
}

size_t TWorkbook::CountCalls(std::string_view AObject, std::string_view AMember,
                             TCallKind AKind) const {
  return size_t(std::count_if(FCalls.begin(), FCalls.end(), [&](const TCall& C) {
    return C.Kind == AKind && EqualsNoCase(C.Object, AObject) && EqualsNoCase(C.Member, AMember);
  }));
}

// The call's area must equal AArea exactly; a call on a larger area containing it does not count.
size_t TWorkbook::CountCallsOn(const TArea& AArea, std::string_view AMember,
                               TCallKind AKind) const {
  return size_t(std::count_if(FCalls.begin(), FCalls.end(), [&](const TCall& C) {
    return C.Kind == AKind && C.Area == AArea && EqualsNoCase(C.Member, AMember);
  }));
}

std::vector<TCellRef> TWorkbook::Writes(int32_t ASheet) const {
  std::vector<TCellRef> Result;
  // Only successful Value2 puts count, and ASheet 0 takes every sheet; each area expands row by
  // row, so a cell written twice appears twice.
  for (const TCall& C : FCalls)
    if (C.Kind == TCallKind::Put && C.Member == "Value2" && !C.Failed() && (ASheet == 0 || C.Sheet == ASheet))
      for (int32_t R = C.Area.Row; R < C.Area.Row + C.Area.Rows; ++R)
        for (int32_t Col = C.Area.Column; Col < C.Area.Column + C.Area.Columns; ++Col)
          Result.push_back({R, Col});
  return Result;
}

// Each successful value put is counted here against the current screen-updating and calculation
// settings.
void TWorkbook::AfterValuePut() {
  if (FScreenUpdating) ++FPutsWhileUpdating;
  if (FCalculation == xlCalculationAutomatic || FCalculation == xlCalculationSemiautomatic) ++FRecalculations;
  // A countdown of 0 is off; otherwise the put that brings it to 0 sets FEscapeDown, so a
  // countdown of 3 sets it on the third put.
  if (FEscapeCountdown > 0 && --FEscapeCountdown == 0) FEscapeDown = true;
}

// Puts a blank worksheet with the same name, visibility and selection in the edited sheet's slot,
// keeping its position.
void TWorkbook::DeleteSheet() {
  TSheet& Old = EditedCells();
  auto Fresh = std::make_shared<TSheet>(Old.Name, TSheetKind::Worksheet);
  Fresh->Visible = Old.Visible;
  Fresh->SelectionKind = Old.SelectionKind;
  Fresh->Selection = Old.Selection;
  TSheetPtr& Slot = FSheets[size_t(IndexOf(Old) - 1)];
  if (FActive == Slot) FActive = Fresh;
  if (FEdited == Slot) FEdited = Fresh;
  // Old refers to the sheet the slot owns; it is marked before the slot is overwritten, because
  // that may release the last reference and destroy it. Holders of the old pointer see Deleted
  // set.
  Old.Deleted = true;
  Slot = std::move(Fresh);
  ++FSheetGeneration;
}

// --- Sheets -----------------------------------------------------------------

TSheet& TWorkbook::At(int32_t AIndex) const {
  if (AIndex < 1 || size_t(AIndex) > FSheets.size())
    throw std::out_of_range("no sheet has the index " + std::to_string(AIndex));
  return *FSheets[size_t(AIndex) - 1];
}

// Matches by identity, not by name; a sheet no longer in the list gives 0.
int32_t TWorkbook::IndexOf(const TSheet& ASheet) const {
  for (size_t I = 0; I < FSheets.size(); ++I)
    if (FSheets[I].get() == &ASheet) return int32_t(I + 1);
  return 0;
}

// A sheet chosen by EditSheet takes precedence over the active sheet.
TSheet& TWorkbook::Edited() const { return FEdited ? *FEdited : *FActive; }

// Throws std::logic_error for chart sheets, so every cell member fails on a chart sheet.
TSheet& TWorkbook::EditedCells() const {
  TSheet& Sheet = Edited();
  if (!Sheet.IsWorksheet()) throw std::logic_error("a chart sheet has no cells");
  return Sheet;
}

// The application's rules for a sheet name.
void TWorkbook::CheckNewName(std::wstring_view AName, const TSheet* ARenamed) const {
  // The length is counted in UTF-16 units; empty or longer than 31 is refused.
  if (AName.empty() || AName.size() > 31) throw std::invalid_argument("a sheet name has 1 to 31 characters");
  if (AName.find_first_of(L":\\/?*[]") != std::wstring_view::npos)
    throw std::invalid_argument("a sheet name must not hold : \\ / ? * [ or ]");
  if (AName.front() == L'\'' || AName.back() == L'\'')
    throw std::invalid_argument("a sheet name must not begin or end with an apostrophe");
  const std::string Wanted = WideToUtf8(AName);
  // Names compare without regard to ASCII case, and the sheet being renamed is skipped, so it may
  // change only the case of its own name.
  for (const TSheetPtr& S : FSheets)
    if (S.get() != ARenamed && EqualsNoCase(WideToUtf8(S->Name), Wanted))
      throw std::invalid_argument("another sheet has the name " + Wanted);
}

// The new sheet goes to the end and is neither activated nor edited; the result is its 1-based
// index.
int32_t TWorkbook::AddSheet(std::string_view AName, TSheetKind AKind) {
  std::wstring Name = Utf8ToWide(AName);
  CheckNewName(Name, nullptr);
  FSheets.push_back(std::make_shared<TSheet>(std::move(Name), AKind));
  return int32_t(FSheets.size());
}

int32_t TWorkbook::AddWorksheet(std::string_view AName) { return AddSheet(AName, TSheetKind::Worksheet); }
int32_t TWorkbook::AddChartSheet(std::string_view AName) { return AddSheet(AName, TSheetKind::Chart); }
int32_t TWorkbook::SheetCount() const { return int32_t(FSheets.size()); }

// 0 when no sheet has the name.
int32_t TWorkbook::SheetIndex(std::string_view AName) const {
  for (size_t I = 0; I < FSheets.size(); ++I)
    if (EqualsNoCase(WideToUtf8(FSheets[I]->Name), AName)) return int32_t(I + 1);
  return 0;
}

std::string TWorkbook::SheetName(int32_t AIndex) const { return WideToUtf8(At(AIndex).Name); }
TSheetKind TWorkbook::SheetKind(int32_t AIndex) const { return At(AIndex).Kind; }

void TWorkbook::Rename(TSheet& ASheet, std::wstring_view AName) {
  CheckNewName(AName, &ASheet);
  ASheet.Name = AName;
}

void TWorkbook::RenameSheet(int32_t AIndex, std::string_view AName) { Rename(At(AIndex), Utf8ToWide(AName)); }

int32_t TWorkbook::ActiveSheetIndex() const { return IndexOf(*FActive); }

// FActive takes the list's shared pointer for the sheet, so both refer to the same object.
void TWorkbook::Activate(TSheet& ASheet) {
  if (ASheet.Visible != xlSheetVisible) throw std::logic_error("a hidden sheet cannot be activated");
  FActive = FSheets[size_t(IndexOf(ASheet) - 1)];
}

void TWorkbook::ActivateSheet(int32_t AIndex) { Activate(At(AIndex)); }

int32_t TWorkbook::SheetVisible(int32_t AIndex) const { return At(AIndex).Visible; }

namespace {

// The visible sheet the application activates when the active one is hidden
// or deleted: the next one to the right, else the nearest to the left.
TSheetPtr NextVisible(const std::vector<TSheetPtr>& ASheets, size_t AFrom) {
  // The sheet at AFrom itself is never returned.
  for (size_t I = AFrom + 1; I < ASheets.size(); ++I)
    if (ASheets[I]->Visible == xlSheetVisible) return ASheets[I];
  // Counts down from AFrom - 1 to 0; with AFrom 0 the loop does not run.
  for (size_t I = AFrom; I-- > 0;)
    if (ASheets[I]->Visible == xlSheetVisible) return ASheets[I];
  return nullptr;
}

}  // namespace

// Only the three Visible constants are accepted, and setting the current value again does nothing.
void TWorkbook::SetVisible(TSheet& ASheet, int32_t AVisible) {
  if (AVisible != xlSheetVisible && AVisible != xlSheetHidden && AVisible != xlSheetVeryHidden)
    throw std::invalid_argument("not a Visible value");
  if (AVisible == ASheet.Visible) return;
  const size_t Position = size_t(IndexOf(ASheet) - 1);
  // Hiding needs another visible sheet even when the sheet being hidden is not active; the active
  // sheet moves to the one NextVisible picks.
  if (AVisible != xlSheetVisible) {
    TSheetPtr Next = NextVisible(FSheets, Position);
    if (!Next) throw std::logic_error("a workbook keeps at least one visible sheet");
    if (FActive.get() == &ASheet) FActive = std::move(Next);
  }
  ASheet.Visible = AVisible;
}

void TWorkbook::SetSheetVisible(int32_t AIndex, int32_t AVisible) { SetVisible(At(AIndex), AVisible); }

// Deleting a hidden sheet is allowed even when no other visible sheet exists; deleting the last
// visible one is refused.
void TWorkbook::DeleteSheet(int32_t AIndex) {
  TSheet& Sheet = At(AIndex);
  const size_t Position = size_t(AIndex - 1);
  TSheetPtr Next = NextVisible(FSheets, Position);
  if (!Next && Sheet.Visible == xlSheetVisible)
    throw std::logic_error("a workbook keeps at least one visible sheet");
  if (FActive.get() == &Sheet) FActive = std::move(Next);
  // Edits fall back to the active sheet once the edited sheet is deleted.
  if (FEdited.get() == &Sheet) FEdited.reset();
  Sheet.Deleted = true;
  FSheets.erase(FSheets.begin() + std::ptrdiff_t(Position));
  ++FSheetGeneration;
}

void TWorkbook::EditSheet(int32_t AIndex) {
  // An index of 0 means edits follow the active sheet again.
  if (AIndex == 0) {
    FEdited.reset();
    return;
  }
  // Called only for its range check, which throws before FEdited changes.
  At(AIndex);
  FEdited = FSheets[size_t(AIndex) - 1];
}

int32_t TWorkbook::EditedSheetIndex() const { return IndexOf(Edited()); }

// Every call adds to Calls; only successful Value2 calls add to the value counts, and any kind
// other than Put counts as a read.
void TBookAccess::CountTraffic(TTraffic& ATraffic, const TCall& ACall) {
  ++ATraffic.Calls;
  if (ACall.Failed() || ACall.Member != std::string_view("Value2")) return;
  if (ACall.Kind == TCallKind::Put) {
    ++ATraffic.ValuePuts;
    ATraffic.CellsWritten += ACall.Area.CellCount();
  } else {
    ++ATraffic.ValueReads;
    ATraffic.CellsRead += ACall.Area.CellCount();
  }
}

// Each fault starts with a count of 0 matching calls.
void TWorkbook::AddFault(TFault AFault) { FFaults.push_back({std::move(AFault), 0}); }

// First and Times keep their defaults; in CheckFaults a Times of 0 means the fault never stops.
void TWorkbook::FailAlways(std::string_view AObject, std::string_view AMember, TCallKind AKind,
                           std::string_view AMessage) {
  TFault F;
  F.Object = AObject;
  F.Member = AMember;
  F.Kind = AKind;
  F.Message = AMessage;
  AddFault(std::move(F));
}

void TWorkbook::FailNth(std::string_view AObject, std::string_view AMember, TCallKind AKind,
                        int ANth, std::string_view AMessage) {
  TFault F;
  F.Object = AObject;
  F.Member = AMember;
  F.Kind = AKind;
  F.First = ANth;
  // With Times 1 only the ANth matching call fails: with ANth 3 the third fails and the fourth
  // passes.
  F.Times = 1;
  F.Message = AMessage;
  AddFault(std::move(F));
}

// Each locale is recorded once, in the order first seen, even when the call is then refused.
HRESULT TBookAccess::SeeLocale(TWorkbook& ABook, LCID ALcid) {
  if (std::find(ABook.FCallLocales.begin(), ABook.FCallLocales.end(), ALcid) == ABook.FCallLocales.end())
    ABook.FCallLocales.push_back(ALcid);
  // With FOnlyLocale set, any other locale gets TYPE_E_INVDATAREAD.
  if (ABook.FOnlyLocale && *ABook.FOnlyLocale != ALcid) return TYPE_E_INVDATAREAD;  // "Old format or invalid type library"
  return S_OK;
}

void TBookAccess::CheckNotBusy(const TWorkbook& ABook, const TCall& ACall) {
  if (!ABook.Busy()) return;
  // Application.Ready always passes, so callers can poll it while the workbook is busy.
  if (ACall.Object == std::string_view("Application") && ACall.Member == std::string_view("Ready")) return;
  throw TFail{CallRejected, L"", false};
}

void TBookAccess::CheckFaults(TWorkbook& ABook, const TCall& ACall) {
  const TFault* Hit = nullptr;
  for (TWorkbook::TFaultState& S : ABook.FFaults) {
    const TFault& F = S.Fault;
    // A fault matches on kind and member; an empty object, an unset area or an unset sheet match
    // any call.
    if (F.Kind != ACall.Kind || !EqualsNoCase(F.Member, ACall.Member)) continue;
    if (!F.Object.empty() && !EqualsNoCase(F.Object, ACall.Object)) continue;
    if (F.On && !(*F.On == ACall.Area)) continue;
    if (F.Sheet && *F.Sheet != ACall.Sheet) continue;
    // Every matching fault counts the call, even after an earlier fault already hit, so each keeps
    // its own count.
    ++S.Seen;
    // A fault fires while its count lies in First to First + Times - 1: with First 2 and Times 3
    // the second, third and fourth matching calls fail. The first fault in insertion order wins.
    if (!Hit && S.Seen >= F.First && (F.Times == 0 || S.Seen < F.First + F.Times)) Hit = &F;
  }
  if (Hit) Fail(Utf8ToWide(Hit->Message), Hit->Code);
}

// --- Values for the automation objects --------------------------------------

void TBookAccess::StoredToVariant(const TStored* AStored, VARIANT* AOut) {
  // VariantInit comes first, so a null or empty cell gives VT_EMPTY.
  VariantInit(AOut);
  if (!AStored) return;
  switch (AStored->Kind) {
    case TCellKind::Empty: break;
    case TCellKind::Text: {
      // The BSTR keeps the text's exact length and belongs to the caller's VARIANT from here on.
      BSTR S = SysAllocStringLen(AStored->Text.data(), UINT(AStored->Text.size()));
      if (!S) throw std::bad_alloc();
      V_VT(AOut) = VT_BSTR;
      V_BSTR(AOut) = S;
      break;
    }
    case TCellKind::Number:
      V_VT(AOut) = VT_R8;
      V_R8(AOut) = AStored->Number;
      break;
    case TCellKind::Bool:
      V_VT(AOut) = VT_BOOL;
      // The boolean comes from the Error field, where PutValue stores it.
      V_BOOL(AOut) = AStored->Error ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case TCellKind::Error:
      V_VT(AOut) = VT_ERROR;
      V_ERROR(AOut) = ErrorScode(AStored->Error);
      break;
  }
}

void TBookAccess::CellToVariant(const TSheet& ASheet, int32_t ARow, int32_t AColumn,
                                VARIANT* AOut) {
  auto It = ASheet.Values.find(TSheet::Key(ARow, AColumn));
  StoredToVariant(It == ASheet.Values.end() ? nullptr : &It->second, AOut);
}

SAFEARRAY* TBookAccess::ReadArea(const TSheet& ABook, const TArea& AArea) {
  // Areas above MaxValueCells fail with E_OUTOFMEMORY before anything is allocated.
  if (AArea.CellCount() > MaxValueCells) Fail(L"Not enough memory to read the values.", E_OUTOFMEMORY);
  // The first bound is the leftmost index, rows; the data is column-major.
  SAFEARRAYBOUND Bounds[2] = {{ULONG(AArea.Rows), 1}, {ULONG(AArea.Columns), 1}};
  SAFEARRAY* Array = SafeArrayCreate(VT_VARIANT, 2, Bounds);
  if (!Array) throw std::bad_alloc();
  VARIANT* Data = nullptr;
  if (FAILED(SafeArrayAccessData(Array, reinterpret_cast<void**>(&Data)))) {
    SafeArrayDestroy(Array);
    throw std::bad_alloc();
  }
  // Column-major index: in an area of 3 rows, the cell one column right and two rows down of the
  // corner sits at 1 * 3 + 2 = 5.
  auto At = [&](int32_t ARow, int32_t AColumn) -> VARIANT* {
    return Data + (size_t(AColumn - AArea.Column) * size_t(AArea.Rows) + size_t(ARow - AArea.Row));
  };
  try {
    // The array starts all VT_EMPTY; visit whichever is smaller, the area or
    // the stored cells.
    if (size_t(AArea.CellCount()) <= ABook.Values.size()) {
      // Walks the area when it has no more cells than the stored map has entries, else walks the
      // map; both fill the same elements.
      for (int32_t C = AArea.Column; C < AArea.Column + AArea.Columns; ++C)
        for (int32_t R = AArea.Row; R < AArea.Row + AArea.Rows; ++R) {
          auto It = ABook.Values.find(TSheet::Key(R, C));
          if (It != ABook.Values.end()) StoredToVariant(&It->second, At(R, C));
        }
    } else {
      for (const auto& [K, S] : ABook.Values) {
        const int32_t R = TSheet::KeyRow(K), C = TSheet::KeyColumn(K);
        if (AArea.Contains(R, C)) StoredToVariant(&S, At(R, C));
      }
    }
  } catch (...) {
    // On any exception the data lock is released and the array destroyed before rethrowing; on
    // success the caller owns the array.
    SafeArrayUnaccessData(Array);
    SafeArrayDestroy(Array);
    throw;
  }
  SafeArrayUnaccessData(Array);
  return Array;
}

std::vector<TArea> TBookAccess::SpecialCells(const TSheet& ABook,
                                             const std::vector<TArea>& AScope, int32_t AType,
                                             int32_t AValueMask) {
  const bool Formulas = AType == xlCellTypeFormulas;
  // For formula cells, the cached value's kind is tested against the mask; for constants, formula
  // cells and cells without a stored value are left out.
  auto Wanted = [&](uint64_t K) {
    const bool IsFormula = ABook.Formulas.count(K) != 0;
    auto It = ABook.Values.find(K);
    if (Formulas) {
      if (!IsFormula) return false;
    } else if (IsFormula || It == ABook.Values.end()) {
      return false;
    }
    const TCellKind Kind = It == ABook.Values.end() ? TCellKind::Empty : It->second.Kind;
    return (ValueMaskBit(Kind) & AValueMask) != 0;
  };

  std::vector<uint64_t> Keys;
  // Picks the cheaper walk: the area's cells when there are no more of them than entries in the
  // store, else the store's entries.
  auto Collect = [&](const TArea& AArea, const auto& AStore) {
    if (size_t(AArea.CellCount()) <= AStore.size()) {
      for (int32_t R = AArea.Row; R < AArea.Row + AArea.Rows; ++R)
        for (int32_t C = AArea.Column; C < AArea.Column + AArea.Columns; ++C) {
          const uint64_t K = TSheet::Key(R, C);
          if (AStore.count(K) && Wanted(K)) Keys.push_back(K);
        }
    } else {
      for (const auto& Entry : AStore) {
        const uint64_t K = Entry.first;
        if (AArea.Contains(TSheet::KeyRow(K), TSheet::KeyColumn(K)) && Wanted(K))
          Keys.push_back(K);
      }
    }
  };
  for (const TArea& A : AScope) {
    if (Formulas)
      Collect(A, ABook.Formulas);
    else
      Collect(A, ABook.Values);
  }
  // Row-major order, since the key holds the row in its upper half.
  std::sort(Keys.begin(), Keys.end());
  // Scope areas may overlap, so duplicate keys are removed.
  Keys.erase(std::unique(Keys.begin(), Keys.end()), Keys.end());

  std::vector<TArea> Result;
  // Rectangle that ended on the previous row, by (column, width), to grow
  // downwards when the next row has the same run.
  std::map<std::pair<int32_t, int32_t>, size_t> Open;
  for (size_t I = 0; I < Keys.size();) {
    const int32_t Row = TSheet::KeyRow(Keys[I]);
    const int32_t Column = TSheet::KeyColumn(Keys[I]);
    // Keys one apart in the same row are neighbouring columns and form one run; the row check
    // stops a run from wrapping into the next row.
    size_t J = I + 1;
    while (J < Keys.size() && Keys[J] == Keys[J - 1] + 1 && TSheet::KeyRow(Keys[J]) == Row) ++J;
    const int32_t Width = int32_t(J - I);
    auto It = Open.find({Column, Width});
    // A run extends the rectangle with the same column and width only when that rectangle ends
    // directly above. Cells (1,1), (1,2), (2,1), (2,2) and (3,1) give {1, 1, 2, 2} and {3, 1, 1,
    // 1}.
    if (It != Open.end() && Result[It->second].Row + Result[It->second].Rows == Row) {
      ++Result[It->second].Rows;
    } else {
      Result.push_back({Row, Column, 1, Width});
      Open[{Column, Width}] = Result.size() - 1;
    }
    I = J;
  }
  return Result;
}

}  // namespace mvn::fake
