// An in-memory INI store: the whole file is read at once, reads and writes
// work on memory, and UpdateFile rewrites the whole file. Reads UTF-8 (with
// or without BOM), UTF-16 with BOM and the ANSI code page; always writes
// UTF-8 with BOM and CR LF. Section and key names compare ASCII
// case-insensitively. Nothing here raises for file failures.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "store/uWinFile.h"

namespace mvn {

class TWideIniFile {
 public:
  // Does not touch the file; the store starts empty and modified, so that
  // writes followed by UpdateFile replace the file with exactly them.
  explicit TWideIniFile(std::string AUtf8Path);
  TWideIniFile(const TWideIniFile&) = delete;
  TWideIniFile& operator=(const TWideIniFile&) = delete;

  const std::string& Path() const { return FPath; }

  // Replaces the memory with the file's content. A missing file leaves the
  // store empty and modified; an unreadable one leaves it empty. The result
  // tells the two apart (rfMissing, or the reason the file could not be read).
  TReadResult Load();
  // Writes the whole memory to the file unless it is unchanged and the file
  // exists. The old file is replaced in one step or kept as it was; the
  // result tells which.
  bool UpdateFile();

  std::string ReadString(const std::string& ASection, const std::string& AKey, const std::string& ADefault) const;
  bool ReadBool(const std::string& ASection, const std::string& AKey, bool ADefault) const;
  int32_t ReadInteger(const std::string& ASection, const std::string& AKey, int32_t ADefault) const;
  int64_t ReadInt64(const std::string& ASection, const std::string& AKey, int64_t ADefault) const;

  void WriteString(const std::string& ASection, const std::string& AKey, const std::string& AValue);
  void WriteBool(const std::string& ASection, const std::string& AKey, bool AValue);
  void WriteInteger(const std::string& ASection, const std::string& AKey, int32_t AValue);
  void WriteInt64(const std::string& ASection, const std::string& AKey, int64_t AValue);

  int FindSection(const std::string& ASection) const;
  int AddSection(const std::string& ASection);
  // The entry of that name in the section (ASCII case-insensitively), as a
  // handle for PutKeyValue, or -1.
  int FindKey(int ASectionIdx, const std::string& AKey) const;
  void PutKeyValue(int ASectionIdx, const std::string& AKey, const std::string& AValue);

  // What the store holds, section by section; each entry is one
  // "name=value" line.
  int SectionCount() const { return static_cast<int>(FSections.size()); }
  std::string SectionName(int AIndex) const;
  std::vector<std::string> SectionLines(int AIndex) const;
  size_t EntryCount() const { return FEntries.size(); }
  bool Modified() const { return FModified; }
  // The bytes UpdateFile writes.
  std::string Content() const;

 private:
  // From entry FirstEntry on, the entries belong to Section (until the next
  // run): entries come a section at a time, so this costs far less than a
  // section number per entry.
  struct TRun {
    uint32_t FirstEntry;
    uint32_t Section;
  };
  // An open-addressed table of indexes (plus one; 0 is a free slot).
  struct THashSlots {
    std::vector<uint32_t> Slots;
    size_t Used = 0;
  };

  void Clear();
  void Parse(std::string AText);
  // Stores AParts one after the other as one item at the end of the pool
  // and returns where it starts.
  uint32_t StoreItem(std::initializer_list<std::string_view> AParts);
  std::string_view Item(uint32_t AOffset) const;
  std::string_view EntryName(uint32_t AEntry) const;
  uint32_t SectionOf(uint32_t AEntry) const;
  int FindSectionView(std::string_view ASection) const;
  int AddSectionView(std::string_view AName);
  int LookUpKey(int ASectionIdx, std::string_view AKey) const;
  void PutKeyValueView(int ASectionIdx, std::string_view AKey, std::string_view AValue);
  void InsertSlot(THashSlots& ATable, uint32_t AHash, uint32_t AIndex, bool AIsEntry);
  void Grow(THashSlots& ATable, bool AIsEntry);
  uint32_t HashOfEntry(uint32_t AEntry, uint32_t ASection) const;
  // Entry indexes grouped by section, each section's in their own order,
  // and where each section's group starts.
  void GroupBySection(std::vector<uint32_t>& AOrder, std::vector<uint32_t>& AStart) const;
  uint32_t HashOfSection(uint32_t AIndex) const;

  std::string FPath;
  // Every section name and entry line, each ended by a line feed (the last
  // one may lack it): a container and a string per line would make a
  // 16 MiB file cost many times its size inside Excel. A file's text
  // becomes the pool in place as it is parsed.
  std::string FPool;
  size_t FPoolEnd = 0;      // where the next item goes
  bool FPoolOpen = false;   // the last item has no line feed yet
  std::vector<uint32_t> FSections;  // where each section's name starts
  std::vector<uint32_t> FEntries;   // where each entry's line starts, in the order first met or added
  std::vector<TRun> FRuns;
  // Names to indexes, so that loading a section of many keys stays linear.
  THashSlots FSectionSlots;
  THashSlots FEntrySlots;
  bool FModified = true;
};

}  // namespace mvn
