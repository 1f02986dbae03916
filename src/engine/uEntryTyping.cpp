/*
 * Predicts from the text alone how a General cell will take it. ReadEntry settles prefix marks and
 * signs from the first character, then reads a plain decimal as a Number. Otherwise it runs the
 * recognizers below: formatted numbers, logical and error values, dates and times, and mixed
 * fractions. Any match makes the reading Converted. ShowsAsTyped further requires the number's
 * FloatToText rendering to equal the input.
 */
#include "engine/uEntryTyping.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/uUnicode.h"
#include "engine/uUtils.h"

namespace mvn {

namespace {

bool IsDigit(wchar_t C) { return C >= L'0' && C <= L'9'; }
wchar_t Lower(wchar_t C) { return C >= L'A' && C <= L'Z' ? wchar_t(C + 32) : C; }

bool EqualsNoCase(std::wstring_view A, std::wstring_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (Lower(A[I]) != Lower(B[I])) return false;
  return true;
}

// An empty view is not all digits, so every empty part or group fails the checks built on this.
bool AllDigits(std::wstring_view S) {
  if (S.empty()) return false;
  for (wchar_t C : S)
    if (!IsDigit(C)) return false;
  return true;
}

// Callers pass only parts that DigitParts has held to four digits, so the value stays below 10000.
int ToInt(std::wstring_view S) {
  int V = 0;
  for (wchar_t C : S) V = V * 10 + (C - L'0');
  return V;
}

std::wstring_view TrimSpaces(std::wstring_view S) {
  while (!S.empty() && S.front() == L' ') S.remove_prefix(1);
  while (!S.empty() && S.back() == L' ') S.remove_suffix(1);
  return S;
}

// Digits with at most one decimal point and at least one digit: 12, 1.5,
// .5, 5.
bool PlainDecimal(std::wstring_view S) {
  bool Point = false, Digit = false;
  for (wchar_t C : S) {
    if (IsDigit(C)) {
      Digit = true;
    } else if (C == L'.' && !Point) {
      Point = true;
    } else {
      return false;
    }
  }
  return Digit;
}

double DecimalValue(std::wstring_view S) {
  const std::string Narrow(S.begin(), S.end());  // ASCII digits and a point only
  return std::strtod(Narrow.c_str(), nullptr);
}

// A number the host reads but shows in a format of its own: groups of three
// after ",", an exponent, a percent sign, a currency sign, parentheses for
// a negative value.
bool FormattedNumber(std::wstring_view S) {
  // Each wrapper is peeled in a fixed order, with spaces allowed between: parentheses, a sign,
  // "$", a second sign, then a trailing "%". So "($ -1,234.5%)" comes down to "1,234.5".
  S = TrimSpaces(S);
  if (S.size() >= 2 && S.front() == L'(' && S.back() == L')') S = TrimSpaces(S.substr(1, S.size() - 2));
  if (!S.empty() && (S.front() == L'-' || S.front() == L'+')) S = TrimSpaces(S.substr(1));
  if (!S.empty() && S.front() == L'$') S = TrimSpaces(S.substr(1));
  if (!S.empty() && (S.front() == L'-' || S.front() == L'+')) S = TrimSpaces(S.substr(1));
  if (!S.empty() && S.back() == L'%') S = TrimSpaces(S.substr(0, S.size() - 1));
  // The exponent.
  for (size_t I = 0; I < S.size(); ++I)
    if (S[I] == L'e' || S[I] == L'E') {
      // Everything after the first e or E must be digits with an optional sign. "1.5e3" leaves
      // "1.5", while "e5" leaves an empty text that PlainDecimal rejects.
      std::wstring_view Exp = S.substr(I + 1);
      if (!Exp.empty() && (Exp.front() == L'+' || Exp.front() == L'-')) Exp.remove_prefix(1);
      if (!AllDigits(Exp)) return false;
      S = S.substr(0, I);
      break;
    }
  // Groups: the first of one to three digits, every later one of three.
  const size_t Point = S.find(L'.');
  const std::wstring_view Whole = S.substr(0, Point);
  if (Point != std::wstring_view::npos && !AllDigits(S.substr(Point + 1)) && Point + 1 != S.size()) return false;
  // Without a comma the stripped text must be a plain decimal, as in "$5" or "5%".
  if (Whole.find(L',') == std::wstring_view::npos) return PlainDecimal(S);
  size_t Start = 0;
  bool First = true;
  for (size_t I = 0; I <= Whole.size(); ++I) {
    if (I < Whole.size() && Whole[I] != L',') continue;
    const std::wstring_view Group = Whole.substr(Start, I - Start);
    if (!AllDigits(Group) || (First ? Group.size() > 3 : Group.size() != 3)) return false;
    First = false;
    Start = I + 1;
  }
  return true;
}

bool ErrorLiteral(std::wstring_view S) {
  static const wchar_t* const Errors[] = {L"#NULL!",  L"#DIV/0!", L"#VALUE!",   L"#REF!",        L"#NAME?",
                                          L"#NUM!",   L"#N/A",    L"#SPILL!",   L"#CALC!",       L"#FIELD!",
                                          L"#BUSY!",  L"#BLOCKED!", L"#CONNECT!", L"#UNKNOWN!", L"#GETTING_DATA"};
  for (const wchar_t* E : Errors)
    if (EqualsNoCase(S, E)) return true;
  return false;
}

int DaysInMonth(int AMonth) {
  // February has 29 days so that 2/29 counts as a date without knowing the year.
  static const int Days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};  // February of a leap year
  return Days[AMonth - 1];
}

// The month is range-checked first, so DaysInMonth never indexes its table with a month outside
// 1..12.
bool MonthDay(int AMonth, int ADay) { return AMonth >= 1 && AMonth <= 12 && ADay >= 1 && ADay <= DaysInMonth(AMonth); }
bool YearPart(std::wstring_view S) { return S.size() == 4 || S.size() <= 2; }

// Parts of 1..4 digits between one separator.
std::vector<std::wstring_view> DigitParts(std::wstring_view S, wchar_t ASep) {
  // An empty part, or one of more than four digits, gives an empty vector, which no caller's size
  // test accepts: "1//2" and "12345/1" both fail.
  std::vector<std::wstring_view> Parts;
  size_t Start = 0;
  for (size_t I = 0; I <= S.size(); ++I) {
    if (I < S.size() && S[I] != ASep) continue;
    const std::wstring_view Part = S.substr(Start, I - Start);
    if (!AllDigits(Part) || Part.size() > 4) return {};
    Parts.push_back(Part);
    Start = I + 1;
  }
  return Parts;
}

// m/d/y, m/d, m/y, y/m/d, y/m, and the same with "-".
bool NumericDate(std::wstring_view S) {
  for (const wchar_t Sep : {L'/', L'-'}) {
    const std::vector<std::wstring_view> P = DigitParts(S, Sep);
    if (P.size() == 3) {
      // A four-digit first part is the year, so 2024/3/4 is March 4. Otherwise the order is month,
      // day, year, as in 3/4/24.
      if (P[0].size() == 4 && MonthDay(ToInt(P[1]), ToInt(P[2]))) return true;
      if (P[0].size() <= 2 && P[1].size() <= 2 && YearPart(P[2]) && MonthDay(ToInt(P[0]), ToInt(P[1]))) return true;
    } else if (P.size() == 2) {
      // Two parts are tried as month and day first, then month and year, then year and month: 3/4
      // is a day, 3/2024 a month, 2024-03 a month.
      if (P[0].size() <= 2 && P[1].size() <= 2 && MonthDay(ToInt(P[0]), ToInt(P[1]))) return true;
      if (P[0].size() <= 2 && YearPart(P[1]) && MonthDay(ToInt(P[0]), 1)) return true;  // m/yy, m/yyyy
      if (P[0].size() == 4 && P[1].size() <= 2 && MonthDay(ToInt(P[1]), 1)) return true;
    }
  }
  return false;
}

bool MonthName(std::wstring_view S) {
  static const wchar_t* const Names[] = {L"january", L"february", L"march",     L"april",   L"may",      L"june",
                                         L"july",    L"august",   L"september", L"october", L"november", L"december"};
  if (S.size() < 3) return false;
  for (const wchar_t* N : Names) {
    const std::wstring_view Name = N;
    // A name counts whole, by its first three letters, or by four for September only. Mar, March
    // and Sept pass; Marc does not.
    if (S.size() <= Name.size() && EqualsNoCase(S, Name.substr(0, S.size())) &&
        (S.size() == 3 || S.size() == Name.size() || (S.size() == 4 && Name == L"september")))
      return true;
  }
  return false;
}

// A month's name with one or two numbers (a day, a year) around it: 3-Mar,
// 3-Mar-24, Mar-24, Mar 3, March 3, 2024, 3 March 2024, March 2024.
bool NamedDate(std::wstring_view S) {
  std::vector<std::wstring_view> Tokens;
  size_t Start = 0;
  for (size_t I = 0; I <= S.size(); ++I) {
    const bool Sep = I == S.size() || S[I] == L'-' || S[I] == L' ' || S[I] == L'/' || S[I] == L',';
    if (!Sep) continue;
    if (I > Start) Tokens.push_back(S.substr(Start, I - Start));
    Start = I + 1;
  }
  int Months = 0, Numbers = 0;
  for (const std::wstring_view T : Tokens) {
    if (MonthName(T)) {
      ++Months;
    } else if (AllDigits(T) && T.size() <= 4) {
      ++Numbers;
    } else {
      return false;
    }
  }
  // The day's range is not checked here. Exactly one month name and one or two numbers of up to
  // four digits are enough.
  return Months == 1 && Numbers >= 1 && Numbers <= 2;
}

bool AmPm(std::wstring_view S) {
  return EqualsNoCase(S, L"am") || EqualsNoCase(S, L"pm") || EqualsNoCase(S, L"a") || EqualsNoCase(S, L"p");
}

// h:mm, h:mm:ss, h:mm:ss.0, mm:ss.0, each with AM or PM or not; h AM.
bool TimeOfDay(std::wstring_view S) {
  // Scanning back over everything that is neither a digit nor a point splits off the suffix.
  // "10:30 PM" gives the clock "10:30" and, once trimmed, the suffix "PM".
  size_t End = S.size();
  while (End > 0 && !IsDigit(S[End - 1]) && S[End - 1] != L'.') --End;
  const std::wstring_view Suffix = TrimSpaces(S.substr(End));
  if (!Suffix.empty() && !AmPm(Suffix)) return false;
  std::wstring_view Clock = S.substr(0, End);
  // Without a colon, only an hour of one or two digits with a suffix counts, as in "3 PM"; a bare
  // "3" does not.
  if (Clock.find(L':') == std::wstring_view::npos) return !Suffix.empty() && AllDigits(Clock) && Clock.size() <= 2;
  if (const size_t Point = Clock.find(L'.'); Point != std::wstring_view::npos) {
    if (!AllDigits(Clock.substr(Point + 1)) && Point + 1 != Clock.size()) return false;
    Clock = Clock.substr(0, Point);
  }
  const std::vector<std::wstring_view> P = DigitParts(Clock, L':');
  if (P.size() < 2 || P.size() > 3) return false;
  // Minutes and seconds are held to two digits and at most 59. The first part is limited only by
  // DigitParts, to four digits.
  for (size_t I = 1; I < P.size(); ++I)
    if (P[I].size() > 2 || ToInt(P[I]) > 59) return false;
  return true;
}

bool DateOrTime(std::wstring_view S) {
  if (NumericDate(S) || NamedDate(S) || TimeOfDay(S)) return true;
  // A date and a time after it.
  for (size_t Space = S.find(L' '); Space != std::wstring_view::npos; Space = S.find(L' ', Space + 1)) {
    const std::wstring_view Date = TrimSpaces(S.substr(0, Space)), Time = TrimSpaces(S.substr(Space + 1));
    if (!Date.empty() && !Time.empty() && (NumericDate(Date) || NamedDate(Date)) && TimeOfDay(Time)) return true;
  }
  return false;
}

// A whole number and a fraction: 1 1/2, 0 3/4.
bool MixedFraction(std::wstring_view S) {
  const size_t Space = S.find(L' ');
  // The first space ends the whole number, so "1 1/2" splits into 1 and 1/2; the denominator must
  // be above zero.
  if (Space == std::wstring_view::npos || !AllDigits(S.substr(0, Space))) return false;
  const std::vector<std::wstring_view> P = DigitParts(TrimSpaces(S.substr(Space + 1)), L'/');
  return P.size() == 2 && ToInt(P[1]) > 0;
}

}  // namespace

