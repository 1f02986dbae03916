#include "engine/uCellWrite.h"

#include <algorithm>
#include <memory>
#include <new>

#include "base/uUnicode.h"
#include "engine/uUtils.h"
#include "i18n/uTranslator.h"

namespace mvn {

namespace {

// What one read call is worth in cells read: the host's cost of a call over
// its cost per cell of a block.
constexpr int64_t CellsPerReadCall = 192;

// How one cell is put: its change, and whether after the text prefix.
struct TEntry {
  const TChangeItem* Change;
  bool Prefixed;
};

std::wstring EntryText(const TEntry& AEntry) {
  return AEntry.Prefixed ? L"'" + AEntry.Change->Text : AEntry.Change->Text;
}

// The entries of one rectangle, row by row.
std::vector<TEntry> RectEntries(const TWriteRect& ARect, const std::vector<TChangeItem>& AChanges) {
  std::vector<TEntry> Entries;
  Entries.reserve(size_t(ARect.Rect.CellCount()));
  for (size_t R = 0; R < size_t(ARect.Rect.Rows); ++R)
    for (size_t C = 0; C < size_t(ARect.Rect.Cols); ++C) {
      const TChangeItem& Change = AChanges[ARect.RowStarts[R] + C];
      Entries.push_back({&Change, NeedsPrefixUpFront(Change.Text)});
    }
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
    for (size_t C = 0; C < Cols; ++C) {
      const std::wstring Text = EntryText(AEntries[R * Cols + C]);
      BSTR S = SysAllocStringLen(Text.data(), UINT(Text.size()));
      if (!S) throw std::bad_alloc();
      VARIANT& Cell = Data[R + C * Rows];  // the first dimension runs fastest
      Cell.vt = VT_BSTR;
      Cell.bstrVal = S;
    }
  return Block;
}

// One host call for the whole rectangle; raises EHostError when refused.
void PutRect(const TAutoObject& ARange, const TCellRect& ARect, const std::vector<TEntry>& AEntries) {
  const int32_t Row = int32_t(ARect.Row), Col = int32_t(ARect.Col);
  if (ARect.CellCount() == 1)
    host::WriteCellText(ARange, Row, Col, EntryText(AEntries[0]));
  else
    host::WriteBlock(ARange, Row, Col, int32_t(ARect.Rows), int32_t(ARect.Cols), EntryBlock(ARect, AEntries));
}

TCellRect CellOf(const TEntry& AEntry) { return TCellRect{AEntry.Change->Row, AEntry.Change->Col, 1, 1}; }

// What a cell read back after a put asks for. True when the entry must be
// put again, with its new form set; AStuck when no form of it can hold the
// text (a cell that keeps the prefix as text without being formatted as
// text).
bool ReviseEntry(const TAutoObject& ARange, const VARIANT& ARead, TEntry& AEntry, bool& AStuck) {
  AStuck = false;
  if (HoldsNewText(ARead, *AEntry.Change)) return false;
  if (!AEntry.Prefixed) {
    AEntry.Prefixed = true;  // the host converted the text: keep it as text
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

// One cell on its own: put, read back, and put again in the other form when
// the host did not keep the text.
void WriteCell(const TAutoObject& ARange, TEntry AEntry, const std::vector<TChangeItem>& AChanges,
               TWriteTally& ATally) {
  const TCellRect Cell = CellOf(AEntry);
  try {
    PutRect(ARange, Cell, {AEntry});
    bool Stuck = false;
    bool Again = false;
    try {
      const TVariant Read = host::ReadBlock(ARange, int32_t(Cell.Row), int32_t(Cell.Col), 1, 1);
      Again = ReviseEntry(ARange, Read.Value(), AEntry, Stuck);
    } catch (const EHostError&) {
      // Unread: a text that was put as it is may have been converted.
      Again = !AEntry.Prefixed && AEntry.Change->HeldText;
      AEntry.Prefixed = true;
    }
    if (Again) PutRect(ARange, Cell, {AEntry});
    if (Stuck) {
      ATally.Refused(1, TLang("re.text_not_kept"));
      return;
    }
  } catch (const EHostError& E) {
    ATally.Refused(1, E.Message());
    return;
  }
  ++ATally.Written;
  if (ATally.OnWritten) ATally.OnWritten(size_t(AEntry.Change - AChanges.data()));
}

void WriteCellByCell(const TAutoObject& ARange, const std::vector<TEntry>& AEntries,
                     const std::vector<TChangeItem>& AChanges, TWriteTally& ATally) {
  for (const TEntry& E : AEntries) WriteCell(ARange, E, AChanges, ATally);
}

// A rectangle whose put the host took, waiting to be read back.
struct TWrittenRect {
  TCellRect Rect;
  std::vector<TEntry> Entries;  // row by row
};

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

 private:
  TCellRect FBlock;
  bool FRead = true;
  TVariant FValues;
  std::unique_ptr<TValueBlock> FArray;
};

// Sets the entries of a written rectangle that must be put again to their
// new form; answers their indexes. Cells that can hold no form of their
// text are listed in AStuck.
std::vector<size_t> ReviseRect(const TAutoObject& ARange, const TReadBack& ARead, TWrittenRect& ARect,
                               std::vector<size_t>& AStuck) {
  std::vector<size_t> Again;
  std::vector<TEntry>& Entries = ARect.Entries;
  if (!ARead.Read()) {
    // Unread: every text that was put as it is and must stay text is put
    // again as text; a converted number cell cannot be told and stays.
    for (size_t I = 0; I < Entries.size(); ++I)
      if (!Entries[I].Prefixed && Entries[I].Change->HeldText) {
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
// converted: one cell alone, several with one put of the whole rectangle.
void SettleRect(const TAutoObject& ARange, const TReadBack& ARead, TWrittenRect& ARect,
                const std::vector<TChangeItem>& AChanges, TWriteTally& ATally) {
  std::vector<size_t> Stuck;
  const std::vector<size_t> Again = ReviseRect(ARange, ARead, ARect, Stuck);
  const std::vector<TEntry>& Entries = ARect.Entries;
  int64_t Refused = 0;
  std::vector<bool> Left(Entries.size(), false);  // refused or stuck
  if (Again.size() == 1) {
    try {
      PutRect(ARange, CellOf(Entries[Again[0]]), {Entries[Again[0]]});
    } catch (const EHostError& E) {
      ATally.Refused(1, E.Message());
      ++Refused;
      Left[Again[0]] = true;
    }
  } else if (!Again.empty()) {
    // The cells read back right are put again in the same form: the host
    // makes the same of the same text.
    try {
      PutRect(ARange, ARect.Rect, Entries);
    } catch (const EHostError&) {
      for (size_t I : Again) {
        try {
          PutRect(ARange, CellOf(Entries[I]), {Entries[I]});
        } catch (const EHostError& E) {
          ATally.Refused(1, E.Message());
          ++Refused;
          Left[I] = true;
        }
      }
    }
  }
  if (!Stuck.empty()) ATally.Refused(int64_t(Stuck.size()), TLang("re.text_not_kept"));
  ATally.Written += int64_t(Entries.size()) - Refused - int64_t(Stuck.size());
  if (!ATally.OnWritten) return;
  for (size_t I : Stuck) Left[I] = true;
  for (size_t I = 0; I < Entries.size(); ++I)
    if (!Left[I]) ATally.OnWritten(size_t(Entries[I].Change - AChanges.data()));
}

bool AllDigits(std::wstring_view AText) {
  if (AText.empty()) return false;
  for (wchar_t C : AText)
    if (C < L'0' || C > L'9') return false;
  return true;
}

}  // namespace

void TWriteTally::Refused(int64_t ACells, const std::string& AMessage) {
  if (NotWritten == 0) FirstRefusal = AMessage;
  NotWritten += ACells;
}

bool NeedsPrefixUpFront(std::wstring_view AText) {
  if (AText.empty()) return false;
  switch (AText.front()) {
    case L'=':
    case L'@':
    case L'\'': return true;
    // A sign before digits only is a number under every setting; before
    // anything else the host may take it as the start of a formula.
    case L'+':
    case L'-': return !AllDigits(AText.substr(1));
    default: return false;
  }
}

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
  std::vector<TWrittenRect> Written;
  const std::vector<TWriteRect> Rects = CoverCells(AChanges);
  size_t Put = 0;
  for (const TWriteRect& W : Rects) {
    std::vector<TEntry> Entries = RectEntries(W, AChanges);
    try {
      PutRect(ARange, W.Rect, Entries);
      Written.push_back({W.Rect, std::move(Entries)});
    } catch (const EHostError&) {
      WriteCellByCell(ARange, Entries, AChanges, ATally);
    }
    // A stop still settles the rectangles already put: a cell the host
    // converted must not be left holding what it made of the text.
    if (ATally.Continue && !ATally.Continue(double(++Put) / double(Rects.size()))) break;
  }
  if (Written.empty()) return;
  // One read of the block that holds every rectangle, unless it is mostly
  // cells nobody wrote: a call costs about as much as reading a couple of
  // hundred cells.
  const TCellRect Block = BoundingBlock(Written);
  if (Written.size() > 1 && Block.CellCount() <= CellsPerReadCall * int64_t(Written.size())) {
    const TReadBack Read(ARange, Block);
    for (TWrittenRect& W : Written) SettleRect(ARange, Read, W, AChanges, ATally);
    return;
  }
  for (TWrittenRect& W : Written) SettleRect(ARange, TReadBack(ARange, W.Rect), W, AChanges, ATally);
}

}  // namespace mvn
