#include "engine/uCellWrite.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>

#include "base/uUnicode.h"
#include "engine/uEntryTyping.h"
#include "engine/uUtils.h"
#include "i18n/uTranslator.h"

namespace mvn {

namespace {

// What one read call is worth in cells read: the host's cost of a call over
// its cost per cell of a block.
constexpr int64_t CellsPerReadCall = 192;

// How one cell is put: its change; after the text prefix, as a number or
// as it stands; and whether a put that covers it has succeeded.
struct TEntry {
  const TChangeItem* Change;
  bool Prefixed = false;
  bool Changed = false;
  bool AsNumber = false;   // put as the number it shows as
  bool TextCell = false;   // formatted as text: kept as it is put
  bool Converted = false;  // the host converted it: its format goes back
  double Number = 0;
  const std::wstring* FormatBefore = nullptr;  // when read
};

// The number formats of the cells about to be written, read before any put
// (a conversion changes a General cell's format): once for the block that
// holds every change, and cell by cell only where that answers Null. Read
// only when some text would not be kept as it stands.
class TFormatsBefore {
 public:
  TFormatsBefore(const TAutoObject& ARange, const std::vector<TChangeItem>& AChanges) : FRange(ARange) {
    if (std::all_of(AChanges.begin(), AChanges.end(), [](const TChangeItem& C) { return KeptAsTyped(C.Text); }))
      return;
    int32_t Top = AChanges.front().Row, Bottom = Top, Left = AChanges.front().Col, Right = Left;
    for (const TChangeItem& C : AChanges) {
      Top = std::min(Top, C.Row);
      Bottom = std::max(Bottom, C.Row);
      Left = std::min(Left, C.Col);
      Right = std::max(Right, C.Col);
    }
    try {
      const TVariant Format = host::BlockNumberFormat(ARange, Top, Left, Bottom - Top + 1, Right - Left + 1);
      if (Format.Type() == VT_BSTR)
        FWhole = std::wstring(Format.Value().bstrVal ? Format.Value().bstrVal : L"", SysStringLen(Format.Value().bstrVal));
      FMixed = Format.Type() == VT_NULL;
    } catch (const EHostError&) {
      // Unknown: the writes go by the prediction alone.
    }
  }
  // The cell's format before the writes, or null when it is not known.
  const std::wstring* Of(int32_t ARow, int32_t ACol) {
    if (FWhole) return &*FWhole;
    if (!FMixed) return nullptr;
    const uint64_t Key = (uint64_t(uint32_t(ARow)) << 32) | uint32_t(ACol);
    auto It = FCells.find(Key);
    if (It == FCells.end()) {
      std::optional<std::wstring> Format;
      try {
        Format = host::CellNumberFormat(FRange, ARow, ACol);
      } catch (const EHostError&) {
      }
      It = FCells.emplace(Key, std::move(Format)).first;
    }
    return It->second ? &*It->second : nullptr;
  }

