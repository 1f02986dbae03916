#include "engine/uCsv.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "base/uExcept.h"
#include "base/uText.h"
#include "base/uUnicode.h"
#include "i18n/uTranslator.h"
#include "store/uWinFile.h"

namespace mvn {

namespace {

// The user's decimal separator, read afresh on every load so that a change in
// the regional settings applies without restarting Excel.
std::string UserDecimalSeparator() {
  wchar_t Buffer[8] = {};
  const int Len = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, Buffer, 8);
  if (Len <= 1) return ".";
  return WideToUtf8(std::wstring_view(Buffer, static_cast<size_t>(Len - 1)));
}

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// Skips a run of digits from AAt; returns how many there were.
size_t SkipDigits(std::string_view AText, size_t& AAt) {
  const size_t Start = AAt;
  while (AAt < AText.size() && IsDigit(AText[AAt])) ++AAt;
  return AAt - Start;
}

// The whole of AText is a decimal floating-point number written with
// ADecimal: optional sign, digits with at most one decimal separator (at least
// one digit in all), optional exponent with its own sign and digits. Group
// separators, blanks, hexadecimal and words such as "inf" are not numbers.
bool IsFloatText(std::string_view AText, std::string_view ADecimal) {
  size_t I = 0;
  const size_t N = AText.size();
  if (I < N && (AText[I] == '+' || AText[I] == '-')) ++I;
  size_t Digits = SkipDigits(AText, I);
  if (!ADecimal.empty() && AText.substr(I, ADecimal.size()) == ADecimal) {
    I += ADecimal.size();
    Digits += SkipDigits(AText, I);
  }
  if (Digits == 0) return false;
  if (I < N && (AText[I] == 'e' || AText[I] == 'E')) {
    ++I;
    if (I < N && (AText[I] == '+' || AText[I] == '-')) ++I;
    if (SkipDigits(AText, I) == 0) return false;
  }
  return I == N;
}

// A header field: not blank and not a number in the user's notation.
bool IsHeaderField(std::string_view AField, std::string_view ADecimal) {
  const std::string_view Trimmed = TrimView(AField);
  return !Trimmed.empty() && !IsFloatText(Trimmed, ADecimal);
}

constexpr int32_t kBlockRows = 64;

// Where a field ended: where the next one starts, and whether the row ended
// with it (at a line break or at the end of the text).
struct TFieldEnd {
  size_t Next;
  bool RowEnds;
};

// Scans the field that starts at AAt and appends its content to AOut when
// given. Inside quotes everything up to the closing quote is content, line
// breaks and separators included, and two quotes are one; a quote opens
// quoting only while the field is still empty.
TFieldEnd ScanField(std::string_view AText, size_t AAt, std::string* AOut) {
  const char* const Text = AText.data();
  const size_t N = AText.size();
  size_t I = AAt;
  bool InQuotes = false;
  bool Empty = true;
  while (I < N) {
    const char C = Text[I];
    if (InQuotes) {
      if (C == '"') {
        if (I + 1 < N && Text[I + 1] == '"') {
          if (AOut) AOut->push_back('"');
          Empty = false;
          I += 2;
        } else {
          InQuotes = false;  // the field goes on until the next separator
          ++I;
        }
      } else {
        const void* Quote = std::memchr(Text + I, '"', N - I);
        const size_t End = Quote ? static_cast<size_t>(static_cast<const char*>(Quote) - Text) : N;
        if (AOut) AOut->append(Text + I, End - I);
        Empty = false;
        I = End;
      }
    } else if (C == '\r' || C == '\n') {
      return {I + ((C == '\r' && I + 1 < N && Text[I + 1] == '\n') ? 2 : 1), true};
    } else if (C == ',') {
      return {I + 1, false};
    } else if (C == '"' && Empty) {
      InQuotes = true;
      ++I;
    } else {
      // The field is not empty from here on, so a quote is now an ordinary
      // character: take the whole run up to the next separator or line end.
      size_t End = I + 1;
      while (End < N && Text[End] != ',' && Text[End] != '\r' && Text[End] != '\n') ++End;
      if (AOut) AOut->append(Text + I, End - I);
      Empty = false;
      I = End;
    }
  }
  return {N, true};
}

void AppendStep(std::vector<uint8_t>& ASteps, size_t AStep) {
  while (AStep >= 0x80) {
    ASteps.push_back(static_cast<uint8_t>(AStep | 0x80));
    AStep >>= 7;
  }
  ASteps.push_back(static_cast<uint8_t>(AStep));
}

}  // namespace

void TCsvData::LoadFromFile(const std::string& APath) {
  if (!FileExistsU(APath)) throw Exception(TLang("csv.file_missing") + APath);
  std::string Bytes;
  if (!ReadFileBytesU(APath, Bytes)) throw Exception(TLang("csv.read_fail") + APath);
  // Decoded in a statement of its own: the bytes must be gone before the
  // rows are indexed.
  std::string Text = TextFromFileBytes(std::move(Bytes));
  Adopt(std::move(Text));
}

void TCsvData::LoadFromText(std::string_view AText) { Adopt(std::string(AText)); }

