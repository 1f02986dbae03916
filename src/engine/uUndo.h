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
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "engine/uExcelHost.h"
#include "engine/uUndoMoves.h"

namespace mvn {

// Cells one record holds at most, and the bytes of their texts; a run that
// writes more keeps none. A 32-bit host shares its address space with the
// add-in and runs out first.
constexpr int64_t UndoCellLimit = 2000000;
constexpr size_t UndoByteLimit = sizeof(void*) == 4 ? size_t(256) << 20 : size_t(2048) << 20;

// The kinds of value Value2 delivers that a record keeps.
enum TUndoKind : uint8_t { ukEmpty, ukText, ukNumber, ukBool, ukError };

// Texts one after another in blocks of a fixed size: growing never copies
// what is kept, and never asks for one block the size of everything (in a
// 32-bit address space the largest free block runs out long before memory).
class TTextChunks {
 public:
  static constexpr size_t ChunkUnits = size_t(1) << 16;

  size_t Size() const noexcept { return FSize; }
  // Raises std::bad_alloc, keeping what it held.
  void Append(std::wstring_view AText);
  std::wstring Read(size_t AStart, size_t ALength) const;
  // The last block's unused part given back.
  void Trim() noexcept;
  void Clear() noexcept;
  size_t MemoryBytes() const noexcept;

 private:
  std::vector<std::unique_ptr<wchar_t[]>> FChunks;
  size_t FLastUnits = 0;  // what the last block holds room for
  size_t FSize = 0;
};

// The record of one run. Texts are kept in UTF-16 exactly as the host gave
// and took them: an unpaired surrogate in a cell must come back as it was,
// and a conversion would turn it into U+FFFD. Per cell it costs 20 bytes
// plus its two texts.
class TUndoRecord {
 public:
  TUndoRecord() = default;
  explicit TUndoRecord(int64_t ALimit, size_t AByteLimit = UndoByteLimit) : FLimit(ALimit), FByteLimit(AByteLimit) {}

  // Cells the record holds at most from the next run on.
  void SetLimit(int64_t ALimit) noexcept { FLimit = ALimit; }
  // Starts the record of a run on ASheet, dropping whatever it held.
  void Begin(TAutoObject ASheet);
  // The cells added from now on lie on ASheet (a run over several sheets).
  void BeginSheet(TAutoObject ASheet);
  // Drops everything: nothing to undo.
  void Clear();
  // Drops the cells and keeps none from now on, as when too large.
  void GiveUp() noexcept { Overflow(); }
  // A record that only the run itself uses (to put back what a stop left)
  // is never undone after the run: it takes no fingerprints (uUndoMoves.h).
  void SetOnlyForTheRun() noexcept { FOnlyForTheRun = true; }
  bool OnlyForTheRun() const noexcept { return FOnlyForTheRun; }

  // Adds a cell the run is about to write (sheet coordinates), its value
  // before and the text it will write; answers its index. When the limit is
  // passed, or memory runs out, the record drops its cells and becomes too
  // large (answering -1 from then on); the run goes on.
  int64_t Add(int64_t ARow, int64_t ACol, const VARIANT& AOld, std::wstring_view ANew) noexcept;
  // The cell of index AIndex was written. Ignored for -1 and once too large.
  void MarkWritten(int64_t AIndex) noexcept;
  // The written cell of index AIndex holds AHolds, not exactly its new
  // text: an undo puts it back only while it still holds that.
  void SetLeft(int64_t AIndex, const VARIANT& AHolds) noexcept;
  // Gives the text blocks' slack back, once the run is over.
  void Trim() noexcept;

  bool TooLarge() const noexcept { return FTooLarge; }
  // True when an undo has cells to put back: begun, not too large, and at
  // least one cell written.
  bool CanUndo() const noexcept;
  size_t Count() const noexcept { return FCells.size(); }
  int64_t WrittenCount() const noexcept { return FWritten; }
  int64_t Limit() const noexcept { return FLimit; }
  // The sheet the run began on, and the sheet of a cell.
  const TAutoObject& Sheet() const noexcept;
  const TAutoObject& SheetOf(size_t AIndex) const;
  // The sheets in the order the run visited them, and which of them holds a
  // cell.
  size_t SheetCount() const noexcept { return FSheets.size(); }
  const TAutoObject& SheetAt(size_t ASheet) const { return FSheets[ASheet].Sheet; }
  size_t SheetIndexOf(size_t AIndex) const;
  // What tells the cells of a sheet that moved since the run (uUndoMoves.h).
  TMoveWatch& MovesAt(size_t ASheet) { return FSheets[ASheet].Moves; }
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
  std::wstring OldText(size_t AIndex) const;
  std::wstring NewText(size_t AIndex) const;
  // Set when the run left the cell holding something else than its new
  // text: that value.
  bool HasLeft(size_t AIndex) const { return FLeft.count(uint32_t(AIndex)) != 0; }
  TVariant LeftValue(size_t AIndex) const;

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
  struct TLeft {
    uint8_t Kind;
    TOldSlot Slot;
  };

  void Overflow() noexcept;
  // A value as a kind and a slot, its text appended to FOldTexts; false for
  // a value the record cannot give back. Raises std::bad_alloc.
  bool Encode(const VARIANT& AValue, uint8_t& AKind, TOldSlot& ASlot);
  TVariant Decode(uint8_t AKind, TOldSlot ASlot) const;
  bool FitsBytes(size_t AUnits) const noexcept;

  // A sheet and the index of its first cell: its cells run up to the next
  // one's first.
  struct TSheetStretch {
    size_t First;
    TAutoObject Sheet;
    TMoveWatch Moves;
  };

  int64_t FLimit = UndoCellLimit;
  size_t FByteLimit = UndoByteLimit;
  std::vector<TSheetStretch> FSheets;
  bool FBegun = false;
  bool FTooLarge = false;
  bool FOnlyForTheRun = false;
  int64_t FWritten = 0;
  std::vector<TCell> FCells;
  std::vector<TOldSlot> FOld;
  TTextChunks FNewTexts;
  TTextChunks FOldTexts;
  std::unordered_map<uint32_t, TLeft> FLeft;  // few: cells the host would not let hold their text
};

// Fingerprints, sheet by sheet, the rows and columns of the cells the run
// wrote, once it has written them and the host is its own again, so that an
// undo can tell the cells that moved. A record whose fingerprints cannot be
// kept gives up its cells, as one too large.
void SealUndoRecord(TUndoRecord& ARecord) noexcept;

// The host reported a change (SheetChange) of ATarget's cells on ASheet:
// the record's cells there are the user's from now on. Ignored while the
// add-in writes itself (TOwnWrites), and when nothing can be undone.
void NoteSheetChange(TUndoRecord& ARecord, const TAutoObject& ASheet, const TAutoObject& ATarget) noexcept;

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

// Puts back the record's cells that still hold the text the run wrote and
// have not moved since (uUndoMoves.h), in rectangles as the run wrote them,
// with ScreenUpdating off and manual calculation; the record is empty
// afterwards, unless the host refused some cells: those stay, so a second
// undo can finish them. A worksheet that was deleted or closed (or that a
// change event found gone) is never written: its cells are dropped, and when
// no sheet of the record is left, so is the record, with NothingToUndo set.
// Raises EHostError when a read fails; the cells put back until then leave
// the record.
TUndoOutcome UndoRecorded(const TAutoObject& AExcel, TUndoRecord& ARecord);

}  // namespace mvn
