#include "engine/uReplace.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <functional>
#include <new>
#include <optional>

#include "base/uUnicode.h"
#include "engine/uBandRead.h"
#include "engine/uCellRects.h"
#include "engine/uCsv.h"
#include "engine/uMatchIndex.h"
#include "engine/uProtection.h"
#include "engine/uRunControl.h"
#include "engine/uStrUtil.h"
#include "engine/uUndo.h"
#include "engine/uUtils.h"
#include "i18n/uTranslator.h"
#include "store/uWinFile.h"

namespace mvn {

namespace {

// What the changes an area waits to write may hold, in cells and in bytes,
// before they are written and the next are taken: a whole column of changes
// must not take the memory a 32-bit host has left.
constexpr size_t ChangeListCells = size_t(UndoCellLimit);
// The longest text a cell holds, in UTF-16 units.
constexpr size_t MaxCellTextUnits = 32767;
constexpr size_t ChangeListBytes = sizeof(void*) == 4 ? size_t(64) << 20 : size_t(512) << 20;

[[noreturn]] void RaiseReplaceError(const std::string& AKey, const std::string& ADetail = {}) {
  throw EReplaceError(TLang(AKey) + ADetail);
}

class TWalkMatcher : public TCellMatcher {
 public:
  TWalkMatcher(const TMapping& AMapping, TMatchMode AMatchMode, bool ACaseSensitive)
      : FMapping(AMapping), FMatchMode(AMatchMode), FCaseSensitive(ACaseSensitive) {}
  using TCellMatcher::Match;
  TCellMatch Match(std::wstring_view ACellText, std::wstring& ANewText) const override {
    const std::string Text = WideToUtf8(ACellText);
    std::string NewText;
    if (!MatchCell(FMapping.Srcs, FMapping.Tgts, Text, FMatchMode, FCaseSensitive, NewText)) return cmNone;
    if (NewText == Text) return cmSame;
    ANewText = Utf8ToWide(NewText);
    return cmChanged;
  }

