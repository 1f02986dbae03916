#include "engine/uReplace.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <optional>

#include "base/uUnicode.h"
#include "engine/uBandRead.h"
#include "engine/uCellRects.h"
#include "engine/uCsv.h"
#include "engine/uMatchIndex.h"
#include "engine/uRunControl.h"
#include "engine/uStrUtil.h"
#include "engine/uUndo.h"
#include "engine/uUtils.h"
#include "i18n/uTranslator.h"
#include "store/uWinFile.h"

namespace mvn {

namespace {

// What the changes an area waits to write may hold, in cells and in bytes,
// before they are written and matching goes on: a whole column of changes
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
  TCellRect Halves[2] = {ASheetRect, ASheetRect};
  if (ASheetRect.Rows > 1) {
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
    if (!CollectFormulaCells(Part, Half, ARects, AMessage)) return false;
  }
  return true;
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
  if (!CollectFormulaCells(ARange, ASheetRect, Rects, Message)) {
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

// One run over the areas of a selection. Areas may overlap (A1:B2,B2:C3):
// each cell is matched and written by the first area that holds it only, so
// a text is never replaced twice in one run.
class TSelectionRun {
 public:
  TSelectionRun(const TAutoObject& AExcel, const TCellMatcher& AMatcher, const TReplaceOptions& AOptions,
                TReplaceReport& ARep, TUndoRecord& ARecord, TRunProgress& AProgress)
      : FExcel(AExcel), FMatcher(AMatcher), FOptions(AOptions), FRep(ARep), FRecord(ARecord), FProgress(AProgress) {}

  // AIndex of AAreas, from 0; for the progress.
  void ProcessArea(const TAutoObject& AArea, int32_t AIndex, int32_t AAreas);
  // Esc was seen: the run goes no further.
  bool Stopped() const { return FStopped; }
  int64_t CellsWritten() const { return FCellsWritten; }

 private:
  bool ClipToUsedRange(const TAutoObject& AArea, TWorkRange& AWork) const;
  bool MatchValue(const VARIANT& AValue, std::wstring& ANewText) {
    return MatchOneCell(AValue, FMatcher, FOptions, FRep, FBuffer, ANewText);
  }
  // A cell whose new text differs: kept when it holds a formula, else
  // queued for writing.
  void TakeChange(int64_t ARow, int64_t ACol, const VARIANT& AOld, TFormulaCells& AFormulas,
                  std::vector<TChangeItem>& AChanges, std::wstring& ANewText) {
    if (!AFormulas.Unknown && AFormulas.Cells.Contains(ARow, ACol)) {
      ++FRep.FormulaCellsKept;
      return;
    }
    // The host would keep the first 32,767 characters without a word: the
    // cell is left as it is.
    if (ANewText.size() > MaxCellTextUnits) {
      if (FRep.CellsNotWritten == 0) FRep.NotWrittenMessage = TLang("re.text_too_long");
      ++FRep.CellsNotWritten;
      return;
    }
    AChanges.push_back({static_cast<int32_t>(ARow), static_cast<int32_t>(ACol), std::move(ANewText),
                        AOld.vt == VT_BSTR || AOld.vt == VT_EMPTY});
  }
  void WriteArea(const TWorkRange& AWork, const TFormulaCells& AFormulas, const std::vector<TChangeItem>& AChanges,
                 int64_t AFirst);

  const TAutoObject& FExcel;
  const TCellMatcher& FMatcher;
  const TReplaceOptions& FOptions;
  TReplaceReport& FRep;
  TUndoRecord& FRecord;
  TRunProgress& FProgress;
  bool FStopped = false;
  int64_t FCellsWritten = 0;
  int32_t FAreaIndex = 0;  // the area being processed, from 0, for the progress
  int32_t FAreaCount = 1;
  std::vector<TCellRect> FVisited;  // sheet cells earlier areas have matched
  std::wstring FBuffer;
};

// Blank cells never match, and a whole column or a whole sheet is mostly
// blank: only the area's cells within its sheet's used range are visited.
// False when there are none. When the host cannot tell the used range, the
// whole area is visited.
bool TSelectionRun::ClipToUsedRange(const TAutoObject& AArea, TWorkRange& AWork) const {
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

void TSelectionRun::ProcessArea(const TAutoObject& AArea, int32_t AIndex, int32_t AAreas) {
  // Matching is the first half of an area's share of the progress, writing
  // the second.
  FAreaIndex = AIndex;
  FAreaCount = AAreas;
  TWorkRange Work;
  try {
    Work.Sheet.Rows = host::RowsCount(AArea);
    Work.Sheet.Cols = host::ColumnsCount(AArea);
  } catch (...) {
    RaiseReplaceError("re.read_fail", DescribeCurrentException().Message);
  }
  FRep.CellsRead += Work.Sheet.CellCount();
  try {
    if (!ClipToUsedRange(AArea, Work)) return;
  } catch (...) {
    RaiseReplaceError("re.read_fail", DescribeCurrentException().Message);
  }

  std::vector<TCellRect> Seen;
  for (const TCellRect& Earlier : FVisited)
    if (const TCellRect Shared = ClipToFrame(Earlier, Work.Sheet); !Shared.Empty()) Seen.push_back(Shared);
  TRectCells Visited(std::move(Seen));
  FVisited.push_back(Work.Sheet);

  TFormulaCells Formulas = DetectFormulaCells(Work.Range, Work.Sheet);

  // Each change is recorded as it is found, with the value it replaces:
  // change I of the area is cell First + I of the record.
  std::vector<TChangeItem> Changes;
  std::wstring NewText;
  int64_t First = int64_t(FRecord.Count());
  size_t ChangeBytes = 0;
  const auto Take = [&](int64_t R, int64_t C, const VARIANT& AOld) {
    const size_t Before = Changes.size();
    TakeChange(R, C, AOld, Formulas, Changes, NewText);
    if (Changes.size() == Before) return;
    FRecord.Add(Work.Sheet.Row + R - 1, Work.Sheet.Col + C - 1, AOld, Changes.back().Text);
    ChangeBytes += sizeof(TChangeItem) + Changes.back().Text.size() * sizeof(wchar_t);
  };
  // The changes found so far are written once they reach the bound.
  const auto WriteIfFull = [&] {
    if (Changes.size() < ChangeListCells && ChangeBytes < ChangeListBytes) return;
    WriteArea(Work, Formulas, Changes, First);
    Changes.clear();
    ChangeBytes = 0;
    First = int64_t(FRecord.Count());
  };
  {
    // The values are read in bands of whole rows, each let go before the
    // next is read.
    TRowBandReader Reader(Work.Range, Work.Sheet.Rows, Work.Sheet.Cols);
    for (;;) {
      try {
        if (!Reader.Next()) break;
      } catch (...) {
        RaiseReplaceError("re.read_fail", DescribeCurrentException().Message);
      }
      for (int64_t R = Reader.FirstRow(); R <= Reader.LastRow(); ++R) {
        if (FStopped || FProgress.Stopping()) {
          FStopped = true;
          return;
        }
        FProgress.Report((AIndex + 0.5 * double(R - 1) / double(Work.Sheet.Rows)) / AAreas);
        for (int64_t C = 1; C <= Work.Sheet.Cols; ++C) {
          if (Visited.Contains(R, C)) continue;
          const VARIANT& Value = Reader.At(R, C);
          if (MatchValue(Value, NewText)) Take(R, C, Value);
        }
        WriteIfFull();
      }
    }
  }
  WriteArea(Work, Formulas, Changes, First);
}

// An area whose formula cells cannot be told is not written at all: its
// changed cells count as not written, with the host's message. Each cell
// written is marked in the record (change I is its cell AFirst + I), and Esc
// is polled after each rectangle.
void TSelectionRun::WriteArea(const TWorkRange& AWork, const TFormulaCells& AFormulas,
                              const std::vector<TChangeItem>& AChanges, int64_t AFirst) {
  if (AChanges.empty()) return;
  TWriteTally Tally;
  Tally.OnChanged = [&](size_t AChange) {
    FRecord.MarkWritten(AFirst + int64_t(AChange));
    ++FCellsWritten;
  };
  Tally.OnNotExact = [&](size_t AChange, const VARIANT& AHolds) { FRecord.SetLeft(AFirst + int64_t(AChange), AHolds); };
  Tally.Continue = [&](double ADone) {
    FProgress.Report((FAreaIndex + 0.5 + 0.5 * ADone) / FAreaCount);
    FStopped = FProgress.Stopping(true);
    return !FStopped;
  };
  if (AFormulas.Unknown)
    Tally.Refused(int64_t(AChanges.size()), AFormulas.Message);
  else
    WriteChanges(AWork.Range, AChanges, Tally);
  FRep.CellsReplaced += Tally.Written;
  FRep.CellsNotExact += Tally.NotExact;
  if (Tally.NotWritten > 0 && FRep.CellsNotWritten == 0) FRep.NotWrittenMessage = Tally.FirstRefusal;
  FRep.CellsNotWritten += Tally.NotWritten;
}

}  // namespace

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

TReplaceReport ExecuteReplace(const TAutoObject& AExcel, const TScheme* AScheme, const TReplaceOptions& AOptions,
                              TUndoRecord* AUndo) {
  TReplaceReport Rep;
  if (!AScheme) RaiseReplaceError("re.no_scheme");
  const TMapping Mapping = LoadSchemeMapping(*AScheme);
  const std::unique_ptr<TCellMatcher> Matcher =
      MakeCellMatcher(Mapping, AOptions.MatchMode, AOptions.CaseSensitive, AOptions.ReplaceAll);

  TSelection Selection;
  try {
    Selection = host::ApplicationSelection(AExcel);
  } catch (...) {
    RaiseReplaceError("re.no_selection");
  }
  if (Selection.Empty) RaiseReplaceError("re.empty_selection");
  // Only a range has areas: a chart, a picture or a shape selected does not.
  int32_t Areas = 0;
  try {
    Areas = host::AreasCount(Selection.Range);
  } catch (...) {
    RaiseReplaceError("re.no_selection");
  }

  // A stop puts back what was written, so a run keeps a record even when
  // the caller does not.
  TUndoRecord OwnRecord;
  TUndoRecord& Record = AUndo ? *AUndo : OwnRecord;
  TAutoObject Sheet;
  try {
    Sheet = host::RangeWorksheet(Selection.Range);
  } catch (...) {
    // Without its worksheet the record cannot be undone; the run goes on.
  }
  Record.Begin(std::move(Sheet));
  // However the run ends, the record gives its slack back.
  struct TTrimAtEnd {
    TUndoRecord& Record;
    ~TTrimAtEnd() { Record.Trim(); }
  } TrimAtEnd{Record};

  try {
    const THostQuiet Quiet(AExcel);
    TRunProgress Progress(AExcel);
    Rep.Areas = Areas;
    TSelectionRun Run(AExcel, *Matcher, AOptions, Rep, Record, Progress);
    for (int32_t I = 1; I <= Rep.Areas && !Run.Stopped(); ++I)
      Run.ProcessArea(host::AreasItem(Selection.Range, I), I - 1, Rep.Areas);
    Rep.UndoTooLarge = Record.TooLarge();
    if (Run.Stopped()) {
      Rep.Stopped = true;
      Rep.StoppedUndone = Run.CellsWritten() == 0;
      if (Record.CanUndo()) {
        const TUndoOutcome Undone = UndoRecorded(AExcel, Record);
        Rep.StoppedUndone = !Undone.NothingToUndo && Undone.Restored == Run.CellsWritten();
        Rep.StoppedRestored = Undone.Restored;
        Rep.StoppedNotRestored = Undone.NotRestored;
        Rep.StoppedNotRestoredMessage = Undone.NotRestoredMessage;
      }
      // Cells the host refused to take back stay for Undo Replace.
      if (Rep.StoppedNotRestored == 0) Record.Clear();
    }
  } catch (const EReplaceError&) {
    throw;
  } catch (...) {
    RaiseReplaceError("re.execute_fail", DescribeCurrentException().Message);
  }
  return Rep;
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

int64_t SelectionCellCount(const TAutoObject& AExcel) {
  try {
    const TSelection Selection = host::ApplicationSelection(AExcel);
    if (Selection.Empty) return -1;
    int64_t Total = 0;
    const int32_t Count = host::AreasCount(Selection.Range);
    for (int32_t I = 1; I <= Count; ++I) {
      const TAutoObject Area = host::AreasItem(Selection.Range, I);
      Total += host::RowsCount(Area) * host::ColumnsCount(Area);
    }
    return Total;
  } catch (...) {
    return -1;
  }
}

}  // namespace mvn
