#include "engine/uReplace.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "base/uUnicode.h"
#include "engine/uCellRects.h"
#include "engine/uCsv.h"
#include "engine/uMatchIndex.h"
#include "engine/uStrUtil.h"
#include "engine/uUtils.h"
#include "i18n/uTranslator.h"
#include "store/uWinFile.h"

namespace mvn {

namespace {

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
// coordinates. The host answers the query with rectangles, which are kept as
// they are: marking cells one by one would cost a byte per cell of the area.
// When the host answers for more than the range (it answers for the whole
// sheet when the range is one cell), the rest is dropped.
TRectCells DetectFormulaCells(const TAutoObject& ARange, const TCellRect& ASheetRect) {
  // One cell is asked directly: the query below would answer for the whole
  // sheet, and walking every formula area of it costs calls by the
  // thousand. A host without the answer is asked the long way.
  if (ASheetRect.CellCount() == 1) {
    try {
      const TVariant One = host::RangeHasFormula(ARange);
      if (One.Type() == VT_BOOL)
        return One.Value().boolVal ? TRectCells({TCellRect{1, 1, 1, 1}}) : TRectCells();
    } catch (...) {
    }
  }
  TAutoObject Formulas;
  try {
    Formulas = host::SpecialCells(ARange, host::xlCellTypeFormulas, host::xlSpecValueMask);
  } catch (...) {
    return {};  // the host's way of saying that the range holds no formula
  }
  // Once the host has said that there are formulas, a range whose formula
  // cells cannot all be told must not be written: a formula would be lost.
  std::vector<TCellRect> Rects;
  try {
    const int32_t Count = host::AreasCount(Formulas);
    for (int32_t I = 1; I <= Count; ++I) {
      const TAutoObject F = host::AreasItem(Formulas, I);
      const TCellRect Sheet{host::RangeRow(F), host::RangeColumn(F), host::RowsCount(F), host::ColumnsCount(F)};
      const TCellRect Inside = ClipToFrame(Sheet, ASheetRect);
      if (!Inside.Empty()) Rects.push_back(Inside);
    }
  } catch (...) {
    RaiseReplaceError("re.read_fail", DescribeCurrentException().Message);
  }
  return TRectCells(std::move(Rects));
}

// Steps shared by the array and the one-cell path: the cell's new text when
// it must change, counted in the report.
bool MatchOneCell(const VARIANT& AValue, const TCellMatcher& AMatcher, const TReplaceOptions& AOptions,
                  TReplaceReport& ARep, std::wstring& ABuffer, std::wstring& ANewText) {
  const std::wstring_view Text = CellMatchText(AValue, AOptions.TrimBeforeMatch, ABuffer);
  if (Text.empty()) return false;
  const TCellMatch Result = AMatcher.Match(Text, ANewText);
  if (Result == cmNone) return false;
  ++ARep.CellsMatched;
  if (Result == cmSame) return false;
  ++ARep.CellsReplaced;
  return true;
}

// The new texts of one rectangle as the host takes them: a 2-D array of
// strings, bounds from 1.
TVariant TextBlock(const TWriteRect& ARect, const std::vector<TChangeItem>& AChanges) {
  const int64_t Cells = ARect.Rect.CellCount();
  if (Cells > int64_t(SIZE_MAX / sizeof(VARIANT)))  // a 32-bit address space ends first
    throw Exception("The block of cells to write is too large.");
  SAFEARRAYBOUND Bounds[2] = {{ULONG(ARect.Rect.Rows), 1}, {ULONG(ARect.Rect.Cols), 1}};
  TVariant Block;
  SAFEARRAY* Array = SafeArrayCreate(VT_VARIANT, 2, Bounds);
  if (!Array) throw std::bad_alloc();
  Block.Put()->vt = VT_ARRAY | VT_VARIANT;
  Block.Raw()->parray = Array;  // from here on the block owns the array

  VARIANT* Data = nullptr;
  if (FAILED(SafeArrayAccessData(Array, reinterpret_cast<void**>(&Data)))) throw std::bad_alloc();
  struct TUnaccess {
    SAFEARRAY* Array;
    ~TUnaccess() { SafeArrayUnaccessData(Array); }
  } Unaccess{Array};
  const size_t Rows = size_t(ARect.Rect.Rows);
  for (size_t R = 0; R < Rows; ++R)
    for (size_t C = 0; C < size_t(ARect.Rect.Cols); ++C) {
      const std::wstring& Text = AChanges[ARect.RowStarts[R] + C].Text;
      BSTR S = SysAllocStringLen(Text.data(), UINT(Text.size()));
      if (!S) throw std::bad_alloc();
      VARIANT& Cell = Data[R + C * Rows];  // the first dimension runs fastest
      Cell.vt = VT_BSTR;
      Cell.bstrVal = S;
    }
  return Block;
}

// Writes the changes (row by row, within a row by column) with one call per
// rectangle that covers them: a column of changes costs one call instead of
// one per cell. Cells that do not change and formula cells are never
// written: rewriting a text such as 00123 would let the host turn it into a
// number.
void WriteChanges(const TAutoObject& ARange, const std::vector<TChangeItem>& AChanges) {
  try {
    for (const TWriteRect& W : CoverCells(AChanges)) {
      const int32_t Row = static_cast<int32_t>(W.Rect.Row);
      const int32_t Col = static_cast<int32_t>(W.Rect.Col);
      if (W.Rect.CellCount() == 1)
        host::WriteCellText(ARange, Row, Col, AChanges[W.RowStarts[0]].Text);
      else
        host::WriteBlock(ARange, Row, Col, static_cast<int32_t>(W.Rect.Rows), static_cast<int32_t>(W.Rect.Cols),
                         TextBlock(W, AChanges));
    }
  } catch (const EReplaceError&) {
    throw;
  } catch (...) {
    RaiseReplaceError("re.write_fail", DescribeCurrentException().Message);
  }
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
                TReplaceReport& ARep)
      : FExcel(AExcel), FMatcher(AMatcher), FOptions(AOptions), FRep(ARep) {}