 private:
  const TMapping& FMapping;
  TMatchMode FMatchMode;
  bool FCaseSensitive;
};

// The formula cells of the part of the sheet a run visits, in its own
// coordinates, or why they cannot be told.
struct TFormulaCells {
  TRectCells Cells;
  bool Unknown = false;  // the area must not be written
  std::string Message;   // the host's, when Unknown
};

// One cell is asked directly: the query would answer for the whole sheet,
// and walking every formula area of it costs calls by the thousand. Unset
// when the host does not answer it so.
std::optional<bool> OneCellHasFormula(const TAutoObject& ARange) {
  try {
    const TVariant One = host::RangeHasFormula(ARange);
    if (One.Type() == VT_BOOL) return One.Value().boolVal != VARIANT_FALSE;
  } catch (...) {
  }
  return std::nullopt;
}

// HasFormula of a block answers Null when it holds some formulas and some
// other cells.
bool HoldsSomeFormulas(const TAutoObject& ARange) {
  try {
    return host::RangeHasFormula(ARange).Type() == VT_NULL;
  } catch (...) {
    return false;
  }
}

// Asks AAskPart of each half of a block (ARange, lying at ASheetRect): the
// halves of its rows when AByRows, else of its columns; false, with the
// host's message, as soon as a half cannot be had or its answer is false.
bool AskHalves(const TAutoObject& ARange, const TCellRect& ASheetRect, bool AByRows, std::string& AMessage,
               const std::function<bool(const TAutoObject&, const TCellRect&)>& AAskPart) {
  TCellRect Halves[2] = {ASheetRect, ASheetRect};
  if (AByRows) {
    Halves[0].Rows = ASheetRect.Rows / 2;
    Halves[1].Row = ASheetRect.Row + Halves[0].Rows;
    Halves[1].Rows = ASheetRect.Rows - Halves[0].Rows;
  } else {
    Halves[0].Cols = ASheetRect.Cols / 2;
    Halves[1].Col = ASheetRect.Col + Halves[0].Cols;
    Halves[1].Cols = ASheetRect.Cols - Halves[0].Cols;
  }
  for (const TCellRect& Half : Halves) {
    TAutoObject Part;
    try {
      Part = host::RangeBlock(ARange, int32_t(Half.Row - ASheetRect.Row + 1), int32_t(Half.Col - ASheetRect.Col + 1),
                              int32_t(Half.Rows), int32_t(Half.Cols));
    } catch (...) {
      AMessage = DescribeCurrentException().Message;
      return false;
    }
    if (!AAskPart(Part, Half)) return false;
  }
  return true;
}

// Adds the formula cells of a block of the sheet (ARange, lying at
// ASheetRect) to ARects, in sheet coordinates; false, with the host's message, when they cannot
// be told. Hosts of version 12 and before answer a query whose result would
// exceed 8,192 areas with the whole block, silently: an answer equal to the
// block while HasFormula says the block is mixed is no answer, and the
// block is asked again in halves (of its rows, or of a single row's
// columns), as deep as it takes.
bool CollectFormulaCells(const TAutoObject& ARange, const TCellRect& ASheetRect, std::vector<TCellRect>& ARects,
                         std::string& AMessage) {
  if (ASheetRect.CellCount() == 1) {
    if (const std::optional<bool> One = OneCellHasFormula(ARange)) {
      if (*One) ARects.push_back(ASheetRect);
      return true;
    }
  }
  TAutoObject Formulas;
  try {
    Formulas = host::SpecialCells(ARange, host::xlCellTypeFormulas, host::xlSpecValueMask);
  } catch (...) {
    // The host's way of saying that the range holds no formula, but also
    // what any other failure looks like: only HasFormula False settles it.
    AMessage = DescribeCurrentException().Message;
    try {
      const TVariant Any = host::RangeHasFormula(ARange);
      if (Any.Type() == VT_BOOL && !Any.Value().boolVal) return true;
    } catch (...) {
    }
    return false;
  }
  // Once the host has said that there are formulas, a range whose formula
  // cells cannot all be told must not be written: a formula would be lost.
  std::vector<TCellRect> Found;
  try {
    const int32_t Count = host::AreasCount(Formulas);
    for (int32_t I = 1; I <= Count; ++I) {
      const TAutoObject F = host::AreasItem(Formulas, I);
      const TCellRect Sheet{host::RangeRow(F), host::RangeColumn(F), host::RowsCount(F), host::ColumnsCount(F)};
      TCellRect Inside = ClipToFrame(Sheet, ASheetRect);
      if (Inside.Empty()) continue;
      Inside.Row += ASheetRect.Row - 1;
      Inside.Col += ASheetRect.Col - 1;
      Found.push_back(Inside);
    }
  } catch (...) {
    AMessage = DescribeCurrentException().Message;
    return false;
  }
  const bool WholeBlock = Found.size() == 1 && Found.front() == ASheetRect && ASheetRect.CellCount() > 1;
  if (!WholeBlock || !HoldsSomeFormulas(ARange)) {
    ARects.insert(ARects.end(), Found.begin(), Found.end());
    return true;
  }
  const auto AskPart = [&](const TAutoObject& APart, const TCellRect& AHalf) {
    return CollectFormulaCells(APart, AHalf, ARects, AMessage);
  };
  return AskHalves(ARange, ASheetRect, ASheetRect.Rows > 1, AMessage, AskPart);
}

// Adds the cells of a block (ARange, lying at ASheetRect) that lie in a
// spilled formula's results to ARects, in sheet coordinates; false, with
// the host's message, when they cannot be told. Those cells hold values to
// the formula queries, yet a put into them blocks the formula, so they are
// kept as formula cells are. One HasSpill settles a block with no spill (or
// all spill); a mixed one is asked again in halves of its columns, and a
// single column in halves of its rows: a spill then costs calls along its
// edges in each of its columns only (halving the rows first would ask every
// row of a tall spill beside other columns). A host without dynamic arrays
// lacks the member: it has no spills.
bool CollectSpillCells(const TAutoObject& ARange, const TCellRect& ASheetRect, std::vector<TCellRect>& ARects,
                       std::string& AMessage, bool ATop = true) {
  TVariant Spill;
  try {
    Spill = host::RangeHasSpill(ARange);
  } catch (const EHostError& E) {
    if (ATop && host::IsMissingMember(E.Code())) return true;
    AMessage = DescribeCurrentException().Message;
    return false;
  } catch (...) {
    AMessage = DescribeCurrentException().Message;
    return false;
  }
  if (Spill.Type() == VT_BOOL && Spill.Value().boolVal == VARIANT_FALSE) return true;
  // Any answer but False or Null is taken as a spill: such cells are kept.
  if (Spill.Type() != VT_NULL || ASheetRect.CellCount() == 1) {
    ARects.push_back(ASheetRect);
    return true;
  }
  const auto AskPart = [&](const TAutoObject& APart, const TCellRect& AHalf) {
    return CollectSpillCells(APart, AHalf, ARects, AMessage, false);
  };
  return AskHalves(ARange, ASheetRect, ASheetRect.Cols == 1, AMessage, AskPart);
}

// The host answers the query with rectangles, which are kept as they are:
// marking cells one by one would cost a byte per cell of the area. When the
// host answers for more than the range (it answers for the whole sheet when
// the range is one cell), the rest is dropped. Detection fails closed: a
// range is taken as free of formulas only when the host says so.
TFormulaCells DetectFormulaCells(const TAutoObject& ARange, const TCellRect& ASheetRect) {
  TFormulaCells Result;
  std::vector<TCellRect> Rects;
  std::string Message;
  if (!CollectFormulaCells(ARange, ASheetRect, Rects, Message) ||
      !CollectSpillCells(ARange, ASheetRect, Rects, Message)) {
    Result.Unknown = true;
    Result.Message = std::move(Message);
    return Result;
  }
  for (TCellRect& R : Rects) R = ClipToFrame(R, ASheetRect);
  Result.Cells = TRectCells(std::move(Rects));
  return Result;
}

// Steps shared by the array and the one-cell path: whether a pair matched
// and the cell's new text differs, counted in the report. A cell holding an
// error value is skipped: it has no text to match.
bool MatchOneCell(const VARIANT& AValue, const TCellMatcher& AMatcher, const TReplaceOptions& AOptions,
                  TReplaceReport& ARep, std::wstring& ABuffer, std::wstring& ANewText) {
  if (AValue.vt == VT_ERROR) {
    ++ARep.ErrorCellsSkipped;
    return false;
  }
  const std::wstring_view Text = CellMatchText(AValue, AOptions.TrimBeforeMatch, ABuffer);
  if (Text.empty()) return false;
  const TCellMatch Result = AMatcher.Match(Text, ANewText);
  if (Result == cmNone) return false;
  ++ARep.CellsMatched;
  return Result == cmChanged;
}

// The part of an area a run reads, matches and writes, and where it lies on
// the sheet.
struct TWorkRange {
  TAutoObject Range;
  TCellRect Sheet;
};

// One area of a run, as matching left it for writing: its changes are the
// record's cells First to End (when the record holds them).
struct TRunArea {
  size_t Sheet = 0;  // the run's sheet it lies on
  TWorkRange Work;
  TFormulaCells Formulas;
  TRectCells Visited;  // its cells an earlier area holds: never matched here
  size_t First = 0, End = 0;
};

// Changes waiting to be written, and the record's index of each (none when
// the record could not keep them).
struct TPendingChanges {
  std::vector<TChangeItem> Items;
  std::vector<size_t> Cells;
  size_t Bytes = 0;

