// Batch Replace: applies one scheme's mapping to every cell of the selection.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/uExcept.h"
#include "engine/uCellWrite.h"
#include "engine/uExcelHost.h"
#include "store/uScheme.h"
#include "store/uSettings.h"

namespace mvn {

struct TReplaceOptions {
  bool CaseSensitive = false;
  bool TrimBeforeMatch = true;
  TMatchMode MatchMode = mmPartial;
  // Partial mode: every listed value in a cell is replaced, not only the
  // first pair's.
  bool ReplaceAll = false;
  bool ShowSummary = true;    // read by the command layer only
  bool ConfirmLarge = true;   // read by the command layer only
  int64_t MaxCells = 100000;  // the confirmation threshold
  bool Preview = false;       // read by the command layer only
  TReplaceScope Scope = rsSelection;
};

struct TReplaceReport {
  int64_t CellsRead = 0;
  int64_t CellsMatched = 0;
  int64_t CellsReplaced = 0;  // cells written: they hold their new text
  int32_t Areas = 0;
  int64_t FormulaCellsKept = 0;   // matched cells that would change but hold formulas
  int64_t ErrorCellsSkipped = 0;  // cells holding an error value: never matched
  int64_t CellsNotWritten = 0;    // changed cells left as they were
  std::string NotWrittenMessage;  // the host's message of the first of them
  // Cells a put changed that do not hold exactly their new text (the host
  // would not let them); they are in the undo record all the same.
  int64_t CellsNotExact = 0;
  // Esc stopped the run; StoppedUndone: what it had written was put back
  // (or nothing had been written).
  bool Stopped = false;
  bool StoppedUndone = false;
  // After a stop: the cells put back, and those the host refused to take
  // back (they stay in the record for Undo Replace), with its message.
  int64_t StoppedRestored = 0;
  int64_t StoppedNotRestored = 0;
  std::string StoppedNotRestoredMessage;
  // The run wrote more cells than an undo record holds: it keeps none.
  bool UndoTooLarge = false;
  int32_t Sheets = 0;  // worksheets the run visited
};

// The engine's error; its message is the whole text shown to the user.
class EReplaceError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EReplaceError"; }
};

// The mapping of one run, in CSV order: trimmed sources, targets as written.
struct TMapping {
  std::vector<std::string> Srcs;
  std::vector<std::string> Tgts;
};

// What matching one cell gave: no pair matched; a pair matched and the new
// text equals the text byte for byte in UTF-8; or it differs.
enum TCellMatch { cmNone, cmSame, cmChanged };

// Finds the first pair that matches a cell text and builds its new text, with
// the answers of MatchCell; or, replacing every listed value, the values the
// scan of the cell finds (see MakeCellMatcher).
class TCellMatcher {
 public:
  virtual ~TCellMatcher() = default;
  // ACellText is the cell's text in UTF-16 as CellMatchText gives it: not
  // empty, no unpaired surrogate. ANewText is set for cmChanged only, to the
  // text the host is given (MatchCell's new text converted to UTF-16).
  virtual TCellMatch Match(std::wstring_view ACellText, std::wstring& ANewText) const = 0;
  // The same for a text in (valid) UTF-8: true when a pair matched; the new
  // text is the UTF-8 of what the host would be given.
  bool Match(const std::string& ACellText, std::string& ANewText) const;
};

// The plain walk over every pair: the first pair in CSV order whose
// (non-empty) source matches wins, and only that pair is applied.
bool MatchCell(const std::vector<std::string>& ASrcs, const std::vector<std::string>& ATgts,
               const std::string& ACellText, TMatchMode AMatchMode, bool ACaseSensitive, std::string& ANewText);
// One step of that walk: whether the pair's non-empty source matches, and the
// new text when it does.
bool MatchPair(const std::string& ASrc, const std::string& ATgt, const std::string& ACellText, TMatchMode AMatchMode,
               bool ACaseSensitive, std::string& ANewText);

// Builds the matcher a run uses for a mapping and its options: an index
// built once (engine/uMatchIndex.h). The mapping must outlive the matcher.
//
// With AReplaceAll in partial mode, a cell is scanned from the left: where
// sources start, the longest (of equal ones, the earlier row) is replaced by
// its target and the scan goes on after it; text where none starts is kept,
// and replaced text is not scanned again. A source that is not valid UTF-8
// never matches (no cell text holds it); a target that is not is given to
// the host as its own UTF-16 reading. Whole mode ignores AReplaceAll.
std::unique_ptr<TCellMatcher> MakeCellMatcher(const TMapping& AMapping, TMatchMode AMatchMode, bool ACaseSensitive,
                                              bool AReplaceAll = false);