 private:
  const TAutoObject& FRange;
  std::optional<std::wstring> FWhole;
  bool FMixed = false;
  std::unordered_map<uint64_t, std::optional<std::wstring>> FCells;  // nodes stay where they are
};

// How a change is put. A text the host keeps as it stands is put so; in a
// Text-formatted cell any text is; a number cell takes a number that shows
// as exactly the new text as that number; every other text goes after the
// text prefix, so that the host never converts it (nor changes the cell's
// format).
TEntry EntryFor(const TChangeItem& AChange, TFormatsBefore& AFormats) {
  TEntry E{&AChange};
  if (KeptAsTyped(AChange.Text)) return E;
  E.FormatBefore = AFormats.Of(AChange.Row, AChange.Col);
  if (E.FormatBefore && *E.FormatBefore == L"@") {
    E.TextCell = true;
    return E;
  }
  if (!AChange.HeldText && ShowsAsTyped(AChange.Text, E.Number)) {
    E.AsNumber = true;
    return E;
  }
  E.Prefixed = true;
  return E;
}

std::atomic<void (*)()> GAfterPut{nullptr};

void AfterPut() {
  if (void (*Probe)() = GAfterPut.load()) Probe();
}

std::wstring EntryText(const TEntry& AEntry) {
  return AEntry.Prefixed ? L"'" + AEntry.Change->Text : AEntry.Change->Text;
}

TVariant EntryValue(const TEntry& AEntry) {
  if (!AEntry.AsNumber) {
    const std::wstring Text = EntryText(AEntry);
    return TVariant::FromString(Text.data(), Text.size());
  }
  TVariant Number;
  Number.Put()->vt = VT_R8;
  Number.Raw()->dblVal = AEntry.Number;
  return Number;
}

// The entries of one rectangle, row by row.
std::vector<TEntry> RectEntries(const TWriteRect& ARect, const std::vector<TChangeItem>& AChanges,
                                TFormatsBefore& AFormats) {
  std::vector<TEntry> Entries;
  Entries.reserve(size_t(ARect.Rect.CellCount()));
  for (size_t R = 0; R < size_t(ARect.Rect.Rows); ++R)
    for (size_t C = 0; C < size_t(ARect.Rect.Cols); ++C)
      Entries.push_back(EntryFor(AChanges[ARect.RowStarts[R] + C], AFormats));
  return Entries;
}

// The entries as the host takes a block: a 2-D array of strings, bounds
// from 1.
TVariant EntryBlock(const TCellRect& ARect, const std::vector<TEntry>& AEntries) {
  const int64_t Cells = ARect.CellCount();
  if (Cells > int64_t(SIZE_MAX / sizeof(VARIANT)))  // a 32-bit address space ends first
    throw Exception("The block of cells to write is too large.");
  SAFEARRAYBOUND Bounds[2] = {{ULONG(ARect.Rows), 1}, {ULONG(ARect.Cols), 1}};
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
  const size_t Rows = size_t(ARect.Rows), Cols = size_t(ARect.Cols);
  for (size_t R = 0; R < Rows; ++R)
    for (size_t C = 0; C < Cols; ++C)
      EntryValue(AEntries[R * Cols + C]).DetachTo(&Data[R + C * Rows]);  // the first dimension runs fastest
  return Block;
}

// One host call for the whole rectangle; raises EHostError when refused.
void PutRect(const TAutoObject& ARange, const TCellRect& ARect, const std::vector<TEntry>& AEntries) {
  const int32_t Row = int32_t(ARect.Row), Col = int32_t(ARect.Col);
  if (ARect.CellCount() == 1)
    host::WriteCellValue(ARange, Row, Col, EntryValue(AEntries[0]));
  else
    host::WriteBlock(ARange, Row, Col, int32_t(ARect.Rows), int32_t(ARect.Cols), EntryBlock(ARect, AEntries));
}

TCellRect CellOf(const TEntry& AEntry) { return TCellRect{AEntry.Change->Row, AEntry.Change->Col, 1, 1}; }

size_t IndexOf(const TEntry& AEntry, const std::vector<TChangeItem>& AChanges) {
  return size_t(AEntry.Change - AChanges.data());
}

// A put that covers the entry's cell succeeded: it is told at once, so that
// the cell is recorded as changed whatever happens next.
void MarkChanged(TEntry& AEntry, const std::vector<TChangeItem>& AChanges, TWriteTally& ATally) {
  if (AEntry.Changed) return;
  AEntry.Changed = true;
  if (ATally.OnChanged) ATally.OnChanged(IndexOf(AEntry, AChanges));
}

// Where a changed cell ended: AHolds is what it was read back to hold, or
// null when it could not be read and the last put is trusted.
void Settled(const TEntry& AEntry, const VARIANT* AHolds, const std::vector<TChangeItem>& AChanges,
             TWriteTally& ATally) {
  if (!AHolds || HoldsNewText(*AHolds, *AEntry.Change)) {
    ++ATally.Written;
    return;
  }
  ++ATally.NotExact;
  if (ATally.OnNotExact) ATally.OnNotExact(IndexOf(AEntry, AChanges), *AHolds);
}

// Whether the host may have made something else of an entry put as it
// stands: what a cell could not be read back to tell.
bool MayConvert(const TEntry& AEntry) {
  if (AEntry.Prefixed || AEntry.AsNumber || AEntry.TextCell) return false;
  const std::wstring& Text = AEntry.Change->Text;
  double Number = 0;
  return !KeptAsTyped(Text) && (AEntry.Change->HeldText || !ShowsAsTyped(Text, Number));
}

// What a cell read back after a put asks for. True when the entry must be
// put again, with its new form set; AStuck when no form of it can hold the
// text (a cell that keeps the prefix as text without being formatted as
// text).
bool ReviseEntry(const TAutoObject& ARange, const VARIANT& ARead, TEntry& AEntry, bool& AStuck) {
  AStuck = false;
  if (HoldsNewText(ARead, *AEntry.Change)) return false;
  if (AEntry.AsNumber) {
    AEntry.AsNumber = false;  // the number does not show as the text: the text then
    AEntry.Prefixed = true;
    return true;
  }
  if (!AEntry.Prefixed) {
    AEntry.Prefixed = true;  // the host converted the text: keep it as text
    AEntry.Converted = true;
    return true;
  }
  // A cell formatted as text may keep the apostrophe as part of the text
  // (the host's settings decide); such a cell keeps any text as it is put.
  const bool KeptPrefix = ARead.vt == VT_BSTR && ARead.bstrVal && SysStringLen(ARead.bstrVal) > 0 &&
                          ARead.bstrVal[0] == L'\'' &&
                          std::wstring_view(ARead.bstrVal + 1, SysStringLen(ARead.bstrVal) - 1) == AEntry.Change->Text;
  try {
    if (KeptPrefix && host::CellNumberFormat(ARange, AEntry.Change->Row, AEntry.Change->Col) == L"@") {
      AEntry.Prefixed = false;
      return true;
    }
  } catch (const EHostError&) {
  }
  AStuck = true;
  return false;
}

// The values of a block read back, by cell of the range.
class TReadBack {
 public:
  TReadBack(const TAutoObject& ARange, const TCellRect& ABlock) : FBlock(ABlock) {
    try {
      FValues = host::ReadBlock(ARange, int32_t(ABlock.Row), int32_t(ABlock.Col), int32_t(ABlock.Rows),
                                int32_t(ABlock.Cols));
    } catch (const EHostError&) {
      FRead = false;
      return;
    }
    if (FValues.Type() & VT_ARRAY) FArray = std::make_unique<TValueBlock>(FValues.Value());
  }
  bool Read() const { return FRead; }
  const VARIANT& At(int64_t ARow, int64_t ACol) const {
    if (!FArray) return FValues.Value();
    return FArray->At(ARow - FBlock.Row + 1, ACol - FBlock.Col + 1);
  }
  // The cell's value, or null when the block could not be read.
  const VARIANT* Of(const TEntry& AEntry) const { return FRead ? &At(AEntry.Change->Row, AEntry.Change->Col) : nullptr; }

