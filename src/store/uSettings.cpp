/*
 * Binds the TAppSettings fields to settings.ini through TWideIniFile. FBase keeps the values as
 * the file held them when last read or written. ReadFromIni loads the file over the current fields
 * and then takes that snapshot. Save reloads the file and writes only the fields that differ from
 * FBase, or whose key the file lacks. It then reads the merged store back into the fields and
 * snapshots them again.
 */
#include "store/uSettings.h"

#include <utility>

#include "store/uIniFile.h"
#include "store/uUtils.h"

namespace mvn {

namespace {

constexpr int32_t kMinTreeWidth = 100;
constexpr int32_t kDefaultTreeWidth = 220;

}  // namespace

// Any value other than rsSheet and rsWorkbook is named "Selection".
const char* ScopeName(TReplaceScope AScope) {
  switch (AScope) {
    case rsSheet: return "Sheet";
    case rsWorkbook: return "Workbook";
    default: return "Selection";
  }
}

// The match is exact and case-sensitive, so "sheet" or "Sheet " gives rsSelection.
TReplaceScope ScopeFromName(const std::string& AName) {
  for (TReplaceScope Scope : {rsSheet, rsWorkbook})
    if (AName == ScopeName(Scope)) return Scope;
  return rsSelection;
}

TAppSettings::TAppSettings() : FFilePath(SettingsIniPath()) {}

TAppSettings::TAppSettings(std::string AFilePath) : FFilePath(std::move(AFilePath)) {}

// The braces fill TValues by position, so their order must follow the struct's field order.
TAppSettings::TValues TAppSettings::Values() const {
  return {CaseSensitive, TrimBeforeMatch, ShowSummary, ConfirmLarge, MaxCells, ReplaceAll, Preview, Scope, TreeWidth,
          DataDir, HotKeyModifiers, HotKeyVK};
}

// Each read passes the field's current value as its default, so a missing key leaves that field
// unchanged.
void TAppSettings::ReadValues(const TWideIniFile& AIni) {
  CaseSensitive = AIni.ReadBool("Options", "CaseSensitive", CaseSensitive);
  TrimBeforeMatch = AIni.ReadBool("Options", "TrimBeforeMatch", TrimBeforeMatch);
  ShowSummary = AIni.ReadBool("Options", "ShowSummary", ShowSummary);
  ConfirmLarge = AIni.ReadBool("Options", "ConfirmLarge", ConfirmLarge);
  MaxCells = AIni.ReadInt64("Options", "MaxCells", MaxCells);
  ReplaceAll = AIni.ReadBool("Options", "ReplaceAll", ReplaceAll);
  Preview = AIni.ReadBool("Options", "Preview", Preview);
  // A scope this version does not know (a later one's) runs on the
  // selection, and stays in the file until the user picks another.
  Scope = ScopeFromName(AIni.ReadString("Options", "Scope", ScopeName(Scope)));
  TreeWidth = AIni.ReadInteger("Layout", "TreeWidth", TreeWidth);
  DataDir = AIni.ReadString("Paths", "DataDir", DataDir);
  HotKeyModifiers = AIni.ReadInteger("HotKey", "Modifiers", HotKeyModifiers);
  HotKeyVK = AIni.ReadInteger("HotKey", "VK", HotKeyVK);

  // For example, MaxCells 0 or -5 becomes 1, and TreeWidth 50 becomes 220 rather than 100.
  if (MaxCells <= 0) MaxCells = 1;
  // A tree narrower than this hides the folder names; start over from the
  // default rather than from the edge.
  if (TreeWidth < kMinTreeWidth) TreeWidth = kDefaultTreeWidth;
}

void TAppSettings::ReadFromIni() {
  TWideIniFile Ini(FFilePath);
  const TReadResult Read = Ini.Load();
  // A missing file counts as loaded, so a first Save can create the file from the defaults.
  FLoadFailure = Read.Failure == rfMissing ? TReadResult() : Read;
  // When the file is unreadable, the fields and FBase keep their old values.
  if (!Loaded()) return;
  ReadValues(Ini);
  FBase = Values();
}

bool TAppSettings::Save() {
  if (!Loaded()) return false;
  // Another host may have saved since this object last read the file: what
  // it wrote stays unless this object changed the same value.
  TWideIniFile Ini(FFilePath);
  const TReadResult Read = Ini.Load();
  // A missing file goes on with an empty store, so every key counts as wanted below.
  if (!Read.Ok() && Read.Failure != rfMissing) return false;
  const TValues Mine = Values();
  // For example, say this object changed Preview while another host set ShowSummary to false. Only
  // Preview is written, and ShowSummary's false stays in the file.
  auto Wanted = [&](const char* ASection, const char* AKey, bool AChanged) {
    return AChanged || Ini.FindKey(Ini.FindSection(ASection), AKey) < 0;
  };
  if (Wanted("Options", "CaseSensitive", Mine.CaseSensitive != FBase.CaseSensitive))
    Ini.WriteBool("Options", "CaseSensitive", Mine.CaseSensitive);
  if (Wanted("Options", "TrimBeforeMatch", Mine.TrimBeforeMatch != FBase.TrimBeforeMatch))
    Ini.WriteBool("Options", "TrimBeforeMatch", Mine.TrimBeforeMatch);
  if (Wanted("Options", "ShowSummary", Mine.ShowSummary != FBase.ShowSummary))
    Ini.WriteBool("Options", "ShowSummary", Mine.ShowSummary);
  if (Wanted("Options", "ConfirmLarge", Mine.ConfirmLarge != FBase.ConfirmLarge))
    Ini.WriteBool("Options", "ConfirmLarge", Mine.ConfirmLarge);
  if (Wanted("Options", "MaxCells", Mine.MaxCells != FBase.MaxCells)) Ini.WriteInt64("Options", "MaxCells", Mine.MaxCells);
  if (Wanted("Options", "ReplaceAll", Mine.ReplaceAll != FBase.ReplaceAll))
    Ini.WriteBool("Options", "ReplaceAll", Mine.ReplaceAll);
  if (Wanted("Options", "Preview", Mine.Preview != FBase.Preview)) Ini.WriteBool("Options", "Preview", Mine.Preview);
  if (Wanted("Options", "Scope", Mine.Scope != FBase.Scope)) Ini.WriteString("Options", "Scope", ScopeName(Mine.Scope));
  if (Wanted("Layout", "TreeWidth", Mine.TreeWidth != FBase.TreeWidth))
    Ini.WriteInteger("Layout", "TreeWidth", Mine.TreeWidth);
  if (Wanted("Paths", "DataDir", Mine.DataDir != FBase.DataDir)) Ini.WriteString("Paths", "DataDir", Mine.DataDir);
  if (Wanted("HotKey", "Modifiers", Mine.HotKeyModifiers != FBase.HotKeyModifiers))
    Ini.WriteInteger("HotKey", "Modifiers", Mine.HotKeyModifiers);
  if (Wanted("HotKey", "VK", Mine.HotKeyVK != FBase.HotKeyVK)) Ini.WriteInteger("HotKey", "VK", Mine.HotKeyVK);
  // A file that already says all this is left alone.
  if (!Ini.UpdateFile()) return false;
  // Reading the merged store back brings in other hosts' values and applies the clamps again. That
  // keeps FBase equal to what the file now holds.
  ReadValues(Ini);
  FBase = Values();
  return true;
}

}  // namespace mvn
