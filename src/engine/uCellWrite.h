// Writing a run's new texts into the host so that every cell holds exactly
// its new text. The host types what is put into a cell as if a user had
// entered it: 00123 becomes the number 123, 3/4 a date (and the cell's
// format a date's), =A1 a formula. The writer puts a text prefix (an
// apostrophe, which the host keeps as the cell's prefix character and not
// as part of the text) in front of texts the host would convert, a number
// that shows as its text into a number cell as that number, writes each
// rectangle with one call, reads
// what it wrote back (one call for all of them when they lie close together,
// else one per rectangle) and rewrites the cells the host converted, as text.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/uCellRects.h"
#include "engine/uExcelHost.h"

namespace mvn {

// One pending write, 1-based within the area; the text as the host takes it.
struct TChangeItem {
  int32_t Row;
  int32_t Col;
  std::wstring Text;
  // The cell held a text: it must hold the new text as a text. A cell that
  // held a number, a logical value or a date may hold what the host makes of
  // the new text, as long as that reads back as exactly the new text.
  bool HeldText = true;
};

// What the writes of a run came to. Every change ends in one of the three
// counts.
struct TWriteTally {
  int64_t Written = 0;     // cells that hold their new text
  int64_t NotExact = 0;    // cells a put changed that do not hold exactly their new text
  int64_t NotWritten = 0;  // cells the host refused, left as they were
  std::string FirstRefusal;  // the host's message of the first refusal
  // Told the index of each change as soon as a put that covers its cell
  // succeeded, when set: from then on the cell is no longer what it was,
  // whatever happens next.
  std::function<void(size_t AChange)> OnChanged;
  // Told the index of each change whose cell a put changed but does not
  // hold exactly its new text, with what the cell was read back to hold
  // (VT_EMPTY when it could not be read), when set.
  std::function<void(size_t AChange, const VARIANT& AHolds)> OnNotExact;
  // Asked after each rectangle is put, with the share of the rectangles put
  // so far, when set: false stops the writes there.
  std::function<bool(double ADone)> Continue;

  void Refused(int64_t ACells, const std::string& AMessage);
};

// Whether a text is written after the text prefix from the start (outside
// a Text-formatted cell): the host would make something else of it (see
// engine/uEntryTyping.h), a leading apostrophe included.
bool NeedsPrefixUpFront(std::wstring_view AText);
// Whether a value read back from a cell is what the change asked for.
bool HoldsNewText(const VARIANT& AValue, const TChangeItem& AChange);

// Writes the changes (row by row, within a row by column) with one call per
// rectangle that covers them, then makes every written cell hold its new
// text. A rectangle the host refuses is put again in halves, down to
// single cells; a cell it still refuses is left as it was and counted. Never raises for a refused
// write; raises only when memory runs out, and then only once every cell
// already put has been settled (read back, put again as text where the
// host converted it, and told).
void WriteChanges(const TAutoObject& ARange, const std::vector<TChangeItem>& AChanges, TWriteTally& ATally);

// Called after every put the host took, when set: where a test makes memory
// run out (by raising std::bad_alloc) in the middle of the writes.
void SetAfterPutProbe(void (*AProbe)()) noexcept;

}  // namespace mvn
