#include "base/uUnicode.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace mvn {

namespace {

std::wstring MultiByteToWideString(UINT ACodePage, std::string_view ABytes) {
  if (ABytes.empty() || ABytes.size() > INT_MAX) return {};
  const int Len = static_cast<int>(ABytes.size());
  const int Needed = MultiByteToWideChar(ACodePage, 0, ABytes.data(), Len, nullptr, 0);
  if (Needed <= 0) return {};
  std::wstring Result(static_cast<size_t>(Needed), L'\0');
  MultiByteToWideChar(ACodePage, 0, ABytes.data(), Len, Result.data(), Needed);
  return Result;
}

// Pieces of this many units are converted at a time, so that no UTF-16 copy
// of a whole file is ever made.
constexpr size_t kPieceUnits = 65536;

// Converts UTF-16 in pieces; AEmit receives each piece's units. A piece
// never ends between the two halves of a surrogate pair.
template <class TEmit>
void ForEachWidePiece(const std::wstring_view AText, TEmit AEmit) {
  size_t At = 0;
  while (At < AText.size()) {
    size_t Len = std::min(kPieceUnits, AText.size() - At);
    if (At + Len < AText.size() && Len > 1 && AText[At + Len - 1] >= 0xD800 && AText[At + Len - 1] <= 0xDBFF) --Len;
    AEmit(AText.substr(At, Len));
    At += Len;
  }
}

// UTF-16 to UTF-8 sized exactly first, then converted piece by piece.
std::string WideToUtf8Exact(std::wstring_view AText) {
  size_t Total = 0;
  ForEachWidePiece(AText, [&](std::wstring_view APiece) {
    Total += static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, APiece.data(), static_cast<int>(APiece.size()),
                                                     nullptr, 0, nullptr, nullptr));
  });
  std::string Result(Total, '\0');
  size_t Done = 0;
  ForEachWidePiece(AText, [&](std::wstring_view APiece) {
    Done += static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, APiece.data(), static_cast<int>(APiece.size()),
                                                    Result.data() + Done, static_cast<int>(Total - Done), nullptr,
                                                    nullptr));
  });
  Result.resize(Done);
  return Result;
}

// The byte-swapped or misaligned units of a UTF-16 file, made into wchar_t
// in place at the front of the same buffer (each unit stays two bytes).
std::wstring_view Utf16UnitsInPlace(std::string& ABytes, size_t AOffset, bool ABigEndian) {
  const size_t Units = (ABytes.size() - AOffset) / 2;
  auto* B = reinterpret_cast<unsigned char*>(ABytes.data());
  static_assert(sizeof(wchar_t) == 2, "UTF-16 units are wchar_t on Windows");
  for (size_t U = 0; U < Units; ++U) {
    const unsigned First = B[AOffset + 2 * U];
    const unsigned Second = B[AOffset + 2 * U + 1];
    const wchar_t Unit = static_cast<wchar_t>(ABigEndian ? (First << 8 | Second) : (Second << 8 | First));
    std::memcpy(B + 2 * U, &Unit, 2);
  }
  return std::wstring_view(reinterpret_cast<const wchar_t*>(ABytes.data()), Units);
}

// ANSI to UTF-8 in pieces (through a small UTF-16 buffer). A piece never
// ends between the lead and the trail byte of a double-byte character.
std::string AnsiToUtf8Pieces(std::string_view ABytes) {
  CPINFO Info{};
  const bool DoubleByte = GetCPInfo(CP_ACP, &Info) && Info.MaxCharSize > 1;
  auto PieceEnd = [&](size_t AAt) {
    const size_t Want = std::min(ABytes.size(), AAt + kPieceUnits);
    if (!DoubleByte || Want == ABytes.size()) return Want;
    size_t I = AAt;
    while (I < Want) I += IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(ABytes[I])) ? 2 : 1;
    return std::min(I, ABytes.size());
  };
  std::string Result;
  std::wstring Wide;
  for (int Pass = 0; Pass < 2; ++Pass) {
    size_t Total = 0;
    for (size_t At = 0; At < ABytes.size();) {
      const size_t End = PieceEnd(At);
      Wide = MultiByteToWideString(CP_ACP, ABytes.substr(At, End - At));
      const int Len = static_cast<int>(Wide.size());
      char* Out = Pass == 0 ? nullptr : Result.data() + Total;
      const int Room = Pass == 0 ? 0 : static_cast<int>(Result.size() - Total);
      if (Len > 0) Total += static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, Wide.data(), Len, Out, Room, nullptr, nullptr));
      At = End;
    }
    if (Pass == 0) Result.assign(Total, '\0');
    else Result.resize(Total);
  }
  return Result;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view AText) {
  return MultiByteToWideString(CP_UTF8, AText);
}

