// The scheme record and the scheme list bound to schemes.ini.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/uWinFile.h"

namespace mvn {

enum TMatchMode { mmWhole = 0, mmPartial = 1 };

// "partial" for mmPartial, "whole" otherwise.
std::string MatchModeToStr(TMatchMode AMode);
// mmPartial only for "partial" (trimmed, any ASCII case); mmWhole for
// anything else, the empty text included.
TMatchMode StrToMatchMode(const std::string& AText);

// One named, reusable replacement. The record checks nothing itself.
struct TScheme {
  std::string Id;
  std::string Name;
  std::string Description;
  std::string CsvFile;  // bare file name inside the data directory
  bool HasHeader = true;
  int SourceColumn = 1;  // 1-based CSV columns
  int TargetColumn = 2;
  TMatchMode MatchMode = mmPartial;
  std::string Path;  // hierarchy levels separated by "\", empty at the top

  // DataDir followed directly by CsvFile.
  std::string CsvFullPath() const;
};

// The ordered list of schemes bound to schemes.ini: one section per scheme,
// named Sch0, Sch1 ... in list order. The list owns its schemes; references
// to them stay valid until they are deleted, the list is reloaded, or the
// file is found to have lost them (another program deleted them).
//
// Several hosts share one file, so the file is the truth: the list keeps
// what it last read or wrote, tells its own changes (schemes added, edited
// or deleted, known by Id) from that, and puts only those onto the file as
// it is at the time of a save or a refresh.
class TSchemeList {
 public:
  // Reads nothing; Load does.
  explicit TSchemeList(std::string AFilePath);
  TSchemeList(const TSchemeList&) = delete;
  TSchemeList& operator=(const TSchemeList&) = delete;

  const std::string& FilePath() const { return FFilePath; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // 0 <= AIndex < Count().
  TScheme& Items(int AIndex) { return *FItems[AIndex].Scheme; }
  const TScheme& Items(int AIndex) const { return *FItems[AIndex].Scheme; }

  // Replaces the list with the file's schemes; a missing file gives an
  // empty list. A file that is there but cannot be read (locked, too large,
  // a read error) leaves the list as it was and marks it not loaded, until
  // a later Load reads the file.
  void Load();
  // Takes the file's list when the file no longer holds what this list last
  // read or wrote, keeping this list's own unsaved changes on top of it. A
  // file that cannot be read just now leaves the list as it is (false).
  bool Refresh();
  // Writes this list's changes onto the file as it is now, then the whole
  // file from the result, which the list then holds. A scheme edited here
  // and also changed elsewhere keeps this edit (and the trace says so). On
  // failure the old file is kept as it was and the result is false. A list
  // that is not loaded, or a file that cannot be read just now, is never
  // written over.
  bool Save();
  // Saves only when this list has changes of its own, so that a host that
  // changed nothing does not write at all. True when nothing needed saving.
  bool SaveIfModified();
  // Where the list reports what a reader of the trace should know.
  void SetOnTrace(std::function<void(const std::string&)> AOnTrace) { FOnTrace = std::move(AOnTrace); }

  // False while the file was found but could not be read.
  bool Loaded() const { return FLoadFailure.Ok(); }
  // Why the file could not be read, as a sentence; empty when Loaded().
  std::string LoadError() const { return DescribeReadFailure(FLoadFailure); }
  // The list has changes of its own since it last read or wrote the file.
  bool Modified() const;
  // Appends a scheme with the defaults and a fresh 21-digit Id.
  TScheme& Add();
  // Does nothing for an index outside the list.
  void Delete(int AIndex);
  // First scheme whose Id equals AId byte for byte, or -1.
  int IndexOfId(const std::string& AId) const;

 private:
  // A scheme of the list, and a number that stays with it for the list's
  // life: a scheme edited here is still the same one, and one deleted and
  // another added are not, whatever their Ids or addresses.
  struct TItem {
    std::unique_ptr<TScheme> Scheme;
    uint64_t Serial;
  };
  // A scheme as the file held it when last read or written, and the item
  // that stands for it (0 when none does any more: deleted here).
  struct TBaseItem {
    TScheme Saved;
    uint64_t Serial;
  };

  std::string NewId();
  // The schemes in the file, in file order.
  static TReadResult ReadFile(const std::string& APath, std::vector<TScheme>& ASchemes);
  // Makes the list the file's schemes with this list's changes put in, and
  // the file's schemes its new base.
  void MergeOnto(std::vector<TScheme> ADisk, bool ATraceConflicts);
  // The list now stands for the file exactly.
  void TakeAsBase();
  void Trace(const std::string& AMessage) const;

  std::vector<TItem> FItems;
  std::vector<TBaseItem> FBase;
  uint64_t FNextSerial = 1;
  std::string FFilePath;
  std::mt19937 FRandom;
  TReadResult FLoadFailure;
  std::function<void(const std::string&)> FOnTrace;
};

}  // namespace mvn