 private:
  TCellRect FBlock;
  bool FRead = true;
  TVariant FValues;
  std::unique_ptr<TValueBlock> FArray;
};

const VARIANT& Unknown() {
  static const VARIANT Empty{};  // VT_EMPTY
  return Empty;
}

// A converted cell put again as text gets back the format it had before,
// when that was read: the conversion changed it.
void RestoreFormat(const TAutoObject& ARange, const TEntry& AEntry) {
  if (!AEntry.Converted || !AEntry.FormatBefore) return;
  try {
    host::SetCellNumberFormat(ARange, AEntry.Change->Row, AEntry.Change->Col, *AEntry.FormatBefore);
  } catch (const EHostError&) {
  }
}

// A cell put on its own, read back, and put again in the other form (and
// read back again) when the host did not keep the text.
void SettleCell(const TAutoObject& ARange, TEntry& AEntry, const std::vector<TChangeItem>& AChanges,
                TWriteTally& ATally) {
  const TCellRect Cell = CellOf(AEntry);
  const TReadBack First(ARange, Cell);
  bool Stuck = false;
  bool Again = false;
  if (First.Read()) {
    Again = ReviseEntry(ARange, *First.Of(AEntry), AEntry, Stuck);
  } else if (MayConvert(AEntry)) {
    AEntry.Prefixed = true;  // fail closed: as text
    Again = true;
  }
  if (!Again) {
    Settled(AEntry, First.Of(AEntry), AChanges, ATally);
    return;
  }
  try {
    PutRect(ARange, Cell, {AEntry});
  } catch (const EHostError&) {
    // The first put landed: the cell holds what the host made of it.
    Settled(AEntry, First.Read() ? First.Of(AEntry) : &Unknown(), AChanges, ATally);
    return;
  }
  AfterPut();
  RestoreFormat(ARange, AEntry);
  const TReadBack Second(ARange, Cell);
  Settled(AEntry, Second.Of(AEntry), AChanges, ATally);
}

// After a failure, a cell the host may have converted is put as text, as
// far as anything still works; nothing is raised.
void TryAsText(const TAutoObject& ARange, TEntry AEntry) noexcept {
  if (!MayConvert(AEntry)) return;
  try {
    AEntry.Prefixed = true;
    host::WriteCellValue(ARange, AEntry.Change->Row, AEntry.Change->Col, EntryValue(AEntry));
  } catch (...) {
  }
}

// One cell on its own: put, then settled.
void WriteCell(const TAutoObject& ARange, TEntry AEntry, const std::vector<TChangeItem>& AChanges,
               TWriteTally& ATally) {
  try {
    PutRect(ARange, CellOf(AEntry), {AEntry});
  } catch (const EHostError& E) {
    ATally.Refused(1, E.Message());
    return;
  }
  MarkChanged(AEntry, AChanges, ATally);
  try {
    AfterPut();
    SettleCell(ARange, AEntry, AChanges, ATally);
  } catch (...) {
    // Memory ran out: the cell must not stay as the host typed it.
    TryAsText(ARange, AEntry);
    throw;
  }
}

// A rectangle whose put the host took, waiting to be read back.
struct TWrittenRect {
  TCellRect Rect;
  std::vector<TEntry> Entries;  // row by row
};

// The two halves of a rectangle of several cells, along its rows (or a
// single row's columns), each with its entries row by row.
void SplitRect(const TCellRect& ARect, const std::vector<TEntry>& AEntries, TCellRect (&AHalves)[2],
               std::vector<TEntry> (&AParts)[2]) {
  AHalves[0] = AHalves[1] = ARect;
  if (ARect.Rows > 1) {
    AHalves[0].Rows = ARect.Rows / 2;
    AHalves[1].Row = ARect.Row + AHalves[0].Rows;
    AHalves[1].Rows = ARect.Rows - AHalves[0].Rows;
    const size_t Cut = size_t(AHalves[0].Rows * ARect.Cols);
    AParts[0].assign(AEntries.begin(), AEntries.begin() + Cut);
    AParts[1].assign(AEntries.begin() + Cut, AEntries.end());
    return;
  }
  AHalves[0].Cols = ARect.Cols / 2;
  AHalves[1].Col = ARect.Col + AHalves[0].Cols;
  AHalves[1].Cols = ARect.Cols - AHalves[0].Cols;
  AParts[0].assign(AEntries.begin(), AEntries.begin() + AHalves[0].Cols);
  AParts[1].assign(AEntries.begin() + AHalves[0].Cols, AEntries.end());
}

// A rectangle the host refused is put again in halves: a half it takes is
// kept for reading back, one it refuses is halved again, down to single
// cells written on their own. k refused cells among n then cost about
// k log n puts instead of n. False when AGoOn said stop (it is asked after
// every put).
bool PutInHalves(const TAutoObject& ARange, const TCellRect& ARect, const std::vector<TEntry>& AEntries,
                 const std::vector<TChangeItem>& AChanges, TWriteTally& ATally, std::vector<TWrittenRect>& AWritten,
                 const std::function<bool()>& AGoOn) {
  TCellRect Halves[2];
  std::vector<TEntry> Parts[2];
  SplitRect(ARect, AEntries, Halves, Parts);
  for (int H = 0; H < 2; ++H) {
    if (Halves[H].CellCount() == 1) {
      WriteCell(ARange, Parts[H].front(), AChanges, ATally);
    } else {
      AWritten.reserve(AWritten.size() + 1);  // no allocation between a put and its keeping
      try {
        PutRect(ARange, Halves[H], Parts[H]);
      } catch (const EHostError&) {
        if (!PutInHalves(ARange, Halves[H], Parts[H], AChanges, ATally, AWritten, AGoOn)) return false;
        continue;
      }
      for (TEntry& E : Parts[H]) MarkChanged(E, AChanges, ATally);
      AWritten.push_back({Halves[H], std::move(Parts[H])});
      AfterPut();
    }
    if (AGoOn && !AGoOn()) return false;
  }
  return true;
}

// The smallest block that holds every written rectangle.
TCellRect BoundingBlock(const std::vector<TWrittenRect>& ARects) {
  int64_t Top = ARects.front().Rect.Row, Left = ARects.front().Rect.Col;
  int64_t Bottom = ARects.front().Rect.Bottom(), Right = ARects.front().Rect.Right();
  for (const TWrittenRect& W : ARects) {
    Top = std::min(Top, W.Rect.Row);
    Left = std::min(Left, W.Rect.Col);
    Bottom = std::max(Bottom, W.Rect.Bottom());
    Right = std::max(Right, W.Rect.Right());
  }
  return TCellRect{Top, Left, Bottom - Top + 1, Right - Left + 1};
}

// Sets the entries of a written rectangle that must be put again to their
// new form; answers their indexes. Cells that can hold no form of their
// text are listed in AStuck.
std::vector<size_t> ReviseRect(const TAutoObject& ARange, const TReadBack& ARead, TWrittenRect& ARect,
                               std::vector<size_t>& AStuck) {
  std::vector<size_t> Again;
  std::vector<TEntry>& Entries = ARect.Entries;
  if (!ARead.Read()) {
    // Unread: every text the host would convert is put again as text.
    for (size_t I = 0; I < Entries.size(); ++I)
      if (MayConvert(Entries[I])) {
        Entries[I].Prefixed = true;
        Again.push_back(I);
      }
    return Again;
  }
  for (size_t I = 0; I < Entries.size(); ++I) {
    bool Stuck = false;
    const TChangeItem& Change = *Entries[I].Change;
    if (ReviseEntry(ARange, ARead.At(Change.Row, Change.Col), Entries[I], Stuck)) Again.push_back(I);
    if (Stuck) AStuck.push_back(I);
  }
  return Again;
}

// Puts again, in their new form, the cells of a written rectangle the host
// converted (one cell alone, several with one put of the whole rectangle),
// reads those back too, and tells where every cell ended.
void SettleRect(const TAutoObject& ARange, const TReadBack& ARead, TWrittenRect& ARect,
                const std::vector<TChangeItem>& AChanges, TWriteTally& ATally) {
  std::vector<size_t> Stuck;
  const std::vector<size_t> Again = ReviseRect(ARange, ARead, ARect, Stuck);
  const std::vector<TEntry>& Entries = ARect.Entries;
  enum TEnd : uint8_t { eFirstRead, eRefusedAgain, eSecondRead };
  std::vector<TEnd> Ends(Entries.size(), eFirstRead);
  for (size_t I : Again) Ends[I] = eSecondRead;
  if (Again.size() == 1) {
    try {
      PutRect(ARange, CellOf(Entries[Again[0]]), {Entries[Again[0]]});
      AfterPut();
    } catch (const EHostError&) {
      Ends[Again[0]] = eRefusedAgain;
    }
  } else if (!Again.empty()) {
    // The cells read back right are put again in the same form: the host
    // makes the same of the same text.
    try {
      PutRect(ARange, ARect.Rect, Entries);
      AfterPut();
    } catch (const EHostError&) {
      for (size_t I : Again) {
        try {
          PutRect(ARange, CellOf(Entries[I]), {Entries[I]});
          AfterPut();
        } catch (const EHostError&) {
          Ends[I] = eRefusedAgain;
        }
      }
    }
  }
  for (size_t I : Again)
    if (Ends[I] == eSecondRead) RestoreFormat(ARange, Entries[I]);
  // What was put again is read back as well.
  std::unique_ptr<TReadBack> Second;
  if (!Again.empty())
    Second = std::make_unique<TReadBack>(ARange, Again.size() == 1 ? CellOf(Entries[Again[0]]) : ARect.Rect);
  for (size_t I = 0; I < Entries.size(); ++I) {
    const TEntry& E = Entries[I];
    switch (Ends[I]) {
      case eFirstRead: Settled(E, ARead.Of(E), AChanges, ATally); break;
      // The first put landed: the cell holds what the host made of it.
      case eRefusedAgain: Settled(E, ARead.Read() ? ARead.Of(E) : &Unknown(), AChanges, ATally); break;
      case eSecondRead: Settled(E, Second->Of(E), AChanges, ATally); break;
    }
  }
}

// Settles every rectangle put, each read back on its own, also when one of
// them fails (memory runs out): the first failure is raised at the end.
void SettleEach(const TAutoObject& ARange, std::vector<TWrittenRect>& AWritten, const std::vector<TChangeItem>& AChanges,
                TWriteTally& ATally, std::exception_ptr& AFailure) {
  for (TWrittenRect& W : AWritten) try {
      SettleRect(ARange, TReadBack(ARange, W.Rect), W, AChanges, ATally);
    } catch (...) {
      if (!AFailure) AFailure = std::current_exception();
    }
}

}  // namespace

void TWriteTally::Refused(int64_t ACells, const std::string& AMessage) {
  if (NotWritten == 0) FirstRefusal = AMessage;
  NotWritten += ACells;
}

bool NeedsPrefixUpFront(std::wstring_view AText) { return !KeptAsTyped(AText); }

bool HoldsNewText(const VARIANT& AValue, const TChangeItem& AChange) {
  if (AChange.Text.empty()) return AValue.vt == VT_EMPTY || (AValue.vt == VT_BSTR && SysStringLen(AValue.bstrVal) == 0);
  if (AValue.vt == VT_BSTR)
    return AValue.bstrVal && std::wstring_view(AValue.bstrVal, SysStringLen(AValue.bstrVal)) == AChange.Text;
  if (AChange.HeldText || AValue.vt == VT_ERROR) return false;
  try {
    return ValueToText(AValue) == WideToUtf8(AChange.Text);
  } catch (const Exception&) {
    return false;
  }
}

void WriteChanges(const TAutoObject& ARange, const std::vector<TChangeItem>& AChanges, TWriteTally& ATally) {
  if (AChanges.empty()) return;
  std::vector<TWrittenRect> Written;
  std::exception_ptr Failure;
  std::optional<TFormatsBefore> Formats;  // the entries point into it until they are settled
  try {
    Formats.emplace(ARange, AChanges);
    const std::vector<TWriteRect> Rects = CoverCells(AChanges);
    Written.reserve(Rects.size());  // no allocation between a put and its rectangle's keeping
    size_t Put = 0;
    // Within a refused rectangle, Esc and the status bar are served between
    // the puts of its parts.
    const auto GoOn = [&] {
      return !ATally.Continue || ATally.Continue(double(Put) / double(Rects.size()));
    };
    for (const TWriteRect& W : Rects) {
      std::vector<TEntry> Entries = RectEntries(W, AChanges, *Formats);
      try {
        PutRect(ARange, W.Rect, Entries);
      } catch (const EHostError&) {
        const bool Went = W.Rect.CellCount() == 1 ? (WriteCell(ARange, Entries.front(), AChanges, ATally), true)
                                                  : PutInHalves(ARange, W.Rect, Entries, AChanges, ATally, Written, GoOn);
        Entries.clear();
        if (!Went) break;
      }
      if (!Entries.empty()) {
        for (TEntry& E : Entries) MarkChanged(E, AChanges, ATally);
        Written.push_back({W.Rect, std::move(Entries)});
        AfterPut();
      }
      // A stop still settles the rectangles already put: a cell the host
      // converted must not be left holding what it made of the text.
      if (ATally.Continue && !ATally.Continue(double(++Put) / double(Rects.size()))) break;
    }
  } catch (...) {
    // Memory ran out: what was put is settled before the failure goes on,
    // each rectangle with reads of its own.
    Failure = std::current_exception();
    SettleEach(ARange, Written, AChanges, ATally, Failure);
    std::rethrow_exception(Failure);
  }
  if (Written.empty()) return;
  // One read of the block that holds every rectangle, unless it is mostly
  // cells nobody wrote: a call costs about as much as reading a couple of
  // hundred cells.
  const TCellRect Block = BoundingBlock(Written);
  if (Written.size() > 1 && Block.CellCount() <= CellsPerReadCall * int64_t(Written.size()) &&
      Block.CellCount() <= MaxCellsPerCall) {
    std::unique_ptr<TReadBack> Read;
    try {
      Read = std::make_unique<TReadBack>(ARange, Block);
    } catch (...) {
      Failure = std::current_exception();
    }
    if (Read) {
      for (TWrittenRect& W : Written) try {
          SettleRect(ARange, *Read, W, AChanges, ATally);
        } catch (...) {
          if (!Failure) Failure = std::current_exception();
        }
      if (Failure) std::rethrow_exception(Failure);
      return;
    }
  }
  SettleEach(ARange, Written, AChanges, ATally, Failure);
  if (Failure) std::rethrow_exception(Failure);
}

void SetAfterPutProbe(void (*AProbe)()) noexcept { GAfterPut = AProbe; }

}  // namespace mvn