std::wstring Utf16BytesToWide(std::string_view ABytes, bool ABigEndian) {
  const auto* B = reinterpret_cast<const unsigned char*>(ABytes.data());
  std::wstring Result(ABytes.size() / 2, L'\0');
  for (size_t U = 0; U < Result.size(); ++U) {
    const unsigned First = B[2 * U];
    const unsigned Second = B[2 * U + 1];
    Result[U] = static_cast<wchar_t>(ABigEndian ? (First << 8 | Second) : (Second << 8 | First));
  }
  return Result;
}

std::wstring AnsiToWide(std::string_view ABytes) {
  return MultiByteToWideString(CP_ACP, ABytes);
}

std::string WideToUtf8(std::wstring_view AText) {
  if (AText.empty() || AText.size() > INT_MAX) return {};
  const int Len = static_cast<int>(AText.size());
  const int Needed = WideCharToMultiByte(CP_UTF8, 0, AText.data(), Len, nullptr, 0, nullptr, nullptr);
  if (Needed <= 0) return {};
  std::string Result(static_cast<size_t>(Needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, AText.data(), Len, Result.data(), Needed, nullptr, nullptr);
  return Result;
}

bool IsValidUtf8(std::string_view ABytes) {
  const auto* B = reinterpret_cast<const unsigned char*>(ABytes.data());
  const size_t N = ABytes.size();
  size_t I = 0;
  while (I < N) {
    const unsigned char Lead = B[I];
    if (Lead < 0x80) {
      ++I;
      continue;
    }
    size_t Follow;
    unsigned char Low = 0x80, High = 0xBF;  // range of the first continuation byte
    if (Lead >= 0xC2 && Lead <= 0xDF) {
      Follow = 1;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
      Follow = 2;
      if (Lead == 0xE0) Low = 0xA0;        // overlong
      else if (Lead == 0xED) High = 0x9F;  // surrogates
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
      Follow = 3;
      if (Lead == 0xF0) Low = 0x90;        // overlong
      else if (Lead == 0xF4) High = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (N - I - 1 < Follow) return false;
    if (B[I + 1] < Low || B[I + 1] > High) return false;
    for (size_t K = 2; K <= Follow; ++K)
      if (B[I + K] < 0x80 || B[I + K] > 0xBF) return false;
    I += Follow + 1;
  }
  return true;
}

std::string TextFromFileBytes(std::string ABytes) {
  const auto* B = reinterpret_cast<const unsigned char*>(ABytes.data());
  const size_t N = ABytes.size();
  if (N >= 3 && B[0] == 0xEF && B[1] == 0xBB && B[2] == 0xBF) {
    ABytes.erase(0, 3);  // not validated: the mark says what it is
    return ABytes;
  }
  if (N >= 2 && ((B[0] == 0xFF && B[1] == 0xFE) || (B[0] == 0xFE && B[1] == 0xFF)))
    return WideToUtf8Exact(Utf16UnitsInPlace(ABytes, 2, B[0] == 0xFE));
  if (IsValidUtf8(ABytes)) return ABytes;
  std::string Text = AnsiToUtf8Pieces(ABytes);
  if (Text.empty()) return ABytes;
  return Text;
}

}  // namespace mvn
