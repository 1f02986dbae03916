#include "store/uScheme.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "store/uIniFile.h"
#include "base/uText.h"
#include "store/uUtils.h"

namespace mvn {

namespace {

// Sections above this number are never read, so a file holds at most
// this many schemes.
constexpr int kMaxSchemeSections = 10000;

std::string SectionName(int AIndex) { return "Sch" + std::to_string(AIndex); }

bool SameScheme(const TScheme& A, const TScheme& B) {
  return A.Id == B.Id && A.Name == B.Name && A.Description == B.Description && A.CsvFile == B.CsvFile &&
         A.HasHeader == B.HasHeader && A.SourceColumn == B.SourceColumn && A.TargetColumn == B.TargetColumn &&
         A.MatchMode == B.MatchMode && A.Path == B.Path;
}

// Ids are unique in files this list writes, but not in one edited by hand:
// the n-th scheme of an Id is told from the others by n.
template <class TList, class TIdOf>
std::vector<std::string> IdKeys(const TList& AList, TIdOf AIdOf) {
  std::unordered_map<std::string, int> Seen;
  std::vector<std::string> Keys;
  Keys.reserve(AList.size());
  for (const auto& Element : AList) {
    const std::string& Id = AIdOf(Element);
    Keys.push_back(Id + '\n' + std::to_string(Seen[Id]++));
  }
  return Keys;
}

void ReadScheme(const TWideIniFile& AIni, const std::string& ASection, TScheme& AScheme) {
  AScheme.Name = AIni.ReadString(ASection, "Name", "");
  AScheme.Description = AIni.ReadString(ASection, "Description", "");
  AScheme.CsvFile = AIni.ReadString(ASection, "CsvFile", "");
  AScheme.HasHeader = AIni.ReadBool(ASection, "HasHeader", true);
  AScheme.SourceColumn = AIni.ReadInteger(ASection, "SourceColumn", 1);
  AScheme.TargetColumn = AIni.ReadInteger(ASection, "TargetColumn", 2);
  AScheme.MatchMode = StrToMatchMode(AIni.ReadString(ASection, "MatchMode", "partial"));
  AScheme.Path = AIni.ReadString(ASection, "Path", "");
}

void WriteScheme(TWideIniFile& AIni, const std::string& ASection, const TScheme& AScheme) {
  AIni.WriteString(ASection, "ID", AScheme.Id);
  AIni.WriteString(ASection, "Name", AScheme.Name);
  AIni.WriteString(ASection, "Description", AScheme.Description);
  AIni.WriteString(ASection, "CsvFile", AScheme.CsvFile);
  AIni.WriteBool(ASection, "HasHeader", AScheme.HasHeader);
  AIni.WriteInteger(ASection, "SourceColumn", AScheme.SourceColumn);
  AIni.WriteInteger(ASection, "TargetColumn", AScheme.TargetColumn);
  AIni.WriteString(ASection, "MatchMode", MatchModeToStr(AScheme.MatchMode));
  AIni.WriteString(ASection, "Path", AScheme.Path);
}

}  // namespace

std::string MatchModeToStr(TMatchMode AMode) { return AMode == mmPartial ? "partial" : "whole"; }

TMatchMode StrToMatchMode(const std::string& AText) {
  return SameTextAscii(Trim(AText), "partial") ? mmPartial : mmWhole;
}

std::string TScheme::CsvFullPath() const { return DataDir() + CsvFile; }

TSchemeList::TSchemeList(std::string AFilePath) : FFilePath(std::move(AFilePath)) {
  // Two lists made in the same tick (two hosts starting together) must not
  // draw the same numbers, so the clock is mixed with the system's source.
  std::random_device Device;
  const auto Ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::seed_seq Seed{static_cast<uint32_t>(Ticks), static_cast<uint32_t>(Ticks >> 32), Device(), Device()};
  FRandom.seed(Seed);
}

TReadResult TSchemeList::ReadFile(const std::string& APath, std::vector<TScheme>& ASchemes) {
  TWideIniFile Ini(APath);
  const TReadResult Read = Ini.Load();
  if (!Read.Ok() && Read.Failure != rfMissing) return Read;
  for (int N = 0; N < kMaxSchemeSections; ++N) {
    const std::string Section = SectionName(N);
    // Gaps in the numbering are allowed; a missing section costs one scan.
    if (Ini.FindSection(Section) < 0) continue;
    std::string Id = Ini.ReadString(Section, "ID", "");
    if (Id.empty()) Id = Ini.ReadString(Section, "Name", "");
    if (Id.empty()) continue;
    // The Id comes from the file: no new one is drawn for it.
    TScheme& Scheme = ASchemes.emplace_back();
    Scheme.Id = std::move(Id);
    ReadScheme(Ini, Section, Scheme);
  }
  return Read;
}

void TSchemeList::Load() {
  // Until the load is through, the list does not stand for the file: a load
  // cut short (out of memory) must not let a save write the part it got.
  FLoadFailure = {rfSystem, ERROR_NOT_ENOUGH_MEMORY};
  std::vector<TScheme> Disk;
  const TReadResult Read = ReadFile(FFilePath, Disk);
  if (!Read.Ok() && Read.Failure != rfMissing) {
    FLoadFailure = Read;
    return;
  }
  FItems.clear();
  for (TScheme& Scheme : Disk) FItems.push_back({std::make_unique<TScheme>(std::move(Scheme)), FNextSerial++});
  TakeAsBase();
  FLoadFailure = {};
}

void TSchemeList::TakeAsBase() {
  FBase.clear();
  FBase.reserve(FItems.size());
  for (const TItem& Item : FItems) FBase.push_back({*Item.Scheme, Item.Serial});
}

void TSchemeList::Trace(const std::string& AMessage) const {
  if (FOnTrace) FOnTrace(AMessage);
}

void TSchemeList::MergeOnto(std::vector<TScheme> ADisk, bool ATraceConflicts) {
  std::unordered_map<std::string, size_t> BaseAt;
  {
    const std::vector<std::string> Keys = IdKeys(FBase, [](const TBaseItem& B) -> const std::string& { return B.Saved.Id; });
    for (size_t B = 0; B < Keys.size(); ++B) BaseAt.emplace(Keys[B], B);
  }
  std::unordered_map<uint64_t, size_t> ItemAt;
  for (size_t I = 0; I < FItems.size(); ++I) ItemAt.emplace(FItems[I].Serial, I);
  std::unordered_set<uint64_t> BaseSerials;
  for (const TBaseItem& B : FBase)
    if (B.Serial != 0) BaseSerials.insert(B.Serial);
  auto ItemOf = [&](const TBaseItem& ABase) -> TItem* {
    const auto Found = ABase.Serial != 0 ? ItemAt.find(ABase.Serial) : ItemAt.end();
    return Found == ItemAt.end() || !FItems[Found->second].Scheme ? nullptr : &FItems[Found->second];
  };
  auto Conflict = [&](const std::string& AId) {
    if (ATraceConflicts) Trace("scheme " + AId + " was also changed by another program; this edit kept");
  };

  std::vector<TItem> Result;
  std::vector<TBaseItem> NewBase;
  std::vector<bool> BaseMatched(FBase.size(), false);
  const std::vector<std::string> DiskKeys = IdKeys(ADisk, [](const TScheme& S) -> const std::string& { return S.Id; });
  for (size_t D = 0; D < ADisk.size(); ++D) {
    TScheme& OnDisk = ADisk[D];
    const auto Found = BaseAt.find(DiskKeys[D]);
    if (Found == BaseAt.end()) {
      // Added by another program.
      const uint64_t Serial = FNextSerial++;
      Result.push_back({std::make_unique<TScheme>(OnDisk), Serial});
      NewBase.push_back({std::move(OnDisk), Serial});
      continue;
    }
    BaseMatched[Found->second] = true;
    const TBaseItem& Base = FBase[Found->second];
    TItem* Item = ItemOf(Base);
    if (!Item) {
      // Deleted here: it stays out, and stays a change until written.
      NewBase.push_back({std::move(OnDisk), 0});
      continue;
    }
    if (SameScheme(*Item->Scheme, Base.Saved))
      *Item->Scheme = OnDisk;  // unchanged here: the file's version holds
    else if (!SameScheme(OnDisk, Base.Saved) && !SameScheme(OnDisk, *Item->Scheme))
      Conflict(Item->Scheme->Id);
    NewBase.push_back({std::move(OnDisk), Item->Serial});
    Result.push_back(std::move(*Item));
  }
  // Gone from the file: kept only when edited here.
  for (size_t B = 0; B < FBase.size(); ++B) {
    if (BaseMatched[B]) continue;
    TItem* Item = ItemOf(FBase[B]);
    if (!Item || SameScheme(*Item->Scheme, FBase[B].Saved)) continue;
    Conflict(Item->Scheme->Id);
    Result.push_back(std::move(*Item));
  }
  // Added here, in the order they were added.
  for (TItem& Item : FItems)
    if (Item.Scheme && BaseSerials.count(Item.Serial) == 0) Result.push_back(std::move(Item));
  FItems = std::move(Result);
  FBase = std::move(NewBase);
}

bool TSchemeList::Refresh() {
  if (!Loaded()) return false;
  std::vector<TScheme> Disk;
  const TReadResult Read = ReadFile(FFilePath, Disk);
  if (!Read.Ok() && Read.Failure != rfMissing) return false;
  bool Same = Disk.size() == FBase.size();
  for (size_t I = 0; Same && I < Disk.size(); ++I) Same = SameScheme(Disk[I], FBase[I].Saved);
  if (!Same) MergeOnto(std::move(Disk), true);
  return true;
}

bool TSchemeList::Modified() const {
  if (FItems.size() != FBase.size()) return true;
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].Serial != FBase[I].Serial || !SameScheme(*FItems[I].Scheme, FBase[I].Saved)) return true;
  return false;
}