  void Add(TChangeItem AItem, size_t ACell = SIZE_MAX) {
    Bytes += sizeof(TChangeItem) + AItem.Text.size() * sizeof(wchar_t);
    Items.push_back(std::move(AItem));
    if (ACell != SIZE_MAX) Cells.push_back(ACell);
  }
  bool Full() const { return Items.size() >= ChangeListCells || Bytes >= ChangeListBytes; }
  void Clear() {
    Items.clear();
    Cells.clear();
    Bytes = 0;
  }
};

// A worksheet of the scope and the areas of it a run visits.
struct TRunSheet {
  TAutoObject Sheet;
  std::vector<TAutoObject> Areas;
};

// The ranges open to editing on a sheet that refuses puts into its locked
// cells, in sheet coordinates, with the sheet cell of the range's first;
// nothing when the sheet takes every put, or the puts must tell.
struct TLockedSheet {
  std::vector<TCellRect> AllowEdit;
  int64_t Top = 1, Left = 1;
};

std::optional<TLockedSheet> LockedSheetOf(const TAutoObject& ARange) {
  try {
    const TAutoObject Sheet = host::RangeWorksheet(ARange);
    if (!LockedCellsRefused(Sheet)) return std::nullopt;
    std::optional<std::vector<TCellRect>> AllowEdit = AllowEditCells(Sheet);
    if (!AllowEdit) return std::nullopt;
    TLockedSheet Locked{std::move(*AllowEdit)};
    if (!Locked.AllowEdit.empty()) {
      Locked.Top = host::RangeRow(ARange);
      Locked.Left = host::RangeColumn(ARange);
    }
    return Locked;
  } catch (const EHostError&) {
    return std::nullopt;
  }
}

// On a sheet that refuses puts into its locked cells, the changes on locked
// cells are found with few calls and counted as not written in one step,
// without a put and without a message; the rest are written. A locked cell
// inside a range open to editing is put all the same: the host takes it
// unless the range has a password, and then says so.
void WriteOpenChanges(const TAutoObject& ARange, const std::vector<TChangeItem>& AChanges, TWriteTally& ATally) {
  std::optional<TLockedSheet> Sheet = LockedSheetOf(ARange);
  if (!Sheet) {
    WriteChanges(ARange, AChanges, ATally);
    return;
  }
  bool Stopped = false;
  const std::vector<bool> Locked = FindLockedChanges(ARange, AChanges, [&] {
    Stopped = ATally.Continue && !ATally.Continue(0);
    return !Stopped;
  });
  if (Stopped) return;
  TRectCells AllowEdit(std::move(Sheet->AllowEdit));
  std::vector<TChangeItem> Open;
  std::vector<size_t> OpenIndex;  // change of AChanges for each of Open
  for (size_t I = 0; I < AChanges.size(); ++I) {
    if (Locked[I] && (AllowEdit.Empty() || !AllowEdit.Contains(Sheet->Top + AChanges[I].Row - 1,
                                                                 Sheet->Left + AChanges[I].Col - 1)))
      continue;
    Open.push_back(AChanges[I]);
    OpenIndex.push_back(I);
  }
  const int64_t LockedCells = int64_t(AChanges.size() - Open.size());
  if (!Open.empty()) {
    TWriteTally OpenTally;
    OpenTally.Continue = ATally.Continue;
    if (ATally.OnChanged) OpenTally.OnChanged = [&](size_t AChange) { ATally.OnChanged(OpenIndex[AChange]); };
    if (ATally.OnNotExact)
      OpenTally.OnNotExact = [&](size_t AChange, const VARIANT& AHolds) {
        ATally.OnNotExact(OpenIndex[AChange], AHolds);
      };
    WriteChanges(ARange, Open, OpenTally);
    ATally.Written += OpenTally.Written;
    ATally.NotExact += OpenTally.NotExact;
    if (OpenTally.NotWritten > 0) ATally.Refused(OpenTally.NotWritten, OpenTally.FirstRefusal);
  }
  // Counted last, without a message: the host's message of a put it
  // refused, when one was tried, is the one the summary gives.
  ATally.NotWritten += LockedCells;
}

// Whether a cell holds what it held when it was matched: the same kind of
// value and the same value.
bool SameAsRecorded(const TUndoRecord& ARecord, size_t AIndex, const VARIANT& ANow) {
  switch (ARecord.OldKind(AIndex)) {
    case ukEmpty: return ANow.vt == VT_EMPTY;
    case ukText: {
      if (ANow.vt != VT_BSTR) return false;
      const std::wstring_view Now(ANow.bstrVal ? ANow.bstrVal : L"", SysStringLen(ANow.bstrVal));
      return Now == ARecord.OldText(AIndex);
    }
    case ukBool: return ANow.vt == VT_BOOL && (ANow.boolVal != VARIANT_FALSE) == (ARecord.OldValue(AIndex).Value().boolVal != VARIANT_FALSE);
    case ukError: return ANow.vt == VT_ERROR && ANow.scode == ARecord.OldValue(AIndex).Value().scode;
    case ukNumber: {
      if (ANow.vt == VT_EMPTY || ANow.vt == VT_BSTR || ANow.vt == VT_BOOL || ANow.vt == VT_ERROR) return false;
      TVariant Number;
      if (FAILED(VariantChangeType(Number.Put(), const_cast<VARIANT*>(&ANow), 0, VT_R8))) return false;
      return Number.Value().dblVal == ARecord.OldValue(AIndex).Value().dblVal;
    }
  }
  return false;
}

}  // namespace

// A run in two steps over the areas of its scope. Areas may overlap
// (A1:B2,B2:C3): each cell is matched and written by the first area that
// holds it only, so a text is never replaced twice in one run.
class TReplaceRun::TImpl {
 public:
  TImpl(const TAutoObject& AExcel, const TScheme* AScheme, const TReplaceOptions& AOptions, TUndoRecord& ARecord)
      : FExcel(AExcel), FOptions(AOptions), FRecord(ARecord) {
    if (!AScheme) RaiseReplaceError("re.no_scheme");
    FMapping = LoadSchemeMapping(*AScheme);
    FMatcher = MakeCellMatcher(FMapping, AOptions.MatchMode, AOptions.CaseSensitive, AOptions.ReplaceAll);
  }

