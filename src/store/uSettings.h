// The user's options that survive a restart of the host, bound to
// settings.ini beside the add-in module.
#pragma once
#include <cstdint>
#include <string>

#include "store/uWinFile.h"

namespace mvn {

class TWideIniFile;

// Where Batch Replace works: the selection, the used range of the active
// worksheet, or that of every worksheet of the active workbook.
enum TReplaceScope { rsSelection, rsSheet, rsWorkbook };

// The scope's name in settings.ini, and back; a name not known (or missing)
// is the selection.
const char* ScopeName(TReplaceScope AScope);
TReplaceScope ScopeFromName(const std::string& AName);

class TAppSettings {
 public:
  // Bound to SettingsIniPath; every field at its default, nothing read.
  TAppSettings();
  // Bound to another file (a second object, or a test's own folder).
  explicit TAppSettings(std::string AFilePath);

  const std::string& FilePath() const { return FFilePath; }

  // Reads the file over the current values: a missing key, or a value that
  // is not a number, keeps what the field held. MaxCells ends up at least 1
  // and TreeWidth at least 100 (a smaller one falls back to 220). A file
  // that is there but cannot be read leaves every field as it was and marks
  // the object not loaded, until a later read succeeds.
  void ReadFromIni();
  void Load() { ReadFromIni(); }
  // Reads the file again and writes it back as it is now with this object's
  // changed values put in (those that differ from what it last read or
  // wrote): a value another host saved meanwhile survives, and so do
  // sections and keys this object does not know. A key of ours missing from
  // the file is written too. The fields then hold the file's values. On
  // failure the old file is kept as it was and the result is false. An
  // object whose file could not be read never writes: its values are
  // defaults, not the user's.
  bool Save();

  // False while the file was found but could not be read.
  bool Loaded() const { return FLoadFailure.Ok(); }
  // Why the file could not be read, as a sentence; empty when Loaded().
  std::string LoadError() const { return DescribeReadFailure(FLoadFailure); }

  bool CaseSensitive = false;
  bool TrimBeforeMatch = true;
  bool ShowSummary = true;
  bool ConfirmLarge = true;
  int64_t MaxCells = 20000;  // above this many cells a run asks first
  bool ReplaceAll = false;   // partial mode: every listed value in a cell
  bool Preview = false;      // a run lists its changes before writing them
  TReplaceScope Scope = rsSelection;
  int32_t TreeWidth = 220;   // pixels, scheme picker's tree
  std::string DataDir;       // empty: the default data directory
  // Hotkey registration flags (1 Alt, 2 Ctrl, 4 Shift, 8 Win) and the
  // virtual key; 0 in either means no hotkey. Ctrl+Alt+R by default.
  int32_t HotKeyModifiers = 3;
  int32_t HotKeyVK = 82;

 private:
  // The fields' values, as the file held them when last read or written.
  struct TValues {
    bool CaseSensitive, TrimBeforeMatch, ShowSummary, ConfirmLarge;
    int64_t MaxCells;
    bool ReplaceAll;
    bool Preview;
    TReplaceScope Scope;
    int32_t TreeWidth;
    std::string DataDir;
    int32_t HotKeyModifiers, HotKeyVK;
  };
  TValues Values() const;
  void ReadValues(const TWideIniFile& AIni);

  std::string FFilePath;
  TReadResult FLoadFailure;
  TValues FBase = Values();
};

}  // namespace mvn
