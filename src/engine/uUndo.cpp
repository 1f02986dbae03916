#include "engine/uUndo.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

#include "engine/uCellRects.h"
#include "engine/uCellWrite.h"
#include "engine/uRunControl.h"

namespace mvn {

namespace {

constexpr uint32_t MaxPool = std::numeric_limits<uint32_t>::max();

uint64_t DoubleBits(double AValue) {
  uint64_t Bits;
  std::memcpy(&Bits, &AValue, sizeof Bits);
  return Bits;
}

double BitsDouble(uint64_t ABits) {
  double Value;
  std::memcpy(&Value, &ABits, sizeof Value);
  return Value;
}

// A cell of the record by its sheet position, for CoverCells.
struct TPos {
  int64_t Row;
  int64_t Col;
  size_t Index;
};

// Whether two values read from cells are the same value of the same kind.
bool SameValue(const VARIANT& A, const VARIANT& B) {
  if (A.vt != B.vt) return false;
  switch (A.vt) {
    case VT_EMPTY: return true;
    case VT_BSTR:
      return std::wstring_view(A.bstrVal ? A.bstrVal : L"", SysStringLen(A.bstrVal)) ==
             std::wstring_view(B.bstrVal ? B.bstrVal : L"", SysStringLen(B.bstrVal));
    case VT_R8: return A.dblVal == B.dblVal;
    case VT_BOOL: return (A.boolVal != VARIANT_FALSE) == (B.boolVal != VARIANT_FALSE);
    case VT_ERROR: return A.scode == B.scode;
    default: return false;
  }
}

// Whether the cell still holds what the run made of it, judged as the run
// judged its own writes; a cell the run left holding something else than
// its new text by that value.
bool StillWritten(const TUndoRecord& ARecord, size_t AIndex, const VARIANT& ACurrent) {
  if (ARecord.HasLeft(AIndex)) return SameValue(ARecord.LeftValue(AIndex).Value(), ACurrent);
  const TUndoKind Kind = ARecord.OldKind(AIndex);
  const TChangeItem Change{int32_t(ARecord.Row(AIndex)), int32_t(ARecord.Col(AIndex)), ARecord.NewText(AIndex),
                           Kind == ukText || Kind == ukEmpty};
  return HoldsNewText(ACurrent, Change);
}

void Refused(TUndoOutcome& AOutcome, int64_t ACells, const std::string& AMessage) {
  if (AOutcome.NotRestored == 0) AOutcome.NotRestoredMessage = AMessage;
  AOutcome.NotRestored += ACells;
}

// The old values of one rectangle as the host takes them: a 2-D array,
// bounds from 1.
TVariant OldBlock(const TUndoRecord& ARecord, const TWriteRect& ARect, const std::vector<TPos>& ACells) {
  SAFEARRAYBOUND Bounds[2] = {{ULONG(ARect.Rect.Rows), 1}, {ULONG(ARect.Rect.Cols), 1}};
  TVariant Block;
  SAFEARRAY* Array = SafeArrayCreate(VT_VARIANT, 2, Bounds);
  if (!Array) throw std::bad_alloc();
  Block.Put()->vt = VT_ARRAY | VT_VARIANT;
  Block.Raw()->parray = Array;
  VARIANT* Data = nullptr;
  if (FAILED(SafeArrayAccessData(Array, reinterpret_cast<void**>(&Data)))) throw std::bad_alloc();
  struct TUnaccess {
    SAFEARRAY* Array;
    ~TUnaccess() { SafeArrayUnaccessData(Array); }
  } Unaccess{Array};
  const size_t Rows = size_t(ARect.Rect.Rows);
  for (size_t R = 0; R < Rows; ++R)
    for (size_t C = 0; C < size_t(ARect.Rect.Cols); ++C)
      ARecord.OldValue(ACells[ARect.RowStarts[R] + C].Index).DetachTo(&Data[R + C * Rows]);
  return Block;
}

// Writes the old values of the cells (row by row, each row's columns
// ascending) in the rectangles that cover them; each cell put back leaves the
// record. Texts go through the run's own writer, so that a text such as
// 00123 comes back as a text; the other kinds are put as the values they
// are. A rectangle the host refuses is put cell by cell, and a cell it still
// refuses stays in the record and is counted.
void PutBack(TUndoRecord& ARecord, const TAutoObject& Sheet, const std::vector<TPos>& ACells, TUndoOutcome& AOutcome) {
  std::vector<TPos> Typed;
  std::vector<TChangeItem> Texts;
  std::vector<size_t> TextCells;  // the record's index of each text
  for (const TPos& P : ACells) {
    if (ARecord.OldKind(P.Index) != ukText) {
      Typed.push_back(P);
      continue;
    }
    Texts.push_back({int32_t(P.Row), int32_t(P.Col), ARecord.OldText(P.Index), true});
    TextCells.push_back(P.Index);
  }
  const auto PutOne = [&](const TPos& P) {
    try {
      host::WriteCellValue(Sheet, int32_t(P.Row), int32_t(P.Col), ARecord.OldValue(P.Index));
    } catch (const EHostError& E) {
      Refused(AOutcome, 1, E.Message());
      return;
    }
    ARecord.ClearWritten(P.Index);
    ++AOutcome.Restored;
  };
  for (const TWriteRect& W : CoverCells(Typed)) {
    if (W.Rect.CellCount() == 1) {
      PutOne(Typed[W.RowStarts[0]]);
      continue;
    }
    try {
      host::WriteBlock(Sheet, int32_t(W.Rect.Row), int32_t(W.Rect.Col), int32_t(W.Rect.Rows), int32_t(W.Rect.Cols),
                       OldBlock(ARecord, W, Typed));
    } catch (const EHostError&) {
      for (size_t R = 0; R < W.RowStarts.size(); ++R)
        for (int64_t C = 0; C < W.Rect.Cols; ++C) PutOne(Typed[W.RowStarts[R] + size_t(C)]);
      continue;
    }
    for (size_t R = 0; R < W.RowStarts.size(); ++R)
      for (int64_t C = 0; C < W.Rect.Cols; ++C) ARecord.ClearWritten(Typed[W.RowStarts[R] + size_t(C)].Index);
    AOutcome.Restored += W.Rect.CellCount();
  }
  if (Texts.empty()) return;
  TWriteTally Tally;
  // A cell the put reached no longer holds the run's text, whatever the
  // host made of the old one.
  Tally.OnChanged = [&](size_t AText) {
    ARecord.ClearWritten(TextCells[AText]);
    ++AOutcome.Restored;
  };
  WriteChanges(Sheet, Texts, Tally);
  if (Tally.NotWritten > 0) Refused(AOutcome, Tally.NotWritten, Tally.FirstRefusal);
}

// One stretch of the record whose cells come row by row: reads each
// rectangle the run wrote, and puts back the cells that still hold the
// run's text. Cells that moved or changed since (AMoves, when the sheet was
// sealed) are the user's: neither read nor written.
void UndoStretch(TUndoRecord& ARecord, const std::vector<TPos>& AStretch, TMoveCheck* AMoves,
                 TUndoOutcome& AOutcome) {
  const TAutoObject& Sheet = ARecord.SheetOf(AStretch.front().Index);
  std::vector<TPos> Unmoved;
  if (AMoves) {
    for (const TPos& P : AStretch) {
      if (AMoves->Restorable(P.Row, P.Col)) {
        Unmoved.push_back(P);
        continue;
      }
      ARecord.ClearWritten(P.Index);
      ++AOutcome.ChangedSince;
    }
    if (Unmoved.empty()) return;
  }
  const std::vector<TPos>& ACells = AMoves ? Unmoved : AStretch;
  std::vector<TPos> Keep;
  for (const TWriteRect& W : CoverCells(ACells)) {
    const TVariant Now = host::ReadBlock(Sheet, int32_t(W.Rect.Row), int32_t(W.Rect.Col), int32_t(W.Rect.Rows),
                                         int32_t(W.Rect.Cols));
    Keep.clear();
    if (W.Rect.CellCount() == 1) {
      const TPos& P = ACells[W.RowStarts[0]];
      if (StillWritten(ARecord, P.Index, Now.Value()))
        Keep.push_back(P);
      else
        ARecord.ClearWritten(P.Index);
    } else {
      const TValueBlock Block(Now.Value());
      for (size_t R = 0; R < W.RowStarts.size(); ++R)
        for (int64_t C = 0; C < W.Rect.Cols; ++C) {
          const TPos& P = ACells[W.RowStarts[R] + size_t(C)];
          if (StillWritten(ARecord, P.Index, Block.At(int64_t(R) + 1, C + 1)))
            Keep.push_back(P);
          else
            ARecord.ClearWritten(P.Index);  // the user's now
        }
    }
    AOutcome.ChangedSince += W.Rect.CellCount() - int64_t(Keep.size());
    PutBack(ARecord, Sheet, Keep, AOutcome);
  }
}

}  // namespace

void TTextChunks::Append(std::wstring_view AText) {
  if (!FChunks.empty() && FLastUnits < ChunkUnits &&
      FSize + AText.size() > (FChunks.size() - 1) * ChunkUnits + FLastUnits) {
    // A trimmed last block grows back to a whole one first.
    std::unique_ptr<wchar_t[]> Whole(new wchar_t[ChunkUnits]);
    std::copy_n(FChunks.back().get(), FLastUnits, Whole.get());
    FChunks.back() = std::move(Whole);
    FLastUnits = ChunkUnits;
  }
  const size_t Room = FChunks.size() * ChunkUnits - FSize;
  const size_t Needed = AText.size() > Room ? (AText.size() - Room + ChunkUnits - 1) / ChunkUnits : 0;
  if (Needed > 0) {
    // Every block first, so that a failure leaves the texts as they were.
    std::vector<std::unique_ptr<wchar_t[]>> Fresh;
    Fresh.reserve(Needed);
    for (size_t I = 0; I < Needed; ++I) Fresh.emplace_back(new wchar_t[ChunkUnits]);
    FChunks.reserve(FChunks.size() + Needed);
    for (auto& C : Fresh) FChunks.push_back(std::move(C));
    FLastUnits = ChunkUnits;
  }
  size_t At = FSize;
  for (size_t Done = 0; Done < AText.size();) {
    const size_t Offset = At % ChunkUnits;
    const size_t Part = std::min(AText.size() - Done, ChunkUnits - Offset);
    std::copy_n(AText.data() + Done, Part, FChunks[At / ChunkUnits].get() + Offset);
    Done += Part;
    At += Part;
  }
  FSize = At;
}

std::wstring TTextChunks::Read(size_t AStart, size_t ALength) const {
  std::wstring Text;
  Text.reserve(ALength);
  for (size_t At = AStart; At < AStart + ALength;) {
    const size_t Offset = At % ChunkUnits;
    const size_t Part = std::min(AStart + ALength - At, ChunkUnits - Offset);
    Text.append(FChunks[At / ChunkUnits].get() + Offset, Part);
    At += Part;
  }
  return Text;
}

void TTextChunks::Trim() noexcept {
  // Blocks wholly unused go; the last one in use shrinks to what it holds.
  const size_t InUse = (FSize + ChunkUnits - 1) / ChunkUnits;
  while (FChunks.size() > InUse) FChunks.pop_back();
  if (FChunks.empty()) {
    FLastUnits = 0;
    return;
  }
  const size_t Used = FSize - (FChunks.size() - 1) * ChunkUnits;
  if (Used >= FLastUnits) return;
  wchar_t* Exact = new (std::nothrow) wchar_t[Used];
  if (!Exact) return;
  std::copy_n(FChunks.back().get(), Used, Exact);
  FChunks.back().reset(Exact);
  FLastUnits = Used;
}

void TTextChunks::Clear() noexcept {
  std::vector<std::unique_ptr<wchar_t[]>>().swap(FChunks);
  FLastUnits = 0;
  FSize = 0;
}

size_t TTextChunks::MemoryBytes() const noexcept {
  if (FChunks.empty()) return 0;
  return ((FChunks.size() - 1) * ChunkUnits + FLastUnits) * sizeof(wchar_t) +
         FChunks.capacity() * sizeof(std::unique_ptr<wchar_t[]>);
}

void TUndoRecord::Begin(TAutoObject ASheet) {
  Clear();
  FSheets.push_back({0, std::move(ASheet), {}});
  FBegun = true;
}

void TUndoRecord::BeginSheet(TAutoObject ASheet) {
  if (!FBegun) return;
  // A sheet that got no cell gives its place to the next one.
  if (!FSheets.empty() && FSheets.back().First == FCells.size())
    FSheets.back().Sheet = std::move(ASheet);
  else
    FSheets.push_back({FCells.size(), std::move(ASheet), {}});
}

const TAutoObject& TUndoRecord::Sheet() const noexcept {
  static const TAutoObject None;
  return FSheets.empty() ? None : FSheets.front().Sheet;
}

size_t TUndoRecord::SheetIndexOf(size_t AIndex) const {
  const auto After = std::upper_bound(FSheets.begin(), FSheets.end(), AIndex,
                                      [](size_t I, const TSheetStretch& S) { return I < S.First; });
  return After == FSheets.begin() ? 0 : size_t(After - FSheets.begin()) - 1;
}

const TAutoObject& TUndoRecord::SheetOf(size_t AIndex) const {
  if (FSheets.empty()) return Sheet();
  return FSheets[SheetIndexOf(AIndex)].Sheet;
}

void TUndoRecord::Clear() {
  std::vector<TSheetStretch>().swap(FSheets);
  FBegun = false;
  FTooLarge = false;
  FWritten = 0;
  // Given back to the heap, not kept for the next run.
  std::vector<TCell>().swap(FCells);
  std::vector<TOldSlot>().swap(FOld);
  FNewTexts.Clear();
  FOldTexts.Clear();
  std::unordered_map<uint32_t, TLeft>().swap(FLeft);
}

void TUndoRecord::Overflow() noexcept {
  std::vector<TCell>().swap(FCells);
  std::vector<TOldSlot>().swap(FOld);
  FNewTexts.Clear();
  FOldTexts.Clear();
  std::unordered_map<uint32_t, TLeft>().swap(FLeft);
  for (TSheetStretch& S : FSheets) S.Moves.Clear();
  FWritten = 0;
  FTooLarge = true;
}

bool TUndoRecord::FitsBytes(size_t AUnits) const noexcept {
  const size_t Units = FNewTexts.Size() + FOldTexts.Size();
  return Units <= MaxPool && AUnits <= MaxPool - Units && (Units + AUnits) <= FByteLimit / sizeof(wchar_t);
}

bool TUndoRecord::Encode(const VARIANT& AValue, uint8_t& AKind, TOldSlot& ASlot) {
  ASlot = 0;
  switch (AValue.vt) {
    case VT_EMPTY: AKind = ukEmpty; return true;
    case VT_BSTR: {
      const std::wstring_view Text(AValue.bstrVal ? AValue.bstrVal : L"", SysStringLen(AValue.bstrVal));
      AKind = ukText;
      ASlot = uint64_t(FOldTexts.Size()) | (uint64_t(Text.size()) << 32);
      FOldTexts.Append(Text);
      return true;
    }
    case VT_BOOL:
      AKind = ukBool;
      ASlot = AValue.boolVal != VARIANT_FALSE;
      return true;
    case VT_ERROR:
      AKind = ukError;
      ASlot = uint32_t(AValue.scode);
      return true;
    default: {
      // Value2 gives numbers, dates and currency as doubles; anything else
      // that has a number is kept as one.
      VARIANT Number;
      VariantInit(&Number);
      if (FAILED(VariantChangeType(&Number, const_cast<VARIANT*>(&AValue), 0, VT_R8))) return false;
      AKind = ukNumber;
      ASlot = DoubleBits(Number.dblVal);
      return true;
    }
  }
}

TVariant TUndoRecord::Decode(uint8_t AKind, TOldSlot ASlot) const {
  TVariant V;
  switch (AKind) {
    case ukText: {
      const std::wstring Text = FOldTexts.Read(uint32_t(ASlot), uint32_t(ASlot >> 32));
      return TVariant::FromString(Text.data(), Text.size());
    }
    case ukNumber:
      V.Put()->vt = VT_R8;
      V.Raw()->dblVal = BitsDouble(ASlot);
      break;
    case ukBool: return TVariant::FromBool(ASlot != 0);
    case ukError:
      V.Put()->vt = VT_ERROR;
      V.Raw()->scode = SCODE(uint32_t(ASlot));
      break;
    default: break;  // VT_EMPTY clears the cell
  }
  return V;
}

int64_t TUndoRecord::Add(int64_t ARow, int64_t ACol, const VARIANT& AOld, std::wstring_view ANew) noexcept {
  if (!FBegun || FTooLarge) return -1;
  if (int64_t(FCells.size()) >= FLimit || ARow < 1 || ARow > int64_t(MaxPool) || ACol < 1 || ACol > 0xFFFF) {
    Overflow();
    return -1;
  }
  const size_t OldUnits = AOld.vt == VT_BSTR ? SysStringLen(AOld.bstrVal) : 0;
  if (!FitsBytes(ANew.size() + OldUnits)) {
    Overflow();
    return -1;
  }
  TCell Cell{uint32_t(ARow), uint16_t(ACol), ukEmpty, 0, 0};
  TOldSlot Old = 0;
  try {
    if (!Encode(AOld, Cell.Kind, Old)) {
      // A value the record could not give back: no undo for this run.
      Overflow();
      return -1;
    }
    FNewTexts.Append(ANew);
    Cell.NewEnd = uint32_t(FNewTexts.Size());
    FOld.push_back(Old);
    FCells.push_back(Cell);
  } catch (...) {
    Overflow();
    return -1;
  }
  return int64_t(FCells.size()) - 1;
}

void TUndoRecord::MarkWritten(int64_t AIndex) noexcept {
  if (FTooLarge || AIndex < 0 || size_t(AIndex) >= FCells.size() || FCells[size_t(AIndex)].Written) return;
  FCells[size_t(AIndex)].Written = 1;
  ++FWritten;
}

void TUndoRecord::SetLeft(int64_t AIndex, const VARIANT& AHolds) noexcept {
  if (FTooLarge || AIndex < 0 || size_t(AIndex) >= FCells.size()) return;
  const size_t Units = AHolds.vt == VT_BSTR ? SysStringLen(AHolds.bstrVal) : 0;
  if (!FitsBytes(Units)) {
    Overflow();
    return;
  }
  try {
    TLeft Left{ukEmpty, 0};
    if (!Encode(AHolds, Left.Kind, Left.Slot)) Left = TLeft{ukEmpty, 0};
    FLeft[uint32_t(AIndex)] = Left;
  } catch (...) {
    Overflow();
  }
}

void TUndoRecord::Trim() noexcept {
  FNewTexts.Trim();
  FOldTexts.Trim();
}

void TUndoRecord::ClearWritten(size_t AIndex) {
  if (!FCells[AIndex].Written) return;
  FCells[AIndex].Written = 0;
  --FWritten;
}

bool TUndoRecord::CanUndo() const noexcept { return FBegun && !FTooLarge && FWritten > 0; }

size_t TUndoRecord::MemoryBytes() const noexcept {
  size_t Moves = FSheets.capacity() * sizeof(TSheetStretch);
  for (const TSheetStretch& S : FSheets) Moves += S.Moves.MemoryBytes();
  return sizeof(*this) + FCells.capacity() * sizeof(TCell) + FOld.capacity() * sizeof(TOldSlot) +
         FNewTexts.MemoryBytes() + FOldTexts.MemoryBytes() + FLeft.size() * (sizeof(TLeft) + 2 * sizeof(void*)) + Moves;
}

std::wstring TUndoRecord::NewText(size_t AIndex) const {
  const uint32_t Start = AIndex == 0 ? 0 : FCells[AIndex - 1].NewEnd;
  return FNewTexts.Read(Start, FCells[AIndex].NewEnd - Start);
}

std::wstring TUndoRecord::OldText(size_t AIndex) const {
  if (FCells[AIndex].Kind != ukText) return {};
  const uint64_t Slot = FOld[AIndex];
  return FOldTexts.Read(uint32_t(Slot), uint32_t(Slot >> 32));
}

TVariant TUndoRecord::OldValue(size_t AIndex) const { return Decode(FCells[AIndex].Kind, FOld[AIndex]); }

TVariant TUndoRecord::LeftValue(size_t AIndex) const {
  const TLeft& Left = FLeft.at(uint32_t(AIndex));
  return Decode(Left.Kind, Left.Slot);
}

TUndoOutcome UndoRecorded(const TAutoObject& AExcel, TUndoRecord& ARecord) {
  TUndoOutcome Outcome;
  if (!ARecord.CanUndo()) {
    ARecord.Clear();
    Outcome.NothingToUndo = true;
    return Outcome;
  }
  // The cells of a sheet deleted or closed since leave the record unwritten.
  std::vector<bool> Alive(ARecord.SheetCount());
  bool AnyAlive = false;
  for (size_t S = 0; S < Alive.size(); ++S)
    AnyAlive |= Alive[S] = !ARecord.MovesAt(S).Ended() && host::WorksheetAlive(ARecord.SheetAt(S));
  if (!AnyAlive) {
    ARecord.Clear();
    Outcome.NothingToUndo = true;
    return Outcome;
  }
  bool Sealed = false;
  std::vector<std::optional<TMoveCheck>> Moves(ARecord.SheetCount());
  {
    const THostQuiet Quiet(AExcel);
    const TOwnWrites Own;
    // Every sheet is judged before any cell is written: a read that fails
    // here leaves the record and its fingerprints as they were.
    for (size_t S = 0; S < Moves.size(); ++S)
      if (Alive[S] && ARecord.MovesAt(S).Sealed()) {
        Moves[S] = ARecord.MovesAt(S).Check();
        Sealed = true;
      }
    try {
      // Stretches in which the cells come row by row, on one sheet: one per
      // area of the run.
      std::vector<TPos> Stretch;
      size_t StretchSheet = 0;
      const auto Flush = [&] {
        UndoStretch(ARecord, Stretch, Moves[StretchSheet] ? &*Moves[StretchSheet] : nullptr, Outcome);
        Stretch.clear();
      };
      for (size_t I = 0; I < ARecord.Count(); ++I) {
        if (!ARecord.Written(I)) continue;
        const size_t Sheet = ARecord.SheetIndexOf(I);
        if (!Alive[Sheet]) {
          ARecord.ClearWritten(I);
          continue;
        }
        const TPos P{ARecord.Row(I), ARecord.Col(I), I};
        if (!Stretch.empty() && (Sheet != StretchSheet || P.Row < Stretch.back().Row ||
                                 (P.Row == Stretch.back().Row && P.Col <= Stretch.back().Col)))
          Flush();
        Stretch.push_back(P);
        StretchSheet = Sheet;
      }
      if (!Stretch.empty()) Flush();
    } catch (...) {
      // An undo that stops half-way has changed cells itself: the cells
      // left, all judged unmoved, are fingerprinted as it leaves the sheet.
      if (Sealed) SealUndoRecord(ARecord);
      throw;
    }
  }
  // Cells the host refused stay for a second undo, likewise.
  if (Outcome.NotRestored == 0)
    ARecord.Clear();
  else if (Sealed)
    SealUndoRecord(ARecord);
  return Outcome;
}

void NoteSheetChange(TUndoRecord& ARecord, const TAutoObject& ASheet, const TAutoObject& ATarget) noexcept {
  if (TOwnWrites::Active() || !ARecord.CanUndo()) return;
  // The changed sheet's names, read once for all the record's sheets.
  bool Known = true;
  std::string Name, Book;
  try {
    Name = host::SheetName(ASheet);
    Book = host::SheetWorkbookName(ASheet);
  } catch (...) {
    Known = false;
  }
  for (size_t S = 0; S < ARecord.SheetCount(); ++S) ARecord.MovesAt(S).NoteChange(Known, Name, Book, ATarget);
}

void SealUndoRecord(TUndoRecord& ARecord) noexcept {
  if (!ARecord.CanUndo() || ARecord.OnlyForTheRun()) return;
  // The box of each sheet's written cells.
  std::vector<TCellRect> Boxes(ARecord.SheetCount());
  for (size_t I = 0; I < ARecord.Count(); ++I) {
    if (!ARecord.Written(I)) continue;
    TCellRect& Box = Boxes[ARecord.SheetIndexOf(I)];
    const int64_t Row = ARecord.Row(I), Col = ARecord.Col(I);
    if (Box.Empty()) {
      Box = TCellRect{Row, Col, 1, 1};
      continue;
    }
    const int64_t Top = std::min(Box.Row, Row), Left = std::min(Box.Col, Col);
    Box = TCellRect{Top, Left, std::max(Box.Bottom(), Row) - Top + 1, std::max(Box.Right(), Col) - Left + 1};
  }
  int64_t Budget = MoveWatchCellLimit;
  for (size_t S = 0; S < Boxes.size(); ++S) {
    TMoveWatch& Moves = ARecord.MovesAt(S);
    if (Boxes[S].Empty()) {
      Moves.Clear();
      continue;
    }
    if (!Moves.Seal(ARecord.SheetAt(S), Boxes[S], Budget)) {
      ARecord.GiveUp();
      return;
    }
    Budget -= Moves.Cells();
  }
}

}  // namespace mvn