  void ProcessArea(const TAutoObject& AArea);

 private:
  bool ClipToUsedRange(const TAutoObject& AArea, TWorkRange& AWork) const;
  bool MatchValue(const VARIANT& AValue, std::wstring& ANewText) {
    return MatchOneCell(AValue, FMatcher, FOptions, FRep, FBuffer, ANewText);
  }

  const TAutoObject& FExcel;
  const TCellMatcher& FMatcher;
  const TReplaceOptions& FOptions;
  TReplaceReport& FRep;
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

void TSelectionRun::ProcessArea(const TAutoObject& AArea) {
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

  TRectCells Formulas = DetectFormulaCells(Work.Range, Work.Sheet);

  TVariant Values;
  try {
    Values = host::ReadValue2(Work.Range);
  } catch (...) {
    RaiseReplaceError("re.read_fail", DescribeCurrentException().Message);
  }

  std::vector<TChangeItem> Changes;
  std::wstring NewText;
  if (Values.Type() & VT_ARRAY) {
    const TValueBlock Block(Values.Value());
    for (int64_t R = 1; R <= Block.Rows(); ++R) {
      for (int64_t C = 1; C <= Block.Cols(); ++C) {
        if (Visited.Contains(R, C)) continue;
        if (!MatchValue(Block.At(R, C), NewText)) continue;
        if (Formulas.Contains(R, C)) continue;
        Changes.push_back({static_cast<int32_t>(R), static_cast<int32_t>(C), std::move(NewText)});
      }
    }
  } else if (!Visited.Contains(1, 1) && MatchValue(Values.Value(), NewText) && !Formulas.Contains(1, 1)) {
    Changes.push_back({1, 1, std::move(NewText)});
  }
  Values = TVariant();  // the block is no longer needed while writing
  WriteChanges(Work.Range, Changes);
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

TReplaceReport ExecuteReplace(const TAutoObject& AExcel, const TScheme* AScheme, const TReplaceOptions& AOptions) {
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

  try {
    Rep.Areas = host::AreasCount(Selection.Range);
    TSelectionRun Run(AExcel, *Matcher, AOptions, Rep);
    for (int32_t I = 1; I <= Rep.Areas; ++I) Run.ProcessArea(host::AreasItem(Selection.Range, I));
  } catch (const EReplaceError&) {
    throw;
  } catch (...) {
    RaiseReplaceError("re.execute_fail", DescribeCurrentException().Message);
  }
  return Rep;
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
