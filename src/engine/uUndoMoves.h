// Which cells an Undo Replace may still put back once the sheet has moved.
//
// Sorting, pasting, and inserting or deleting cells, rows or columns move
// values about without saying where they went. The host's change event names
// the cells a change touched, not where they came from; it is the same for
// clearing a cell as for deleting it with a shift, and a macro may switch
// events off altogether. So, once a run has written, it keeps a fingerprint
// of every row and every column it wrote into, cell by cell across the
// sheet's used range, as the run left them. An undo puts a cell back only
// when no cell of its row or its column differs from that fingerprint, the
// cells later change events named left out: a plain edit spoils no other
// cell, while a move shows in the cells it shifted, and the moved cells are
// counted with the ones changed since.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/uCellRects.h"
#include "engine/uExcelHost.h"

namespace mvn {

// AppEvents.SheetChange(Sh, Target): the host's change event.
constexpr DISPID DispidSheetChange = 0x61C;

// Cells the fingerprints of one record cover at most (two bytes each),
// across all its sheets; a run whose rows and columns hold more keeps no
// undo.
constexpr int64_t MoveWatchCellLimit = int64_t(16) << 20;

// While one is alive, the host's change events are the add-in's own writes
// (a run, an undo) and mark nothing. The host raises them synchronously,
// inside the put that caused them.
class TOwnWrites {
 public:
  TOwnWrites() noexcept;
  ~TOwnWrites();
  TOwnWrites(const TOwnWrites&) = delete;
  TOwnWrites& operator=(const TOwnWrites&) = delete;
  static bool Active() noexcept;
};

// The answer of a watch at undo time: whether a recorded cell may be put back.
class TMoveCheck {
 public:
  TMoveCheck() = default;
  TMoveCheck(const TCellRect& ABox, std::vector<TCellRect> AEdited);

  // False for a cell a later change named, and for every cell of a row or
  // column in which something moved or changed unannounced.
  bool Restorable(int64_t ARow, int64_t ACol);
  void BreakRow(int64_t ARow) { FBrokenRows[size_t(ARow - FBox.Row)] = true; }
  void BreakCol(int64_t ACol) { FBrokenCols[size_t(ACol - FBox.Col)] = true; }
  TRectCells& Edited() { return FEdited; }

 private:
  TCellRect FBox;  // the recorded rows and columns
  std::vector<bool> FBrokenRows;
  std::vector<bool> FBrokenCols;
  TRectCells FEdited;
};

// The fingerprints of one recorded sheet and the cells later changes named.
class TMoveWatch {
 public:
  // Drops everything: not sealed, nothing edited.
  void Clear() noexcept;
  // Fingerprints the rows ABox.Row .. Bottom and the columns ABox.Col ..
  // Right of ASheet (the cells a record wrote lie in them) across the used
  // range. False when they would pass ACellBudget cells, or a read fails:
  // moves could not be told, and the record must not be undone.
  bool Seal(const TAutoObject& ASheet, const TCellRect& ABox, int64_t ACellBudget) noexcept;
  bool Sealed() const noexcept { return FSealed; }
  // The cells the fingerprints cover.
  int64_t Cells() const noexcept { return int64_t(FRowPrints.size() + FColPrints.size()); }
  // The host reported a change of ATarget's cells on the sheet named ASheet
  // in the workbook ABook (AKnown false: a sheet whose names could not be
  // read). A change on another sheet, told by the current names of both
  // sheets and of their workbooks, is ignored; one whose sheet cannot be
  // told counts as this one's. When the watched sheet no longer answers, the
  // watch ends.
  void NoteChange(bool AKnown, const std::string& ASheet, const std::string& ABook,
                  const TAutoObject& ATarget) noexcept;
  // The watched sheet was deleted or its workbook closed.
  bool Ended() const noexcept { return FEnded; }
  // Reads the fingerprinted cells again. Raises EHostError when a read fails.
  TMoveCheck Check() const;
  size_t MemoryBytes() const noexcept;

 private:
  TAutoObject FSheet;
  TCellRect FBox;       // recorded rows and columns
  TCellRect FRowBand;   // the recorded rows across the used range
  TCellRect FColBand;   // the recorded columns down the used range
  std::vector<uint16_t> FRowPrints;  // row by row
  std::vector<uint16_t> FColPrints;  // row by row
  std::vector<TCellRect> FEdited;
  bool FSealed = false;
  bool FEnded = false;
};

}  // namespace mvn