TEntryReading ReadEntry(std::wstring_view AText) {
  TEntryReading R;
  if (AText.empty()) return R;
  switch (AText.front()) {
    case L'=':
    case L'@':
    case L'\'': R.Type = TEntryType::Converted; return R;
    case L'+':
    case L'-': {
      // A signed number, or the start of a formula.
      const std::wstring_view Rest = TrimSpaces(AText.substr(1));
      R.Type = TEntryType::Converted;
      if (PlainDecimal(Rest)) {
        R.Type = TEntryType::Number;
        R.Number = AText.front() == L'-' ? -DecimalValue(Rest) : DecimalValue(Rest);
      }
      return R;
    }
    default: break;
  }
  // A sign behind leading spaces skips the switch. " -5" trims to "-5", which PlainDecimal rejects
  // and FormattedNumber accepts, so it reads as Converted.
  const std::wstring_view Core = TrimSpaces(AText);
  if (Core.empty()) return R;
  if (PlainDecimal(Core)) {
    R.Type = TEntryType::Number;
    R.Number = DecimalValue(Core);
    return R;
  }
  if (FormattedNumber(Core) || EqualsNoCase(Core, L"TRUE") || EqualsNoCase(Core, L"FALSE") || ErrorLiteral(Core) ||
      DateOrTime(Core) || MixedFraction(Core))
    R.Type = TEntryType::Converted;
  return R;
}

bool ShowsAsTyped(std::wstring_view AText, double& ANumber) {
  const TEntryReading R = ReadEntry(AText);
  if (R.Type != TEntryType::Number) return false;
  // The typed text must be exactly what FloatToText gives for the value, so spaces or digits the
  // rendering drops make this false. ANumber is written only on true.
  if (FloatToText(R.Number) != WideToUtf8(AText)) return false;
  ANumber = R.Number;
  return true;
}

}  // namespace mvn