  void Match();
  void Write(bool ARecheck);
  // Screen updating off, manual calculation and the progress in the status
  // bar, from Match until Write ends or ReleaseHost.
  void HoldHost() {
    if (!FQuiet) FQuiet = std::make_unique<THostQuiet>(FExcel);
    if (!FProgress) FProgress = std::make_unique<TRunProgress>(FExcel);
  }
  void ReleaseHost() noexcept {
    FProgress.reset();
    FQuiet.reset();
  }
  ~TImpl() { ReleaseHost(); }

  const TAutoObject& FExcel;
  const TReplaceOptions FOptions;
  TUndoRecord& FRecord;
  TMapping FMapping;
  std::unique_ptr<TCellMatcher> FMatcher;
  TReplaceReport FRep;
  std::vector<TRunSheet> FSheets;
  std::vector<TRunArea> FAreas;
  // The names of the record's sheets, in its order: asked once they are
  // listed, so that a run without a list makes no call for them.
  mutable std::vector<std::string> FRecordSheetNames;
  int64_t FChanges = 0;  // cells the run will write
  int64_t FCellsWritten = 0;
  bool FStopped = false;
  bool FMatched = false;
  std::wstring FBuffer;
  std::unique_ptr<THostQuiet> FQuiet;
  std::unique_ptr<TRunProgress> FProgress;

