// How the host types a text put into a General cell, predicted before the
// put. Every call passes LCID 1033, so the host reads what it is given by
// US English rules: month before day, "." before decimals, "," between
// thousands, "$" for currency. The writer uses the prediction to put a text
// the host would convert after the text prefix from the start, and to tell,
// when a put cannot be read back, which cells the host may have converted.
// It errs towards "converted": a text put after the prefix only costs an
// apostrophe in the formula bar, a conversion costs the cell its text.
#pragma once
#include <string_view>

namespace mvn {

enum class TEntryType {
  Text,       // kept as the text it is
  Number,     // a plain number (digits, a sign, a decimal point), its format untouched
  Converted,  // anything else the host makes of it: a formula, a logical or
              // error value, a date, a time, a percent, a fraction, a
              // number with separators, an exponent or a currency sign, or
              // a leading apostrophe taken as the prefix
};

struct TEntryReading {
  TEntryType Type = TEntryType::Text;
  double Number = 0;  // for Number
};

TEntryReading ReadEntry(std::wstring_view AText);

// The host keeps the text exactly as it stands.
inline bool KeptAsTyped(std::wstring_view AText) { return ReadEntry(AText).Type == TEntryType::Text; }

// A plain number whose value the host shows in the General format as
// exactly this text: 43, -5, 1.5 (not 007, 1.50, +1 or .5).
bool ShowsAsTyped(std::wstring_view AText, double& ANumber);

}  // namespace mvn