// The matcher that runs MatchCell on every cell; the reference for the index.
std::unique_ptr<TCellMatcher> MakeWalkMatcher(const TMapping& AMapping, TMatchMode AMatchMode, bool ACaseSensitive);

// Reads the scheme's CSV into the mapping of a run; raises EReplaceError (or
// the CSV table's own error when the file cannot be read).
TMapping LoadSchemeMapping(const TScheme& AScheme);

class TUndoRecord;

// The columns a matched run's changes are listed in.
enum TChangeColumn { ccSheet, ccCell, ccBefore, ccAfter };

// One replacement in two steps. Match reads every cell of the scope and
// keeps each change it finds in the record, in sheet, area, row, column
// order, writing nothing; Write then writes exactly those changes. Both
// steps run with screen updating off and manual calculation, show their
// progress in the status bar when they last (matching is its first half),
// and stop on Esc; a stop while
// writing puts back what was written. The record is begun anew by Match and
// must outlive the run. Raises EReplaceError.
class TReplaceRun {
 public:
  TReplaceRun(const TAutoObject& AExcel, const TScheme* AScheme, const TReplaceOptions& AOptions,
              TUndoRecord& ARecord);
  ~TReplaceRun();
  TReplaceRun(const TReplaceRun&) = delete;
  TReplaceRun& operator=(const TReplaceRun&) = delete;

  // The host stays quiet (and the status bar the run's) after Match, until
  // Write ends or ReleaseHost gives it back, as before a window opens.
  void Match();
  void ReleaseHost() noexcept;
  // ARecheck: each cell is read again first, and one that no longer holds
  // what was matched (or now holds a formula) is left as it is and counted
  // as not written. Answers the run's report.
  TReplaceReport Write(bool ARecheck);

  // Esc stopped matching: Write writes nothing and reports the stop.
  bool Stopped() const noexcept;
  // Cells a put of Write has changed so far.
  int64_t CellsWritten() const noexcept;
  // Write changed cells and did not put them all back (a stop does): the
  // record is the one Undo Replace undoes from now on.
  bool LeftChanges() const noexcept;
  // The cells Write will write, whether or not the record could keep them.
  int64_t Changes() const noexcept;
  // The record holds every change: they can be listed, and undone.
  bool Listed() const noexcept;
  // The counts so far.
  const TReplaceReport& Report() const noexcept;
  // A change of the record (AIndex below its Count) as listed: the sheet's
  // name, the cell in A1 style without $, the text before and after.
  std::string ChangeText(size_t AIndex, TChangeColumn AColumn) const;

 private:
  void SealAfterFailure() noexcept;

  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// A cell in A1 style without $: column letters, then the row.
std::string CellAddress(int64_t ARow, int64_t ACol);

// Runs one replacement over the whole scope: Match, then Write. AScheme may be null. The
// writes happen with screen updating off and manual calculation; a run that
// lasts shows its progress in the status bar; Esc stops it and puts back
// what it wrote. AUndo, when given, is begun anew once the selection is
// known and keeps what the run wrote, also when it fails half-way.
TReplaceReport ExecuteReplace(const TAutoObject& AExcel, const TScheme* AScheme, const TReplaceOptions& AOptions,
                              TUndoRecord* AUndo = nullptr);

// Why Batch Replace cannot run on the selection, asked before any window
// opens: the catalogue key of the text to show ("re.no_selection" when the
// selection is no range of cells, a chart, a picture or a shape;
// "re.empty_selection" when nothing is selected), or nullptr when it holds
// cells.
const char* SelectionProblem(const TAutoObject& AExcel);

// Cells in the selection, or -1 when there is none or it cannot be read.
int64_t SelectionCellCount(const TAutoObject& AExcel);
// Cells a run over the scope reads: the selection's, the used range's of
// the active worksheet or of every worksheet; -1 when they cannot be read.
int64_t ScopeCellCount(const TAutoObject& AExcel, TReplaceScope AScope);

}  // namespace mvn