 private:
  void CollectScope();
  bool ClipToUsedRange(const TAutoObject& AArea, TWorkRange& AWork) const;
  // Reads the area and hands each cell that would change (not a formula,
  // not one an earlier area held) to ATake, in row then column order; false
  // when Esc stopped it. ACount: the cells are counted in the report.
  bool MatchArea(TRunArea& AArea, bool ACount, TRunProgress& AProgress, double AFrom, double AShare,
                 const std::function<void(int64_t, int64_t, const VARIANT&, std::wstring&)>& ATake);
  void WriteArea(TRunArea& AArea, bool ARecheck, TRunProgress& AProgress, double AFrom, double AShare);
  void WriteList(TRunArea& AArea, const TPendingChanges& AList, TRunProgress& AProgress, double AFrom, double AShare);
  // Locked cells found before any put come without a message: the first
  // message a refused put gives is the one shown.
  void NotWritten(int64_t ACells, const std::string& AMessage) {
    if (ACells <= 0) return;
    if (FRep.NotWrittenMessage.empty()) FRep.NotWrittenMessage = AMessage;
    FRep.CellsNotWritten += ACells;
  }
};

// The worksheets and areas of the scope: the selection's areas on its
// sheet, the used range of the active worksheet, or that of every worksheet
// of the active workbook (hidden ones too; chart sheets are no worksheets).
void TReplaceRun::TImpl::CollectScope() {
  const auto AddSheet = [&](TAutoObject ASheet) -> TRunSheet& {
    TRunSheet& S = FSheets.emplace_back();
    S.Sheet = std::move(ASheet);
    return S;
  };
  if (FOptions.Scope == rsSelection) {
    TSelection Selection;
    try {
      Selection = host::ApplicationSelection(FExcel);
    } catch (...) {
      RaiseReplaceError("re.no_selection");
    }
    if (Selection.Empty) RaiseReplaceError("re.empty_selection");
    TAutoObject Sheet;
    try {
      Sheet = host::RangeWorksheet(Selection.Range);
    } catch (...) {
      // Without its worksheet the record cannot be undone; the run goes on.
    }
    TRunSheet& S = AddSheet(std::move(Sheet));
    try {
      const int32_t Count = host::AreasCount(Selection.Range);
      for (int32_t I = 1; I <= Count; ++I) S.Areas.push_back(host::AreasItem(Selection.Range, I));
    } catch (...) {
      // Only a range has areas: a chart, a picture or a shape selected does not.
      RaiseReplaceError("re.no_selection");
    }
    return;
  }
  std::vector<TAutoObject> Sheets;
  try {
    if (FOptions.Scope == rsSheet) {
      Sheets.push_back(host::ApplicationActiveSheet(FExcel));
    } else {
      const TAutoObject Book = host::ApplicationActiveWorkbook(FExcel);
      const int32_t Count = host::WorksheetsCount(Book);
      for (int32_t I = 1; I <= Count; ++I) Sheets.push_back(host::WorksheetsItem(Book, I));
    }
  } catch (...) {
    RaiseReplaceError("re.no_selection");
  }
  for (TAutoObject& Sheet : Sheets) {
    TAutoObject Used;
    try {
      Used = host::WorksheetUsedRange(Sheet);
    } catch (...) {
      // A chart sheet has no cells: as the active sheet there is nothing to
      // replace in.
      if (FOptions.Scope == rsSheet) RaiseReplaceError("re.no_selection");
      continue;
    }
    AddSheet(std::move(Sheet)).Areas.push_back(std::move(Used));
  }
  if (FSheets.empty()) RaiseReplaceError("re.no_selection");
}

// Blank cells never match, and a whole column or a whole sheet is mostly
// blank: only the area's cells within its sheet's used range are visited.
// False when there are none. When the host cannot tell the used range, the
// whole area is visited.
bool TReplaceRun::TImpl::ClipToUsedRange(const TAutoObject& AArea, TWorkRange& AWork) const {
  TAutoObject Inside;
  try {
    const TAutoObject Used = host::WorksheetUsedRange(host::RangeWorksheet(AArea));
    Inside = host::ApplicationIntersect(FExcel, AArea, Used);
  } catch (...) {
    AWork.Range = AArea;
    AWork.Sheet.Row = host::RangeRow(AArea);
    AWork.Sheet.Col = host::RangeColumn(AArea);
    return true;
  }
  if (!Inside) return false;
  AWork.Range = Inside;
  AWork.Sheet = TCellRect{host::RangeRow(Inside), host::RangeColumn(Inside), host::RowsCount(Inside),
                          host::ColumnsCount(Inside)};
  return true;
}

bool TReplaceRun::TImpl::MatchArea(TRunArea& AArea, bool ACount, TRunProgress& AProgress, double AFrom, double AShare,
                                   const std::function<void(int64_t, int64_t, const VARIANT&, std::wstring&)>& ATake) {
  // A second reading (the record could not hold the changes) counts nothing
  // again.
  TReplaceReport Scratch;
  TReplaceReport& Rep = ACount ? FRep : Scratch;
  std::wstring NewText;
  TRectCells Formulas = AArea.Formulas.Cells;
  const auto Consider = [&](int64_t R, int64_t C, const VARIANT& AValue) {
    if (!MatchOneCell(AValue, *FMatcher, FOptions, Rep, FBuffer, NewText)) return;
    if (!AArea.Formulas.Unknown && Formulas.Contains(R, C)) {
      ++Rep.FormulaCellsKept;
      return;
    }
    // The host would keep the first 32,767 characters without a word: the
    // cell is left as it is.
    if (NewText.size() > MaxCellTextUnits) {
      if (Rep.CellsNotWritten == 0) Rep.NotWrittenMessage = TLang("re.text_too_long");
      ++Rep.CellsNotWritten;
      return;
    }
    ATake(R, C, AValue, NewText);
  };
  // The values are read in bands of whole rows, each let go before the next
  // is read.
  TRowBandReader Reader(AArea.Work.Range, AArea.Work.Sheet.Rows, AArea.Work.Sheet.Cols,
                        TRowBandReader::DefaultByteBudget, true);
  TRectCells Visited = AArea.Visited;
  for (;;) {
    try {
      if (!Reader.Next()) break;
    } catch (...) {
      RaiseReplaceError("re.read_fail", DescribeCurrentException().Message);
    }
    for (int64_t R = Reader.FirstRow(); R <= Reader.LastRow(); ++R) {
      if (AProgress.Stopping()) return false;
      AProgress.Report(AFrom + AShare * double(R - 1) / double(AArea.Work.Sheet.Rows));
      for (int64_t C = 1; C <= AArea.Work.Sheet.Cols; ++C)
        // A date or a time is a number to Value2: its serial is no text the
        // user sees, so it is never matched.
        if (!Visited.Contains(R, C) && !Reader.IsDate(R, C)) Consider(R, C, Reader.At(R, C));
    }
  }
  return true;
}

// Matching is the first half of the progress, writing the second; each area
// has an equal share of both.
void TReplaceRun::TImpl::Match() {
  FMatched = true;
  CollectScope();
  FRecord.Begin(FSheets.front().Sheet);
  // However matching ends, the record gives its slack back: nothing is
  // added to it afterwards.
  struct TTrimAtEnd {
    TUndoRecord& Record;
    ~TTrimAtEnd() { Record.Trim(); }
  } TrimAtEnd{FRecord};
  HoldHost();
  TRunProgress& Progress = *FProgress;
  size_t AreaCount = 0;
  for (const TRunSheet& S : FSheets) AreaCount += S.Areas.size();
  FRep.Areas = int32_t(AreaCount);
  FRep.Sheets = int32_t(FSheets.size());
  size_t Index = 0;
  for (size_t SheetIndex = 0; SheetIndex < FSheets.size() && !FStopped; ++SheetIndex) {
    TRunSheet& S = FSheets[SheetIndex];
    if (SheetIndex > 0) FRecord.BeginSheet(S.Sheet);
    std::vector<TCellRect> Earlier;  // sheet cells earlier areas of the sheet have matched
    for (const TAutoObject& Area : S.Areas) {
      const double From = 0.5 * double(Index) / double(AreaCount), Share = 0.5 / double(AreaCount);
      ++Index;
      TRunArea A;
      A.Sheet = SheetIndex;
      try {
        A.Work.Sheet.Rows = host::RowsCount(Area);
        A.Work.Sheet.Cols = host::ColumnsCount(Area);
      } catch (...) {
        RaiseReplaceError("re.read_fail", DescribeCurrentException().Message);
      }
      FRep.CellsRead += A.Work.Sheet.CellCount();
      try {
        if (!ClipToUsedRange(Area, A.Work)) continue;
      } catch (...) {
        RaiseReplaceError("re.read_fail", DescribeCurrentException().Message);
      }
      std::vector<TCellRect> Seen;
      for (const TCellRect& E : Earlier)
        if (const TCellRect Shared = ClipToFrame(E, A.Work.Sheet); !Shared.Empty()) Seen.push_back(Shared);
      A.Visited = TRectCells(std::move(Seen));
      Earlier.push_back(A.Work.Sheet);
      A.Formulas = DetectFormulaCells(A.Work.Range, A.Work.Sheet);
      A.First = FRecord.Count();
      int64_t Found = 0;
      const bool Done = MatchArea(A, true, Progress, From, Share,
                                  [&](int64_t R, int64_t C, const VARIANT& AOld, std::wstring& ANewText) {
                                    ++Found;
                                    // An area whose formula cells cannot be told is not
                                    // written at all.
                                    if (A.Formulas.Unknown) return;
                                    FRecord.Add(A.Work.Sheet.Row + R - 1, A.Work.Sheet.Col + C - 1, AOld, ANewText);
                                  });
      if (!Done) {
        FStopped = true;
        break;
      }
      if (A.Formulas.Unknown) {
        NotWritten(Found, A.Formulas.Message);
        continue;
      }
      A.End = FRecord.Count();
      FChanges += Found;
      if (Found > 0) FAreas.push_back(std::move(A));
    }
  }
  FRep.UndoTooLarge = FRecord.TooLarge();
}

// Writes one list of an area's changes. Each cell a put reached is marked
// in the record, and Esc is polled after each rectangle.
void TReplaceRun::TImpl::WriteList(TRunArea& AArea, const TPendingChanges& AList, TRunProgress& AProgress,
                                   double AFrom, double AShare) {
  if (AList.Items.empty()) return;
  const auto Cell = [&](size_t AChange) { return AList.Cells.empty() ? int64_t(-1) : int64_t(AList.Cells[AChange]); };
  TWriteTally Tally;
  Tally.OnChanged = [&](size_t AChange) {
    FRecord.MarkWritten(Cell(AChange));
    ++FCellsWritten;
  };
  Tally.OnNotExact = [&](size_t AChange, const VARIANT& AHolds) { FRecord.SetLeft(Cell(AChange), AHolds); };
  Tally.Continue = [&](double ADone) {
    AProgress.Report(AFrom + AShare * ADone);
    FStopped = AProgress.Stopping(true);
    return !FStopped;
  };
  WriteOpenChanges(AArea.Work.Range, AList.Items, Tally);
  FRep.CellsReplaced += Tally.Written;
  FRep.CellsNotExact += Tally.NotExact;
  NotWritten(Tally.NotWritten, Tally.FirstRefusal);
}

// Writes an area's changes: those the record holds, or, when it could not
// hold them, those a second reading finds. With ARecheck a cell whose value
// is no longer the one matched, or that now holds a formula, is left as it
// is. The changes are written in lists of a bounded size.
void TReplaceRun::TImpl::WriteArea(TRunArea& AArea, bool ARecheck, TRunProgress& AProgress, double AFrom,
                                   double AShare) {
  TPendingChanges List;
  const auto Flush = [&] {
    WriteList(AArea, List, AProgress, AFrom, AShare);
    List.Clear();
  };
  const int64_t Top = AArea.Work.Sheet.Row - 1, Left = AArea.Work.Sheet.Col - 1;
  if (FRecord.TooLarge()) {
    const bool Done = MatchArea(AArea, false, AProgress, AFrom, 0,
                                [&](int64_t R, int64_t C, const VARIANT& AOld, std::wstring& ANewText) {
                                  if (FStopped) return;
                                  List.Add({int32_t(R), int32_t(C), std::move(ANewText),
                                            AOld.vt == VT_BSTR || AOld.vt == VT_EMPTY});
                                  if (List.Full()) Flush();
                                });
    if (!Done) FStopped = true;
    if (!FStopped) Flush();
    return;
  }
  TFormulaCells Formulas;
  // The area is read again in bands of whole rows, as matching read it; the
  // record's cells come row by row.
  std::unique_ptr<TRowBandReader> Now;
  int64_t Changed = 0;
  if (ARecheck) {
    Formulas = DetectFormulaCells(AArea.Work.Range, AArea.Work.Sheet);
    if (Formulas.Unknown) {
      NotWritten(int64_t(AArea.End - AArea.First), Formulas.Message);
      return;
    }
    Now = std::make_unique<TRowBandReader>(AArea.Work.Range, AArea.Work.Sheet.Rows, AArea.Work.Sheet.Cols,
                                           TRowBandReader::DefaultByteBudget, true);
  }
  for (size_t I = AArea.First; I < AArea.End && !FStopped; ++I) {
    const int64_t R = FRecord.Row(I) - Top, C = FRecord.Col(I) - Left;
    if (ARecheck) {
      try {
        while (Now->LastRow() < R && Now->Next()) {
        }
      } catch (...) {
        RaiseReplaceError("re.read_fail", DescribeCurrentException().Message);
      }
      if (Formulas.Cells.Contains(R, C) || Now->IsDate(R, C) || !SameAsRecorded(FRecord, I, Now->At(R, C))) {
        ++Changed;
        continue;
      }
    }
    const TUndoKind Kind = FRecord.OldKind(I);
    List.Add({int32_t(R), int32_t(C), FRecord.NewText(I), Kind == ukText || Kind == ukEmpty}, I);
    if (List.Full()) Flush();
  }
  NotWritten(Changed, TLang("pv.changed"));
  if (!FStopped) Flush();
}

void TReplaceRun::TImpl::Write(bool ARecheck) {
  // The host's change events for the run's own puts are not the user's.
  const TOwnWrites Own;
  if (!FStopped) {
    HoldHost();
    for (size_t I = 0; I < FAreas.size() && !FStopped; ++I)
      WriteArea(FAreas[I], ARecheck, *FProgress, 0.5 + 0.5 * double(I) / double(FAreas.size()),
                0.5 / double(FAreas.size()));
  }
  ReleaseHost();
  // With calculation back, so that formulas show what they will show.
  if (!FStopped) SealUndoRecord(FRecord);
  FRep.UndoTooLarge = FRecord.TooLarge();
  // Only locked cells were left, and no put was tried on them.
  if (FRep.CellsNotWritten > 0 && FRep.NotWrittenMessage.empty()) FRep.NotWrittenMessage = TLang("re.cells_locked");
  if (!FStopped) return;
  FRep.Stopped = true;
  FRep.StoppedUndone = FCellsWritten == 0;
  if (FRecord.CanUndo()) {
    const TUndoOutcome Undone = UndoRecorded(FExcel, FRecord);
    FRep.StoppedUndone = !Undone.NothingToUndo && Undone.Restored == FCellsWritten;
    FRep.StoppedRestored = Undone.Restored;
    FRep.StoppedNotRestored = Undone.NotRestored;
    FRep.StoppedNotRestoredMessage = Undone.NotRestoredMessage;
  }
  // Cells the host refused to take back stay for Undo Replace.
  if (FRep.StoppedNotRestored == 0)
    FRecord.Clear();
  else
    SealUndoRecord(FRecord);
}


bool TCellMatcher::Match(const std::string& ACellText, std::string& ANewText) const {
  std::wstring NewText;
  switch (Match(std::wstring_view(Utf8ToWide(ACellText)), NewText)) {
    case cmNone: ANewText.clear(); return false;
    case cmSame: ANewText = ACellText; return true;
    case cmChanged: ANewText = WideToUtf8(NewText); return true;
  }
  return false;
}

bool MatchPair(const std::string& ASrc, const std::string& ATgt, const std::string& ACellText, TMatchMode AMatchMode,
               bool ACaseSensitive, std::string& ANewText) {
  if (ASrc.empty()) return false;
  if (AMatchMode == mmWhole) {
    if (!UTF8Equals(ACellText, ASrc, !ACaseSensitive)) return false;
    ANewText = ATgt;
  } else if (ACaseSensitive) {
    if (ACellText.find(ASrc) == std::string::npos) return false;
    ANewText = ACellText;
    UTF8ReplaceAllCase(ANewText, ASrc, ATgt);
  } else {
    if (!UTF8Contains(ACellText, ASrc)) return false;
    ANewText = ACellText;
    UTF8ReplaceAllNoCase(ANewText, ASrc, ATgt);
  }
  return true;
}

bool MatchCell(const std::vector<std::string>& ASrcs, const std::vector<std::string>& ATgts,
               const std::string& ACellText, TMatchMode AMatchMode, bool ACaseSensitive, std::string& ANewText) {
  ANewText.clear();
  for (size_t I = 0; I < ASrcs.size(); ++I)
    if (MatchPair(ASrcs[I], ATgts[I], ACellText, AMatchMode, ACaseSensitive, ANewText)) return true;
  return false;
}

std::unique_ptr<TCellMatcher> MakeCellMatcher(const TMapping& AMapping, TMatchMode AMatchMode, bool ACaseSensitive,
                                              bool AReplaceAll) {
  return MakeIndexedMatcher(AMapping, AMatchMode, ACaseSensitive, AReplaceAll);
}

std::unique_ptr<TCellMatcher> MakeWalkMatcher(const TMapping& AMapping, TMatchMode AMatchMode, bool ACaseSensitive) {
  return std::make_unique<TWalkMatcher>(AMapping, AMatchMode, ACaseSensitive);
}

TMapping LoadSchemeMapping(const TScheme& AScheme) {
  const std::string CsvPath = AScheme.CsvFullPath();
  if (!FileExistsU(CsvPath)) RaiseReplaceError("re.no_csv", "\r\n" + CsvPath);

  TCsvData Csv;
  Csv.LoadFromFile(CsvPath);
  if (AScheme.SourceColumn > Csv.ColCount()) throw EReplaceError(FormatInt(TLang("re.source_col_err"), Csv.ColCount()));
  if (AScheme.TargetColumn > Csv.ColCount()) throw EReplaceError(FormatInt(TLang("re.target_col_err"), Csv.ColCount()));

  const int Start = (AScheme.HasHeader && Csv.RowCount() >= 1) ? 1 : 0;
  const int DataRows = Csv.RowCount() - Start;
  if (DataRows < 1) RaiseReplaceError("re.no_data_rows");

  TMapping Mapping;
  Mapping.Srcs.reserve(DataRows);
  Mapping.Tgts.reserve(DataRows);
  for (int K = 0; K < DataRows; ++K) {
    Mapping.Srcs.push_back(Trim(Csv.Cell(Start + K, AScheme.SourceColumn - 1)));
    Mapping.Tgts.push_back(Csv.Cell(Start + K, AScheme.TargetColumn - 1));
  }
  return Mapping;
}

TReplaceRun::TReplaceRun(const TAutoObject& AExcel, const TScheme* AScheme, const TReplaceOptions& AOptions,
                         TUndoRecord& ARecord)
    : FImpl(std::make_unique<TImpl>(AExcel, AScheme, AOptions, ARecord)) {}

TReplaceRun::~TReplaceRun() = default;

void TReplaceRun::Match() {
  try {
    FImpl->Match();
  } catch (const EReplaceError&) {
    throw;
  } catch (...) {
    RaiseReplaceError("re.execute_fail", DescribeCurrentException().Message);
  }
}

TReplaceReport TReplaceRun::Write(bool ARecheck) {
  try {
    FImpl->Write(ARecheck);
  } catch (const EReplaceError&) {
    SealAfterFailure();
    throw;
  } catch (...) {
    SealAfterFailure();
    RaiseReplaceError("re.execute_fail", DescribeCurrentException().Message);
  }
  return FImpl->FRep;
}

void TReplaceRun::ReleaseHost() noexcept { FImpl->ReleaseHost(); }

// What a run that failed half-way wrote stays for Undo Replace, watched
// for moves like any other.
void TReplaceRun::SealAfterFailure() noexcept {
  FImpl->ReleaseHost();
  SealUndoRecord(FImpl->FRecord);
}

bool TReplaceRun::Stopped() const noexcept { return FImpl->FStopped; }

int64_t TReplaceRun::CellsWritten() const noexcept { return FImpl->FCellsWritten; }

bool TReplaceRun::LeftChanges() const noexcept {
  return FImpl->FCellsWritten > 0 && !(FImpl->FRep.Stopped && FImpl->FRep.StoppedUndone);
}

int64_t TReplaceRun::Changes() const noexcept { return FImpl->FChanges; }

bool TReplaceRun::Listed() const noexcept { return !FImpl->FRecord.TooLarge(); }

const TReplaceReport& TReplaceRun::Report() const noexcept { return FImpl->FRep; }

std::string TReplaceRun::ChangeText(size_t AIndex, TChangeColumn AColumn) const {
  const TUndoRecord& Record = FImpl->FRecord;
  switch (AColumn) {
    case ccSheet: {
      std::vector<std::string>& Names = FImpl->FRecordSheetNames;
      if (Names.size() != Record.SheetCount()) {
        Names.assign(Record.SheetCount(), std::string());
        for (size_t S = 0; S < Names.size(); ++S) try {
            Names[S] = host::SheetName(Record.SheetAt(S));
          } catch (...) {
            // A sheet without a name shows none.
          }
      }
      const size_t Sheet = Record.SheetIndexOf(AIndex);
      return Sheet < Names.size() ? Names[Sheet] : std::string();
    }
    case ccCell: return CellAddress(Record.Row(AIndex), Record.Col(AIndex));
    case ccBefore: {
      if (Record.OldKind(AIndex) == ukText) return WideToUtf8(Record.OldText(AIndex));
      return ValueToText(Record.OldValue(AIndex).Value());
    }
    case ccAfter: return WideToUtf8(Record.NewText(AIndex));
  }
  return {};
}

std::string CellAddress(int64_t ARow, int64_t ACol) {
  std::string Letters;
  for (int64_t C = ACol; C > 0; C = (C - 1) / 26) Letters.insert(Letters.begin(), char('A' + (C - 1) % 26));
  return Letters + std::to_string(ARow);
}

TReplaceReport ExecuteReplace(const TAutoObject& AExcel, const TScheme* AScheme, const TReplaceOptions& AOptions,
                              TUndoRecord* AUndo) {
  // A stop puts back what was written, so a run keeps a record even when
  // the caller does not.
  TUndoRecord OwnRecord;
  OwnRecord.SetOnlyForTheRun();
  TReplaceRun Run(AExcel, AScheme, AOptions, AUndo ? *AUndo : OwnRecord);
  Run.Match();
  return Run.Write(false);
}

int64_t ScopeCellCount(const TAutoObject& AExcel, TReplaceScope AScope) {
  const auto CellsOf = [](const TAutoObject& ARange) {
    int64_t Total = 0;
    const int32_t Count = host::AreasCount(ARange);
    for (int32_t I = 1; I <= Count; ++I) {
      const TAutoObject Area = host::AreasItem(ARange, I);
      Total += host::RowsCount(Area) * host::ColumnsCount(Area);
    }
    return Total;
  };
  try {
    if (AScope == rsSheet) return CellsOf(host::WorksheetUsedRange(host::ApplicationActiveSheet(AExcel)));
    if (AScope == rsWorkbook) {
      const TAutoObject Book = host::ApplicationActiveWorkbook(AExcel);
      int64_t Total = 0;
      const int32_t Count = host::WorksheetsCount(Book);
      for (int32_t I = 1; I <= Count; ++I) Total += CellsOf(host::WorksheetUsedRange(host::WorksheetsItem(Book, I)));
      return Total;
    }
    const TSelection Selection = host::ApplicationSelection(AExcel);
    if (Selection.Empty) return -1;
    return CellsOf(Selection.Range);
  } catch (...) {
    return -1;
  }
}

const char* SelectionProblem(const TAutoObject& AExcel) {
  try {
    const TSelection Selection = host::ApplicationSelection(AExcel);
    if (Selection.Empty) return "re.empty_selection";
    host::AreasCount(Selection.Range);
    return nullptr;
  } catch (...) {
    return "re.no_selection";
  }
}

int64_t SelectionCellCount(const TAutoObject& AExcel) { return ScopeCellCount(AExcel, rsSelection); }

}  // namespace mvn