void TCsvData::Adopt(std::string AText) {
  // Built aside and swapped in at the end, so that even running out of memory
  // leaves the previous table whole.
  const std::string_view Text = AText;
  const size_t N = Text.size();
  // Every row but the first starts after a line break, and a step takes one
  // byte for a row shorter than 128 bytes: reserving this much once avoids
  // the doubling copies of a growing buffer for the files of many rows.
  const size_t LineBreaks = static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n')) +
                            static_cast<size_t>(std::count(Text.begin(), Text.end(), '\r'));
  std::vector<size_t> BlockStart, BlockSteps;
  std::vector<uint8_t> Steps;
  BlockStart.reserve(LineBreaks / kBlockRows + 1);
  BlockSteps.reserve(LineBreaks / kBlockRows + 1);
  Steps.reserve(std::min(N, LineBreaks + LineBreaks / 4 + 16));

  size_t Rows = 0, ColCount = 0, Previous = 0;
  // Every row start before the end of the text is a row, so a last line
  // without a line break counts even when it is only quotes.
  for (size_t At = 0; At < N;) {
    if (Rows % kBlockRows == 0) {
      BlockStart.push_back(At);
      BlockSteps.push_back(Steps.size());
    } else {
      AppendStep(Steps, At - Previous);
    }
    Previous = At;
    size_t Fields = 0;
    TFieldEnd End{};
    do {
      End = ScanField(Text, At, nullptr);
      At = End.Next;
      ++Fields;
    } while (!End.RowEnds);
    ColCount = std::max(ColCount, Fields);
    ++Rows;
  }
  if (Rows > static_cast<size_t>(INT32_MAX) || ColCount > static_cast<size_t>(INT32_MAX))
    throw Exception(TLang("csv.read_fail"));
  if (Steps.capacity() > Steps.size() + Steps.size() / 4) Steps.shrink_to_fit();

  FText = std::move(AText);
  FBlockStart = std::move(BlockStart);
  FBlockSteps = std::move(BlockSteps);
  FSteps = std::move(Steps);
  FRowCount = static_cast<int32_t>(Rows);
  FColCount = static_cast<int32_t>(ColCount);
  FHasHeader = false;
  if (FRowCount > 0) {
    const std::string Decimal = UserDecimalSeparator();
    std::string Field;
    TFieldEnd End{0, false};
    while (!End.RowEnds && !FHasHeader) {
      Field.clear();
      End = ScanField(FText, End.Next, &Field);
      FHasHeader = IsHeaderField(Field, Decimal);
    }
  }
}

bool TCsvData::IsHeaderRow(const std::vector<std::string>& AFields) {
  const std::string Decimal = UserDecimalSeparator();
  for (const std::string& Field : AFields)
    if (IsHeaderField(Field, Decimal)) return true;
  return false;
}

size_t TCsvData::RowStart(int32_t ARow) const {
  const size_t Block = static_cast<size_t>(ARow) / kBlockRows;
  size_t At = FBlockStart[Block];
  size_t Step = FBlockSteps[Block];
  for (int32_t K = ARow % kBlockRows; K > 0; --K) {
    size_t Distance = 0;
    for (int Shift = 0;; Shift += 7) {
      const uint8_t Byte = FSteps[Step++];
      Distance |= static_cast<size_t>(Byte & 0x7F) << Shift;
      if (!(Byte & 0x80)) break;
    }
    At += Distance;
  }
  return At;
}

std::string TCsvData::Cell(int32_t ARow, int32_t ACol) const {
  std::string Field;
  if (ARow < 0 || ARow >= FRowCount || ACol < 0) return Field;
  size_t At = RowStart(ARow);
  for (int32_t Col = 0;; ++Col) {
    const TFieldEnd End = ScanField(FText, At, Col == ACol ? &Field : nullptr);
    if (Col == ACol || End.RowEnds) return Field;
    At = End.Next;
  }
}

std::vector<std::string> TCsvData::RowFields(int32_t ARow) const {
  std::vector<std::string> Fields;
  if (ARow < 0 || ARow >= FRowCount) return Fields;
  for (TFieldEnd End{RowStart(ARow), false}; !End.RowEnds;) {
    Fields.emplace_back();
    End = ScanField(FText, End.Next, &Fields.back());
  }
  return Fields;
}

int32_t TCsvData::FieldCount(int32_t ARow) const {
  if (ARow < 0 || ARow >= FRowCount) return 0;
  size_t At = RowStart(ARow);
  int32_t Fields = 0;
  for (TFieldEnd End{At, false}; !End.RowEnds; ++Fields) End = ScanField(FText, End.Next, nullptr);
  return Fields;
}

namespace {

std::string DisplayName(std::string AHeaderField, int32_t ACol) {
  if (!TrimView(AHeaderField).empty()) return AHeaderField;
  return FormatInt(TLang("csv.col_header"), static_cast<int64_t>(ACol) + 1);
}

}  // namespace

std::string TCsvData::ColumnDisplayName(int32_t ACol) const {
  return DisplayName(FHasHeader && FRowCount > 0 ? Cell(0, ACol) : std::string(), ACol);
}

std::vector<std::string> TCsvData::ColumnDisplayNames() const {
  std::vector<std::string> Header;
  if (FHasHeader && FRowCount > 0) Header = RowFields(0);
  std::vector<std::string> Names;
  Names.reserve(static_cast<size_t>(FColCount));
  for (int32_t Col = 0; Col < FColCount; ++Col)
    Names.push_back(DisplayName(static_cast<size_t>(Col) < Header.size() ? std::move(Header[Col]) : std::string(), Col));
  return Names;
}

bool TCsvData::IsValidUTF8(std::string_view ABytes) { return IsValidUtf8(ABytes); }

std::string TCsvData::DecodeBytesToUTF8(std::string_view ABytes) { return TextFromFileBytes(std::string(ABytes)); }

}  // namespace mvn
