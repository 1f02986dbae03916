// The application's typing of a string entered into a cell, as the stand-in
// models it for the en-US settings (month before day, "." as the decimal
// separator, "," as the thousands separator).
#include "fakeexcel/FakeExcel.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace mvn::fake {

namespace {

// Only ASCII capitals fold, by adding the 32 between 'A' and 'a'; other letters compare as they
// are.
wchar_t Lower(wchar_t C) { return C >= L'A' && C <= L'Z' ? wchar_t(C + 32) : C; }

bool EqualsNoCase(std::wstring_view A, std::wstring_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (Lower(A[I]) != Lower(B[I])) return false;
  return true;
}

bool IsDigit(wchar_t C) { return C >= L'0' && C <= L'9'; }

// Only the space character is trimmed; tabs and other blanks stay.
std::wstring_view TrimBlanks(std::wstring_view S) {
  while (!S.empty() && S.front() == L' ') S.remove_prefix(1);
  while (!S.empty() && S.back() == L' ') S.remove_suffix(1);
  return S;
}

// An unsigned number: digits (grouped by threes with "," or not), an
// optional fraction, an optional exponent, an optional "%".
std::optional<double> ParseUnsigned(std::wstring_view S) {
  S = TrimBlanks(S);
  bool Percent = false;
  // Blanks between the number and "%" are trimmed again, so "12.5 %" reads as 0.125.
  if (!S.empty() && S.back() == L'%') {
    Percent = true;
    S = TrimBlanks(S.substr(0, S.size() - 1));
  }
  // Plain holds the ASCII digits without group separators, so strtod gets "1234.5" from "1,234.5".
  std::string Plain;
  size_t I = 0, Digits = 0;
  // Integer part; with separators every group after the first has three
  // digits.
  size_t Group = 0;
  bool Grouped = false;
  // The first group may have one to three digits and each later group exactly three. "1234,567"
  // stops at the comma since the group has 4 digits and is then refused as leftover text;
  // "12,345,6" ends with a group of 1 and fails the check below.
  for (; I < S.size(); ++I) {
    if (IsDigit(S[I])) {
      Plain += char(S[I]);
      ++Digits;
      ++Group;
    } else if (S[I] == L',' && Group > 0 && (Grouped ? Group == 3 : Group <= 3)) {
      Grouped = true;
      Group = 0;
    } else {
      break;
    }
  }
  if (Grouped && Group != 3) return std::nullopt;
  if (I < S.size() && S[I] == L'.') {
    Plain += '.';
    for (++I; I < S.size() && IsDigit(S[I]); ++I, ++Digits) Plain += char(S[I]);
  }
  // Integer and fraction digits count together, so ".5" and "5." pass but "." or "%" alone fail.
  if (Digits == 0) return std::nullopt;
  // An exponent needs at least one digit after its optional sign.
  if (I < S.size() && (S[I] == L'e' || S[I] == L'E')) {
    Plain += 'e';
    ++I;
    if (I < S.size() && (S[I] == L'+' || S[I] == L'-')) Plain += char(S[I++]);
    size_t ExpDigits = 0;
    for (; I < S.size() && IsDigit(S[I]); ++I, ++ExpDigits) Plain += char(S[I]);
    if (ExpDigits == 0) return std::nullopt;
  }
  if (I != S.size()) return std::nullopt;
  const double Value = std::strtod(Plain.c_str(), nullptr);
  // Too large an exponent, as in "1e999", gives infinity from strtod and is refused.
  if (!std::isfinite(Value)) return std::nullopt;
  return Percent ? Value / 100 : Value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D) {
  // Years are counted from March so that the leap day ends the year; January and February belong
  // to the previous year. The month offset runs from (153 * 0 + 2) / 5 = 0 for March to (153 * 10
  // + 2) / 5 = 306 for January.
  Y -= M <= 2;
  // An era is 400 years of 146097 days; subtracting 399 makes the division round down for negative
  // years.
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t Yoe = Y - Era * 400;
  const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + Doe - 719468;
}

int DaysInMonth(int Y, int M) {
  static const int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (M == 2 && ((Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0)) return 29;
  // M must be 1 to 12; DaySerial checks it before calling.
  return Days[M - 1];
}

int CurrentYear() {
  SYSTEMTIME Now;
  // Local time, so a month-day entry takes the year of the machine's clock.
  GetLocalTime(&Now);
  return Now.wYear;
}

// The day number of a date (1900 date system; dates from March 1900 on).
std::optional<double> DaySerial(int Y, int M, int D) {
  // The day must exist in that month, so day 31 of a 30-day month fails; FullYear's -1 for
  // three-digit years fails here too.
  if (Y < 1900 || Y > 9999 || M < 1 || M > 12 || D < 1 || D > DaysInMonth(Y, M)) return std::nullopt;
  // Counting from 30 December 1899 puts 1 March 1900 at 61, matching the application's serials
  // from there on.
  const int64_t Serial = DaysFromCivil(Y, M, D) - DaysFromCivil(1899, 12, 30);
  if (Serial < 61) return std::nullopt;  // before March 1900: not modelled
  return double(Serial);
}

// Splits S at ASep into digit runs of 1..4 digits; empty on anything else.
std::vector<std::wstring_view> DigitParts(std::wstring_view S, wchar_t ASep) {
  std::vector<std::wstring_view> Parts;
  size_t Start = 0;
  // Running to I == size closes the last part like the others.
  for (size_t I = 0; I <= S.size(); ++I) {
    if (I < S.size() && IsDigit(S[I])) continue;
    if (I < S.size() && S[I] != ASep) return {};
    const std::wstring_view Part = S.substr(Start, I - Start);
    // Leading, trailing or doubled separators give an empty part, which fails.
    if (Part.empty() || Part.size() > 4) return {};
    Parts.push_back(Part);
    Start = I + 1;
  }
  return Parts;
}

int ToInt(std::wstring_view S) {
  int V = 0;
  // Expects digits only; callers pass checked parts.
  for (wchar_t C : S) V = V * 10 + (C - L'0');
  return V;
}

int FullYear(std::wstring_view S) {
  const int Y = ToInt(S);
  if (S.size() == 4) return Y;
  // "29" gives 2029, "30" gives 1930 and "5" gives 2005; three digits give -1, which DaySerial
  // refuses.
  if (S.size() <= 2) return Y < 30 ? 2000 + Y : 1900 + Y;
  return -1;
}

int MonthByName(std::wstring_view S) {
  static const wchar_t* const Names[] = {L"january", L"february", L"march",     L"april",   L"may",      L"june",
                                         L"july",    L"august",   L"september", L"october", L"november", L"december"};
  // Only three letters or the full name match, without regard to case: "Sep" and "september"
  // match, "sept" does not. 0 means no month.
  if (S.size() < 3) return 0;
  for (int M = 0; M < 12; ++M) {
    const std::wstring_view Name = Names[M];
    if (S.size() > Name.size()) continue;
    if (EqualsNoCase(S, Name.substr(0, S.size())) && (S.size() == 3 || S.size() == Name.size())) return M + 1;
  }
  return 0;
}

std::optional<double> ParseDate(std::wstring_view S) {
  // "-" is tried before "/", so mixed separators as in "1-2/3" fail both numeric forms.
  for (wchar_t Sep : {L'-', L'/'}) {
    const auto Parts = DigitParts(S, Sep);
    if (Parts.size() == 3) {
      // A four-digit first part reads year-month-day; two short first parts read month-day-year.
      if (Parts[0].size() == 4) return DaySerial(ToInt(Parts[0]), ToInt(Parts[1]), ToInt(Parts[2]));  // y-m-d
      if (Parts[0].size() <= 2 && Parts[1].size() <= 2)
        return DaySerial(FullYear(Parts[2]), ToInt(Parts[0]), ToInt(Parts[1]));  // m-d-y
    }
    // Two parts return at once, even when DaySerial refuses them.
    if (Parts.size() == 2 && Parts[0].size() <= 2 && Parts[1].size() <= 2)
      return DaySerial(CurrentYear(), ToInt(Parts[0]), ToInt(Parts[1]));  // m-d
  }
  // d-mmm and d-mmm-yy.
  const size_t Dash = S.find(L'-');
  // The day needs one or two digits before the first dash.
  if (Dash == 0 || Dash == std::wstring_view::npos || Dash > 2) return std::nullopt;
  const std::wstring_view Day = S.substr(0, Dash);
  for (wchar_t C : Day)
    if (!IsDigit(C)) return std::nullopt;
  std::wstring_view Rest = S.substr(Dash + 1);
  int Year = CurrentYear();
  if (const size_t Dash2 = Rest.find(L'-'); Dash2 != std::wstring_view::npos) {
    const std::wstring_view YearText = Rest.substr(Dash2 + 1);
    // A second dash needs a two- or four-digit year after it; without one the current year is
    // used.
    if (YearText.empty() || (YearText.size() != 2 && YearText.size() != 4)) return std::nullopt;
    for (wchar_t C : YearText)
      if (!IsDigit(C)) return std::nullopt;
    Year = FullYear(YearText);
    Rest = Rest.substr(0, Dash2);
  }
  const int Month = MonthByName(Rest);
  if (!Month) return std::nullopt;
  return DaySerial(Year, Month, ToInt(Day));
}

std::optional<double> ParseTime(std::wstring_view S) {
  const auto Parts = DigitParts(S, L':');
  if (Parts.size() != 2 && Parts.size() != 3) return std::nullopt;
  // Hours take one or two digits, minutes and seconds exactly two, so "7:5" fails.
  if (Parts[0].size() > 2 || Parts[1].size() != 2 || (Parts.size() == 3 && Parts[2].size() != 2)) return std::nullopt;
  const int H = ToInt(Parts[0]), M = ToInt(Parts[1]), Sec = Parts.size() == 3 ? ToInt(Parts[2]) : 0;
  if (H > 23 || M > 59 || Sec > 59) return std::nullopt;
  // "7:05" gives (7 * 3600 + 5 * 60) / 86400 = 25500 / 86400, about 0.2951 of a day.
  return (H * 3600 + M * 60 + Sec) / 86400.0;
}

std::optional<int32_t> ErrorLiteral(std::wstring_view S) {
  static const struct {
    const wchar_t* Name;
    int32_t Code;
  } Errors[] = {{L"#NULL!", xlErrNull}, {L"#DIV/0!", xlErrDiv0}, {L"#VALUE!", xlErrValue}, {L"#REF!", xlErrRef},
                {L"#NAME?", xlErrName}, {L"#NUM!", xlErrNum},    {L"#N/A", xlErrNA}};
  for (const auto& E : Errors)
    if (EqualsNoCase(S, E.Name)) return E.Code;
  return std::nullopt;
}

// The format a General cell takes from a number entry: a percent, an
// exponent or thousands separators show; a plain number keeps General.
std::wstring NumberFormatOf(std::wstring_view S) {
  S = TrimBlanks(S);
  // Any "." in the entry counts as decimals.
  const bool Decimals = S.find(L'.') != std::wstring_view::npos;
  // The percent form wins: "1,000%" gives "0%" and "12.5%" gives "0.00%"; the exponent is checked
  // before commas.
  if (!S.empty() && S.back() == L'%') return Decimals ? L"0.00%" : L"0%";
  if (S.find_first_of(L"eE") != std::wstring_view::npos) return L"0.00E+00";
  if (S.find(L',') != std::wstring_view::npos) return Decimals ? L"#,##0.00" : L"#,##0";
  return {};
}

// The format a General cell takes from a date entry: with a month's name
// as typed (d-mmm, d-mmm-yy), a month and day alone as d-mmm, a whole date
// as m/d/yyyy.
std::wstring DateFormatOf(std::wstring_view S) {
  bool Letters = false;
  size_t Seps = 0;
  for (wchar_t C : S) {
    if ((C >= L'a' && C <= L'z') || (C >= L'A' && C <= L'Z')) Letters = true;
    if (C == L'-' || C == L'/') ++Seps;
  }
  // Both separators count together; without letters, three parts give m/d/yyyy and two give d-mmm.
  if (Letters) return Seps >= 2 ? L"d-mmm-yy" : L"d-mmm";
  return Seps >= 2 ? L"m/d/yyyy" : L"d-mmm";
}

TTyped Formula(std::wstring_view AText) {
  TTyped T;
  // AText must not be empty. A leading sign stays after the added "=", so "-a1" becomes "=-a1".
  T.Formula = AText.front() == L'=' ? std::wstring(AText) : L"=" + std::wstring(AText);
  T.Value = TValue::OfNumber(0);  // the stand-in evaluates nothing
  return T;
}

}  // namespace

TTyped TypeEntry(std::wstring_view AText, bool ATextFormat, TTextApostrophe AApostrophe) {
  TTyped T;
  // An empty entry returns the default TTyped.
  if (AText.empty()) return T;
  // In a text-formatted cell the apostrophe is stripped only when AApostrophe is AsPrefix;
  // otherwise it stays part of the text.
  if (AText.front() == L'\'' && (!ATextFormat || AApostrophe == TTextApostrophe::AsPrefix)) {
    T.Value = TValue::OfText(AText.substr(1));
    T.Prefixed = true;
    return T;
  }
  if (ATextFormat) {
    T.Value = TValue::OfText(AText);
    return T;
  }
  // "=" alone is not a formula and ends as text.
  if (AText.front() == L'=' && AText.size() > 1) return Formula(AText);
  if (AText.front() == L'+' || AText.front() == L'-') {
    const std::wstring_view Rest = AText.substr(1);
    if (const auto N = ParseUnsigned(Rest)) {
      // The format comes from the unsigned part, so "-1,000" gives -1000 with "#,##0".
      T.Value = TValue::OfNumber(AText.front() == L'-' ? -*N : *N);
      T.Format = NumberFormatOf(Rest);
      return T;
    }
    // Other text after a sign becomes a formula; a sign followed only by blanks falls through and
    // ends as text.
    if (!TrimBlanks(Rest).empty()) return Formula(AText);
  }
  // Numbers are tried before dates, so "2024" is a number, and dates before times.
  const std::wstring_view Core = TrimBlanks(AText);
  if (const auto N = ParseUnsigned(Core)) {
    T.Value = TValue::OfNumber(*N);
    T.Format = NumberFormatOf(Core);
  } else if (EqualsNoCase(Core, L"TRUE") || EqualsNoCase(Core, L"FALSE")) {
    T.Value = TValue::OfBool(Lower(Core.front()) == L't');
  } else if (const auto E = ErrorLiteral(Core)) {
    T.Value = TValue::OfError(*E);
  } else if (const auto D = ParseDate(Core)) {
    T.Value = TValue::OfNumber(*D);
    T.Format = DateFormatOf(Core);
  } else if (const auto Time = ParseTime(Core)) {
    T.Value = TValue::OfNumber(*Time);
    T.Format = std::count(Core.begin(), Core.end(), L':') == 2 ? L"h:mm:ss" : L"h:mm";
  } else {
    // Text keeps the entry as typed, blanks included.
    T.Value = TValue::OfText(AText);
  }
  return T;
}

}  // namespace mvn::fake