bool TSchemeList::Save() {
  if (!Loaded()) return false;
  // What another program saved since this list last read or wrote the file
  // is taken first, so that writing the whole file drops none of it.
  std::vector<TScheme> Disk;
  const TReadResult Read = ReadFile(FFilePath, Disk);
  if (!Read.Ok() && Read.Failure != rfMissing) return false;
  MergeOnto(std::move(Disk), true);
  // The store replaces the file in one step; the old file is never deleted
  // first, so a failed save cannot lose the schemes already on disk.
  TWideIniFile Ini(FFilePath);
  for (int I = 0; I < Count(); ++I) WriteScheme(Ini, SectionName(I), Items(I));
  if (!Ini.UpdateFile()) return false;
  TakeAsBase();
  return true;
}

bool TSchemeList::SaveIfModified() { return !Modified() || Save(); }

std::string TSchemeList::NewId() {
  SYSTEMTIME Now;
  GetLocalTime(&Now);
  std::uniform_int_distribution<int> Random(1000, 9999);
  char Buffer[32];
  std::snprintf(Buffer, sizeof Buffer, "%04u%02u%02u%02u%02u%02u%03u%d", Now.wYear, Now.wMonth, Now.wDay, Now.wHour,
                Now.wMinute, Now.wSecond, Now.wMilliseconds, Random(FRandom));
  return Buffer;
}

TScheme& TSchemeList::Add() {
  auto Scheme = std::make_unique<TScheme>();
  Scheme->Id = NewId();
  FItems.push_back({std::move(Scheme), FNextSerial++});
  return *FItems.back().Scheme;
}

void TSchemeList::Delete(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  FItems.erase(FItems.begin() + AIndex);
}

int TSchemeList::IndexOfId(const std::string& AId) const {
  for (int I = 0; I < Count(); ++I)
    if (FItems[I].Scheme->Id == AId) return I;
  return -1;
}

}  // namespace mvn
