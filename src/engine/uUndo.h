// Undo Replace: what the last run changed, and putting it back.
//
// The host empties its own undo list on every write through automation, so a
// run keeps, for every cell it writes, the value before the run (as Value2
// delivered it, with its kind) and the text it wrote. Undo puts back every
// cell that still holds what the run wrote and leaves the others alone: a
// cell the user edited since belongs to the user.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uExcelHost.h"

namespace mvn {

// Cells one record holds at most; a run that writes more keeps none.
constexpr int64_t UndoCellLimit = 2000000;

// The kinds of value Value2 delivers that a record keeps.
enum TUndoKind : uint8_t { ukEmpty, ukText, ukNumber, ukBool, ukError };

// The record of one run. Texts are kept in UTF-16 exactly as the host gave
// and took them: an unpaired surrogate in a cell must come back as it was,
// and a conversion would turn it into U+FFFD. Per cell it costs 20 bytes
// plus its two texts.
class TUndoRecord {
 public:
  TUndoRecord() = default;
  explicit TUndoRecord(int64_t ALimit) : FLimit(ALimit) {}

  // Cells the record holds at most from the next run on.
  void SetLimit(int64_t ALimit) noexcept { FLimit = ALimit; }
  // Starts the record of a run on ASheet, dropping whatever it held.
  void Begin(TAutoObject ASheet);
  // Drops everything: nothing to undo.
  void Clear();

  // Adds a cell the run is about to write (sheet coordinates), its value
  // before and the text it will write; answers its index. When the limit is
  // passed, or memory runs out, the record drops its cells and becomes too
  // large (answering -1 from then on); the run goes on.
  int64_t Add(int64_t ARow, int64_t ACol, const VARIANT& AOld, std::wstring_view ANew) noexcept;
  // The cell of index AIndex was written. Ignored for -1 and once too large.
  void MarkWritten(int64_t AIndex) noexcept;

  bool TooLarge() const noexcept { return FTooLarge; }
  // True when an undo has cells to put back: begun, not too large, and at
  // least one cell written.
  bool CanUndo() const noexcept;
  size_t Count() const noexcept { return FCells.size(); }
  int64_t WrittenCount() const noexcept { return FWritten; }
  const TAutoObject& Sheet() const noexcept { return FSheet; }
  // The bytes its storage holds (capacity, not size): what a record costs.
  size_t MemoryBytes() const noexcept;

  // Cell access for the undo and for tests.
  int64_t Row(size_t AIndex) const { return FCells[AIndex].Row; }
  int64_t Col(size_t AIndex) const { return FCells[AIndex].Col; }
  bool Written(size_t AIndex) const { return FCells[AIndex].Written != 0; }
  void ClearWritten(size_t AIndex);
  TUndoKind OldKind(size_t AIndex) const { return TUndoKind(FCells[AIndex].Kind); }
  // The value before the run, as the host takes it back.
  TVariant OldValue(size_t AIndex) const;
  std::wstring_view OldText(size_t AIndex) const;
  std::wstring_view NewText(size_t AIndex) const;

 private:
  struct TCell {
    uint32_t Row;
    uint16_t Col;
    uint8_t Kind;
    uint8_t Written;
    uint32_t NewEnd;  // the new text ends here in FNewTexts; starts where the previous one ends
  };
  // The old value: a number's bits, a Boolean, an error's scode, or where
  // its text lies in FOldTexts (start in the low, length in the high half).
  using TOldSlot = uint64_t;

  void Overflow() noexcept;

  int64_t FLimit = UndoCellLimit;
  TAutoObject FSheet;
  bool FBegun = false;
  bool FTooLarge = false;
  int64_t FWritten = 0;
  std::vector<TCell> FCells;
  std::vector<TOldSlot> FOld;
  std::wstring FNewTexts;
  std::wstring FOldTexts;
};

// What an undo did. NothingToUndo: no record, or its worksheet is gone.
struct TUndoOutcome {
  bool NothingToUndo = false;
  int64_t Restored = 0;
  int64_t ChangedSince = 0;
  // Cells the host refused to take back (a protected sheet): they keep the
  // run's text and stay in the record.
  int64_t NotRestored = 0;
  std::string NotRestoredMessage;  // the host's message of the first
};

// Puts back the record's cells that still hold the text the run wrote, in
// rectangles as the run wrote them, with ScreenUpdating off and manual
// calculation; the record is empty afterwards, unless the host refused some
// cells: those stay, so a second undo can finish them. A worksheet that was
// deleted or closed is never written: the record is dropped and
// NothingToUndo set. Raises EHostError when a read fails; the cells put back
// until then leave the record.
TUndoOutcome UndoRecorded(const TAutoObject& AExcel, TUndoRecord& ARecord);

}  // namespace mvn
