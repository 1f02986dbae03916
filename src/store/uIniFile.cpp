#include "store/uIniFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/uText.h"
#include "store/uWinFile.h"

namespace mvn {

namespace {

// A line break inside a name or value would split its line in the file and
// turn the rest into a line of its own (even a forged section header), so
// each one becomes a blank.
std::string OneLine(std::string AText) {
  for (char& C : AText)
    if (C == '\r' || C == '\n') C = ' ';
  return AText;
}

// FNV-1a over the ASCII-lower-cased bytes, so that names equal without
// regard to ASCII case hash alike. The slots are picked by the top bits,
// where FNV alone barely tells apart the same name in neighbouring
// sections (the seed): a last mixing step spreads every bit over them, or
// thousands of sections with the same keys pile up in one run of slots.
uint32_t NameHash(std::string_view AName, uint32_t ASeed) {
  uint32_t Hash = 2166136261u ^ ASeed;
  for (char C : AName) Hash = (Hash ^ static_cast<unsigned char>(AsciiLower(C))) * 16777619u;
  Hash ^= Hash >> 16;
  Hash *= 0x85EBCA6Bu;
  Hash ^= Hash >> 13;
  Hash *= 0xC2B2AE35u;
  Hash ^= Hash >> 16;
  return Hash;
}

bool IsLineBreak(char C) { return C == '\r' || C == '\n'; }

// Calls AOnLine(Begin, End) for every line of AText (without its break);
// the next line's start is found first, so AOnLine may overwrite the line.
template <class TOnLine>
void ForEachLine(const std::string& AText, TOnLine AOnLine) {
  const size_t N = AText.size();
  size_t Start = 0;
  while (Start < N) {
    size_t End = Start;
    while (End < N && !IsLineBreak(AText[End])) ++End;
    size_t Next = End;
    if (Next < N) Next += (AText[Next] == '\r' && Next + 1 < N && AText[Next + 1] == '\n') ? 2 : 1;
    AOnLine(Start, End);
    Start = Next;
  }
}

void TrimRange(const std::string& AText, size_t& ABegin, size_t& AEnd) {
  while (ABegin < AEnd && IsBlankChar(AText[ABegin])) ++ABegin;
  while (AEnd > ABegin && IsBlankChar(AText[AEnd - 1])) --AEnd;
}

// Decimal only, with one optional sign; anything else, or a value out of
// range, does not convert.
template <typename T>
bool ParseDecimal(const std::string& AText, T& AValue) {
  const char* First = AText.data();
  const char* Last = First + AText.size();
  // One optional sign: from_chars takes a minus itself, so a plus may not
  // be followed by another sign ("+-5" is not a number).
  if (First != Last && *First == '+') ++First;
  if (First == Last || *First == '+' || (First != AText.data() && *First == '-')) return false;
  T Value{};
  const auto [Ptr, Ec] = std::from_chars(First, Last, Value, 10);
  if (Ec != std::errc() || Ptr != Last) return false;
  AValue = Value;
  return true;
}

std::string DirectoryOf(const std::string& APath) {
  const size_t Sep = APath.find_last_of("\\/");
  return Sep == std::string::npos ? std::string() : APath.substr(0, Sep);
}

}  // namespace

TWideIniFile::TWideIniFile(std::string AUtf8Path) : FPath(std::move(AUtf8Path)) {}

void TWideIniFile::Clear() {
  FPool = std::string();
  FPoolEnd = 0;
  FPoolOpen = false;
  FSections = {};
  FEntries = {};
  FRuns = {};
  FSectionSlots = {};
  FEntrySlots = {};
}

TReadResult TWideIniFile::Load() {
  Clear();
  if (!FileExistsU(FPath)) {
    FModified = true;
    return {rfMissing, 0};
  }
  std::string Text;
  const TReadResult Result = TryReadFileTextU(FPath, Text);
  Parse(std::move(Text));
  // Storing the entries went through PutKeyValue, yet memory and file agree
  // (unless the file went away between the two looks at it).
  FModified = Result.Failure == rfMissing;
  return Result;
}

void TWideIniFile::Parse(std::string AText) {
  // Counted first so that the tables are sized once: growing them as the
  // lines come would copy them over and over, and hold two copies at once.
  size_t MaxSections = 1, MaxEntries = 0;
  ForEachLine(AText, [&](size_t ABegin, size_t AEnd) {
    TrimRange(AText, ABegin, AEnd);
    if (ABegin == AEnd) return;
    const std::string_view Line(AText.data() + ABegin, AEnd - ABegin);
    if (Line[0] == '[' && Line.find(']') != std::string_view::npos) ++MaxSections;
    else if (Line.find('=') != std::string_view::npos) ++MaxEntries;
  });
  FSections.reserve(MaxSections);
  FRuns.reserve(MaxSections);
  FEntries.reserve(MaxEntries);
  FSectionSlots.Slots.assign(MaxSections + MaxSections / 4 + 16, 0);
  FEntrySlots.Slots.assign(MaxEntries + MaxEntries / 4 + 16, 0);

  // Each line is stored no longer than it stood in the text and never ahead
  // of where it stood, so the text becomes the pool in place.
  FPool = std::move(AText);
  FPoolEnd = 0;
  int Current = -1;
  ForEachLine(FPool, [&](size_t ABegin, size_t AEnd) {
    TrimRange(FPool, ABegin, AEnd);
    if (ABegin == AEnd || FPool[ABegin] == ';' || FPool[ABegin] == '#') return;
    const std::string_view Line(FPool.data() + ABegin, AEnd - ABegin);
    if (Line[0] == '[') {
      const size_t Close = Line.find(']');
      if (Close != std::string_view::npos) {
        Current = AddSectionView(TrimView(Line.substr(1, Close - 1)));
        return;
      }
    }
    const size_t Eq = Line.find('=');
    if (Eq == std::string_view::npos) return;
    const std::string_view Name = TrimView(Line.substr(0, Eq));
    if (Name.empty()) return;
    if (Current >= 0) {
      PutKeyValueView(Current, Name, TrimView(Line.substr(Eq + 1)));
      return;
    }
    // Entries before the first header go to the nameless section. Its name
    // cannot be stored ahead of the line, which has no byte to spare; being
    // empty, it is read at the line feed that ends the entry stored now.
    Current = 0;
    PutKeyValueView(Current, Name, TrimView(Line.substr(Eq + 1)));
    FSections.push_back(static_cast<uint32_t>(FPoolOpen ? FPoolEnd : FPoolEnd - 1));
    InsertSlot(FSectionSlots, HashOfSection(0), 0, false);
  });
  FPool.resize(FPoolEnd);
  if (FPool.capacity() > 2 * FPool.size() + 4096) FPool.shrink_to_fit();
}

uint32_t TWideIniFile::StoreItem(std::initializer_list<std::string_view> AParts) {
  if (FPoolOpen) {
    if (FPoolEnd == FPool.size()) FPool.push_back('\n');
    else FPool[FPoolEnd] = '\n';
    ++FPoolEnd;
    FPoolOpen = false;
  }
  size_t Total = 0;
  for (std::string_view Part : AParts) Total += Part.size();
  const size_t At = FPoolEnd;
  if (At + Total + 1 > FPool.size()) {
    if (At + Total <= FPool.size() && FPoolEnd < FPool.size()) {
      // The last line of a text being parsed, with no line break to spare.
      FPoolOpen = true;
    } else {
      // Appending after the parse: the parts are not in the pool.
      FPool.resize(At + Total + 1);
    }
  }
  size_t Pos = At;
  for (std::string_view Part : AParts) {
    std::memmove(FPool.data() + Pos, Part.data(), Part.size());
    Pos += Part.size();
  }
  if (!FPoolOpen) FPool[Pos++] = '\n';
  FPoolEnd = Pos;
  if (At > UINT32_MAX) throw std::length_error("INI store too large");
  return static_cast<uint32_t>(At);
}

std::string_view TWideIniFile::Item(uint32_t AOffset) const {
  const char* Start = FPool.data() + AOffset;
  const void* Break = std::memchr(Start, '\n', FPoolEnd - AOffset);
  const size_t Len = Break ? static_cast<size_t>(static_cast<const char*>(Break) - Start) : FPoolEnd - AOffset;
  return std::string_view(Start, Len);
}

std::string_view TWideIniFile::EntryName(uint32_t AEntry) const {
  const std::string_view Line = Item(FEntries[AEntry]);
  return TrimView(Line.substr(0, Line.find('=')));
}

uint32_t TWideIniFile::SectionOf(uint32_t AEntry) const {
  const auto After = std::upper_bound(FRuns.begin(), FRuns.end(), AEntry,
                                      [](uint32_t AIndex, const TRun& ARun) { return AIndex < ARun.FirstEntry; });
  return std::prev(After)->Section;
}

uint32_t TWideIniFile::HashOfEntry(uint32_t AEntry, uint32_t ASection) const {
  return NameHash(EntryName(AEntry), ASection);
}

uint32_t TWideIniFile::HashOfSection(uint32_t AIndex) const { return NameHash(Item(FSections[AIndex]), UINT32_MAX); }

// Slot of a hash: the hash scaled to the table's size.
static size_t SlotOf(uint32_t AHash, size_t ASize) {
  return static_cast<size_t>((static_cast<uint64_t>(AHash) * ASize) >> 32);
}

void TWideIniFile::InsertSlot(THashSlots& ATable, uint32_t AHash, uint32_t AIndex, bool AIsEntry) {
  if ((ATable.Used + 1) * 5 > ATable.Slots.size() * 4) Grow(ATable, AIsEntry);
  size_t Slot = SlotOf(AHash, ATable.Slots.size());
  while (ATable.Slots[Slot] != 0)
    if (++Slot == ATable.Slots.size()) Slot = 0;
  ATable.Slots[Slot] = AIndex + 1;
  ++ATable.Used;
}

void TWideIniFile::Grow(THashSlots& ATable, bool AIsEntry) {
  ATable.Slots.assign(std::max<size_t>(16, ATable.Slots.size() * 2), 0);
  ATable.Used = 0;
  auto Put = [&](uint32_t AHash, uint32_t AIndex) {
    size_t Slot = SlotOf(AHash, ATable.Slots.size());
    while (ATable.Slots[Slot] != 0)
      if (++Slot == ATable.Slots.size()) Slot = 0;
    ATable.Slots[Slot] = AIndex + 1;
    ++ATable.Used;
  };
  if (!AIsEntry) {
    for (uint32_t I = 0; I < FSections.size(); ++I) Put(HashOfSection(I), I);
    return;
  }
  for (size_t R = 0; R < FRuns.size(); ++R) {
    const uint32_t End = R + 1 < FRuns.size() ? FRuns[R + 1].FirstEntry : static_cast<uint32_t>(FEntries.size());
    for (uint32_t I = FRuns[R].FirstEntry; I < End; ++I) Put(HashOfEntry(I, FRuns[R].Section), I);
  }
}

void TWideIniFile::GroupBySection(std::vector<uint32_t>& AOrder, std::vector<uint32_t>& AStart) const {
  auto RunEnd = [&](size_t R) {
    return R + 1 < FRuns.size() ? FRuns[R + 1].FirstEntry : static_cast<uint32_t>(FEntries.size());
  };
  AStart.assign(FSections.size() + 1, 0);
  for (size_t R = 0; R < FRuns.size(); ++R) AStart[FRuns[R].Section + 1] += RunEnd(R) - FRuns[R].FirstEntry;
  for (size_t S = 1; S < AStart.size(); ++S) AStart[S] += AStart[S - 1];
  AOrder.resize(FEntries.size());
  std::vector<uint32_t> Next(AStart.begin(), AStart.end() - 1);
  for (size_t R = 0; R < FRuns.size(); ++R)
    for (uint32_t I = FRuns[R].FirstEntry; I < RunEnd(R); ++I) AOrder[Next[FRuns[R].Section]++] = I;
}

std::string TWideIniFile::Content() const {
  std::vector<uint32_t> Order, Start;
  GroupBySection(Order, Start);
  std::string Content = "\xEF\xBB\xBF";
  // The nameless section goes without a header only where a file read back
  // recreates it that way: first, and made by entries before any header.
  // Anywhere else, or without entries, it is written as "[]", which reads
  // back as the same section in the same place (left out, an empty one
  // would vanish and a later one would move to the front).
  for (size_t I = 0; I < FSections.size(); ++I) {
    const std::string_view Name = Item(FSections[I]);
    if (!Name.empty() || I != 0 || Start[I] == Start[I + 1]) Content.append("[").append(Name).append("]\r\n");
    for (uint32_t K = Start[I]; K < Start[I + 1]; ++K) Content.append(Item(FEntries[Order[K]])).append("\r\n");
  }
  return Content;
}

bool TWideIniFile::UpdateFile() {
  if (!FModified && FileExistsU(FPath)) return true;
  const std::string Dir = DirectoryOf(FPath);
  if (!Dir.empty()) ForceDirectoriesU(Dir);
  // A failed save keeps FModified, so that a later UpdateFile tries again.
  if (!ReplaceFileBytesU(FPath, Content())) return false;
  FModified = false;
  return true;
}

std::string TWideIniFile::ReadString(const std::string& ASection, const std::string& AKey,
                                     const std::string& ADefault) const {
  const int Section = FindSection(ASection);
  if (Section < 0) return ADefault;
  const int Key = FindKey(Section, AKey);
  if (Key < 0) return ADefault;
  const std::string_view Line = Item(FEntries[static_cast<size_t>(Key)]);
  const size_t Eq = Line.find('=');
  return Eq == std::string_view::npos ? std::string() : std::string(TrimView(Line.substr(Eq + 1)));
}

bool TWideIniFile::ReadBool(const std::string& ASection, const std::string& AKey, bool ADefault) const {
  const std::string Text = ReadString(ASection, AKey, "");
  if (Text.empty()) return ADefault;
  // Exactly these, case-sensitively: files written by hand rely on it.
  for (const char* True : {"True", "true", "1", "Yes", "On", "on"})
    if (Text == True) return true;
  return false;
}

int32_t TWideIniFile::ReadInteger(const std::string& ASection, const std::string& AKey, int32_t ADefault) const {
  int32_t Value = ADefault;
  return ParseDecimal(ReadString(ASection, AKey, ""), Value) ? Value : ADefault;
}

int64_t TWideIniFile::ReadInt64(const std::string& ASection, const std::string& AKey, int64_t ADefault) const {
  int64_t Value = ADefault;
  return ParseDecimal(ReadString(ASection, AKey, ""), Value) ? Value : ADefault;
}

void TWideIniFile::WriteString(const std::string& ASection, const std::string& AKey, const std::string& AValue) {
  PutKeyValue(AddSection(ASection), AKey, AValue);
}

void TWideIniFile::WriteBool(const std::string& ASection, const std::string& AKey, bool AValue) {
  WriteString(ASection, AKey, AValue ? "True" : "False");
}

void TWideIniFile::WriteInteger(const std::string& ASection, const std::string& AKey, int32_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

void TWideIniFile::WriteInt64(const std::string& ASection, const std::string& AKey, int64_t AValue) {
  WriteString(ASection, AKey, std::to_string(AValue));
}

int TWideIniFile::FindSection(const std::string& ASection) const { return FindSectionView(ASection); }

int TWideIniFile::FindSectionView(std::string_view ASection) const {
  const std::vector<uint32_t>& Slots = FSectionSlots.Slots;
  if (Slots.empty()) return -1;
  for (size_t Slot = SlotOf(NameHash(ASection, UINT32_MAX), Slots.size()); Slots[Slot] != 0;) {
    const uint32_t Index = Slots[Slot] - 1;
    if (SameTextAscii(Item(FSections[Index]), ASection)) return static_cast<int>(Index);
    if (++Slot == Slots.size()) Slot = 0;
  }
  return -1;
}

int TWideIniFile::AddSection(const std::string& ASection) { return AddSectionView(OneLine(ASection)); }

int TWideIniFile::AddSectionView(std::string_view AName) {
  const int Existing = FindSectionView(AName);
  if (Existing >= 0) return Existing;
  const uint32_t Index = static_cast<uint32_t>(FSections.size());
  FSections.push_back(StoreItem({AName}));
  InsertSlot(FSectionSlots, HashOfSection(Index), Index, false);
  return static_cast<int>(Index);
}

int TWideIniFile::FindKey(int ASectionIdx, const std::string& AKey) const {
  if (ASectionIdx < 0 || ASectionIdx >= SectionCount()) return -1;
  return LookUpKey(ASectionIdx, AKey);
}

int TWideIniFile::LookUpKey(int ASectionIdx, std::string_view AKey) const {
  const std::vector<uint32_t>& Slots = FEntrySlots.Slots;
  if (Slots.empty()) return -1;
  const uint32_t Section = static_cast<uint32_t>(ASectionIdx);
  for (size_t Slot = SlotOf(NameHash(AKey, Section), Slots.size()); Slots[Slot] != 0;) {
    const uint32_t Entry = Slots[Slot] - 1;
    if (SameTextAscii(EntryName(Entry), AKey) && SectionOf(Entry) == Section) return static_cast<int>(Entry);
    if (++Slot == Slots.size()) Slot = 0;
  }
  return -1;
}

void TWideIniFile::PutKeyValue(int ASectionIdx, const std::string& AKey, const std::string& AValue) {
  if (ASectionIdx < 0 || ASectionIdx >= SectionCount()) return;
  PutKeyValueView(ASectionIdx, OneLine(AKey), OneLine(AValue));
}

void TWideIniFile::PutKeyValueView(int ASectionIdx, std::string_view AKey, std::string_view AValue) {
  const int Existing = LookUpKey(ASectionIdx, AKey);
  const uint32_t Line = StoreItem({AKey, "=", AValue});
  if (Existing >= 0) {
    // A repeated name keeps its place and takes the later line.
    FEntries[static_cast<size_t>(Existing)] = Line;
  } else {
    const uint32_t Index = static_cast<uint32_t>(FEntries.size());
    const uint32_t Section = static_cast<uint32_t>(ASectionIdx);
    FEntries.push_back(Line);
    if (FRuns.empty() || FRuns.back().Section != Section) FRuns.push_back({Index, Section});
    InsertSlot(FEntrySlots, HashOfEntry(Index, Section), Index, true);
  }
  FModified = true;
}

std::string TWideIniFile::SectionName(int AIndex) const { return std::string(Item(FSections[AIndex])); }

std::vector<std::string> TWideIniFile::SectionLines(int AIndex) const {
  // Only this section's runs: asked for every section in turn, grouping the
  // whole store each time would cost the square of its size.
  std::vector<std::string> Lines;
  const uint32_t Section = static_cast<uint32_t>(AIndex);
  for (size_t R = 0; R < FRuns.size(); ++R) {
    if (FRuns[R].Section != Section) continue;
    const uint32_t End = R + 1 < FRuns.size() ? FRuns[R + 1].FirstEntry : static_cast<uint32_t>(FEntries.size());
    for (uint32_t I = FRuns[R].FirstEntry; I < End; ++I) Lines.emplace_back(Item(FEntries[I]));
  }
  return Lines;
}

}  // namespace mvn
