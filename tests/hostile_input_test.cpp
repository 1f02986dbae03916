// Hostile files for the four loaders: the CSV table, the INI store, the
// scheme list and the settings. Inputs are generated from fixed seeds
// (random bytes, and valid files broken in the ways files do get broken);
// every load must finish, raise nothing unexpected and give the right
// result: the CSV table and the INI store agree with a plain reference
// reading of the same rules, a scheme list saved and loaded again is the
// same list, and settings stay within their limits.
//
// Run by ctest with a few hundred inputs per loader. scripts/fuzz.sh runs
// the long version, one process per loader:
//   hostile_input_test --long csv|ini|schemes|settings COUNT [FIRST SEED]
// which prints one row: inputs, crashes, hangs, wrong results, slowest
// input, peak memory.
#include <windows.h>
#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/uExcept.h"
#include "base/uText.h"
#include "base/uUnicode.h"
#include "engine/uCsv.h"
#include "store/uIniFile.h"
#include "store/uScheme.h"
#include "store/uSettings.h"
#include "store/uWinFile.h"
#include "support/TestRandom.h"
#include "support/TestSupport.h"

namespace mvn {
namespace {

using test::TRandom;
using test::TTempDir;
using test::WriteWholeFile;
using TClock = std::chrono::steady_clock;
using TTable = std::vector<std::vector<std::string>>;

enum TLoader { lCsv, lIni, lSchemes, lSettings };
const char* const CLoaderNames[] = {"csv", "ini", "schemes", "settings"};

// --- Reference readings ----------------------------------------------------
// Written plainly, a container per row and per line, from the same rules:
// slow and memory-hungry, but easy to check by eye.

TTable ReferenceCsv(const std::string& AText) {
  TTable Rows;
  std::vector<std::string> Row;
  std::string Field;
  bool InQuotes = false, Pending = false;
  auto EndField = [&] {
    Row.push_back(Field);
    Field.clear();
  };
  for (size_t I = 0; I < AText.size(); ++I) {
    const char C = AText[I];
    Pending = true;
    if (InQuotes) {
      if (C == '"' && I + 1 < AText.size() && AText[I + 1] == '"') {
        Field += '"';
        ++I;
      } else if (C == '"') {
        InQuotes = false;
      } else {
        Field += C;
      }
    } else if (C == '\r' || C == '\n') {
      if (C == '\r' && I + 1 < AText.size() && AText[I + 1] == '\n') ++I;
      EndField();
      Rows.push_back(Row);
      Row.clear();
      Pending = false;
    } else if (C == ',') {
      EndField();
    } else if (C == '"' && Field.empty()) {
      InQuotes = true;
    } else {
      Field += C;
    }
  }
  if (Pending) {
    EndField();
    Rows.push_back(Row);
  }
  return Rows;
}

// Sections in first-met order, each with its "name=value" lines.
using TIniDump = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Names compare without regard to ASCII case: the lookups key on this form.
std::string AsciiLowerKey(std::string AName) {
  for (char& C : AName)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return AName;
}

TIniDump ReferenceIni(const std::string& AText) {
  TIniDump Sections;
  // Hashed lookups keep the reference linear on files of many thousands of
  // sections and keys, as the long fuzz run feeds it.
  std::unordered_map<std::string, int> SectionIndex;
  std::vector<std::unordered_map<std::string, size_t>> EntryIndex;
  int Current = -1;
  auto Section = [&](const std::string& AName) {
    auto [It, Added] = SectionIndex.emplace(AsciiLowerKey(AName), static_cast<int>(Sections.size()));
    if (Added) {
      Sections.push_back({AName, {}});
      EntryIndex.emplace_back();
    }
    return It->second;
  };
  size_t Start = 0;
  while (Start < AText.size()) {
    size_t End = AText.find_first_of("\r\n", Start);
    if (End == std::string::npos) End = AText.size();
    const std::string Line = Trim(std::string_view(AText).substr(Start, End - Start));
    Start = End + (End < AText.size() && AText[End] == '\r' && End + 1 < AText.size() && AText[End + 1] == '\n' ? 2 : 1);
    if (Line.empty() || Line[0] == ';' || Line[0] == '#') continue;
    if (Line[0] == '[' && Line.find(']') != std::string::npos) {
      Current = Section(Trim(std::string_view(Line).substr(1, Line.find(']') - 1)));
      continue;
    }
    const size_t Eq = Line.find('=');
    if (Eq == std::string::npos) continue;
    const std::string Name = Trim(std::string_view(Line).substr(0, Eq));
    if (Name.empty()) continue;
    if (Current < 0) Current = Section("");
    std::vector<std::string>& Lines = Sections[Current].second;
    const std::string Stored = Name + "=" + Trim(std::string_view(Line).substr(Eq + 1));
    auto [Same, Added] = EntryIndex[Current].emplace(AsciiLowerKey(Name), Lines.size());
    if (Added) Lines.push_back(Stored);
    else Lines[Same->second] = Stored;
  }
  return Sections;
}

TIniDump Dump(const TWideIniFile& AIni) {
  TIniDump Sections;
  for (int S = 0; S < AIni.SectionCount(); ++S) Sections.push_back({AIni.SectionName(S), AIni.SectionLines(S)});
  return Sections;
}

// --- Inputs ----------------------------------------------------------------

const char kValidCsv[] =
    "\xEF\xBB\xBFSource,Target\r\n北京,Beijing\r\n\"a,b\",\"say \"\"hi\"\"\"\r\n\"multi\r\nline\",x\r\n";
const char kValidSchemes[] =
    "\xEF\xBB\xBF[Sch0]\r\nID=20240101120000000\r\nName=城市\r\nDescription= d \r\nCsvFile=a.csv\r\n"
    "HasHeader=False\r\nSourceColumn=3\r\nTargetColumn=1\r\nMatchMode=whole\r\nPath=甲\\乙\r\n"
    "[Sch7]\r\nName=only a name\r\n; comment\r\n[sch0]\r\nid=dup\r\n";
const char kValidSettings[] =
    "\xEF\xBB\xBF[Options]\r\nCaseSensitive=True\r\nTrimBeforeMatch=False\r\nShowSummary=On\r\n"
    "ConfirmLarge=0\r\nMaxCells=50000\r\n[Layout]\r\nTreeWidth=300\r\n[Paths]\r\nDataDir=D:\\数据\r\n"
    "[HotKey]\r\nModifiers=6\r\nVK=112\r\n";

std::string ValidFile(TLoader ALoader) {
  switch (ALoader) {
    case lCsv: return kValidCsv;
    case lSettings: return kValidSettings;
    default: return kValidSchemes;
  }
}

// The valid file's text without its byte-order mark, as UTF-16 bytes.
std::string AsUtf16(const std::string& AUtf8, bool ABigEndian) {
  return test::Utf16FileBytes(Utf8ToWide(AUtf8.substr(3)), ABigEndian);
}

void InsertAt(TRandom& ARandom, std::string& AText, const std::string& AWhat) {
  AText.insert(ARandom.Below(AText.size() + 1), AWhat);
}

std::string RandomBytes(TRandom& ARandom, size_t ALength, bool AStructured) {
  static const char kStructure[] = ",\"\r\n[]=;# \t0123456789+-ae";
  std::string Bytes(ALength, '\0');
  for (char& B : Bytes)
    B = AStructured && ARandom.Chance(70) ? kStructure[ARandom.Below(sizeof kStructure - 1)]
                                           : static_cast<char>(ARandom.Below(256));
  return Bytes;
}

// One hostile input for ALoader from ASeed. ALong makes the long lines and
// the many sections larger.
std::string MakeInput(TLoader ALoader, uint64_t ASeed, bool ALong) {
  TRandom R(ASeed * 4 + ALoader);
  std::string Text = ValidFile(ALoader);
  switch (R.Below(12)) {
    case 0:
      return RandomBytes(R, R.Below(2000), false);
    case 1:
      return RandomBytes(R, R.Below(2000), true);
    case 2:  // flips, insertions and deletions in a valid file
      for (size_t K = R.Between(1, 8); K > 0 && !Text.empty(); --K) {
        const size_t At = R.Below(Text.size());
        switch (R.Below(3)) {
          case 0: Text[At] = static_cast<char>(R.Below(256)); break;
          case 1: Text.insert(At, 1, static_cast<char>(R.Below(256))); break;
          default: Text.erase(At, R.Between(1, 16)); break;
        }
      }
      return Text;
    case 3: {  // a byte-order mark cut short
      static const char* const kMarks[] = {"\xEF", "\xEF\xBB", "\xFF", "\xFE", "\xEF\xBB\xBF\xEF\xBB"};
      return kMarks[R.Below(5)] + Text.substr(3);
    }
    case 4: {  // UTF-16 with an odd number of bytes
      std::string Wide = AsUtf16(Text, R.Chance(50));
      if (R.Chance(50)) Wide.pop_back();
      else Wide.push_back(static_cast<char>(R.Below(256)));
      return Wide;
    }
    case 5: {  // UTF-16 with unpaired surrogates
      std::wstring Wide = Utf8ToWide(Text.substr(3));
      for (size_t K = R.Between(1, 4); K > 0; --K)
        Wide.insert(Wide.begin() + static_cast<std::ptrdiff_t>(R.Below(Wide.size() + 1)),
                    static_cast<wchar_t>(R.Chance(50) ? 0xD800 + R.Below(0x400) : 0xDC00 + R.Below(0x400)));
      return test::Utf16FileBytes(Wide, R.Chance(50));
    }
    case 6:  // unbalanced quotes
      for (size_t K = R.Between(1, 5); K > 0; --K) InsertAt(R, Text, "\"");
      return Text;
    case 7:  // NUL bytes
      for (size_t K = R.Between(1, 6); K > 0; --K) InsertAt(R, Text, std::string(R.Between(1, 3), '\0'));
      return Text;
    case 8: {  // a very long line
      const size_t Length = R.Between(1, ALong ? 1 << 20 : 1 << 16);
      const char Filler = "x,\"=[ "[R.Below(6)];
      InsertAt(R, Text, "k=" + std::string(Length, Filler));
      return Text;
    }
    case 9: {  // thousands of sections
      std::string Many;
      const size_t Count = R.Between(1000, ALong ? 20000 : 4000);
      for (size_t S = 0; S < Count; ++S)
        Many += "[Sch" + std::to_string(R.Below(Count + 50)) + "]\r\nID=" + std::to_string(S) + "\r\nName=n\r\n";
      return Text + Many;
    }
    case 10: {  // huge and malformed numbers
      static const char* const kNumbers[] = {"99999999999999999999999", "-9223372036854775809", "+-5", "--1",
                                             "2147483648", "-2147483649", "1e9", "0x10", "", " 7 ", "-0"};
      for (const char* Key : {"SourceColumn=", "TargetColumn=", "MaxCells=", "TreeWidth=", "VK=", "Modifiers="}) {
        const size_t At = Text.find(Key);
        const std::string Number = kNumbers[R.Below(11)];
        if (At != std::string::npos) Text.insert(At + std::strlen(Key), Number + "\r\n" + Key + Number);
      }
      return Text;
    }
    default: {  // the same names again in other cases, and lines without ends
      std::string More;
      for (size_t K = R.Between(1, 50); K > 0; --K)
        More += R.Chance(50) ? "[SCH" + std::to_string(R.Below(3)) + "]\r" : "nAmE=" + std::to_string(K) + "\n";
      return Text + More;
    }
  }
}

// --- Checks ----------------------------------------------------------------

struct TStats {
  size_t Inputs = 0;
  size_t Wrong = 0;
  double SlowestMs = 0;
  uint64_t SlowestSeed = 0;
  std::vector<std::string> Failures;  // the first few, with their seeds

  void Fail(uint64_t ASeed, const std::string& AWhat) {
    ++Wrong;
    if (Failures.size() < 10) Failures.push_back("seed " + std::to_string(ASeed) + ": " + AWhat);
  }
};

// A table as rows of fields, through the public reads only.
TTable TableOf(const TCsvData& ACsv) {
  TTable Rows(static_cast<size_t>(ACsv.RowCount()));
  for (int32_t R = 0; R < ACsv.RowCount(); ++R) {
    Rows[R] = ACsv.RowFields(R);
    // Cell agrees with the row at its two ends.
    const int32_t Last = static_cast<int32_t>(Rows[R].size()) - 1;
    if (ACsv.Cell(R, 0) != Rows[R][0] || ACsv.Cell(R, Last) != Rows[R][Last] || ACsv.FieldCount(R) != Last + 1)
      Rows[R].push_back("<cell differs from the row>");
  }
  return Rows;
}

void CheckCsv(const std::string& ABytes, const std::string& AFile, uint64_t ASeed, TStats& AStats) {
  TCsvData Csv;
  WriteWholeFile(AFile, ABytes);
  Csv.LoadFromFile(AFile);
  const TTable Expected = ReferenceCsv(TCsvData::DecodeBytesToUTF8(ABytes));
  size_t Width = 0;
  for (const auto& Row : Expected) Width = std::max(Width, Row.size());
  if (TableOf(Csv) != Expected) AStats.Fail(ASeed, "table differs from the reference reading");
  if (Csv.ColCount() != static_cast<int32_t>(Width)) AStats.Fail(ASeed, "column count");
  if (!Csv.Cell(Csv.RowCount(), 0).empty() || !Csv.Cell(0, Csv.ColCount()).empty() || !Csv.Cell(-1, -1).empty())
    AStats.Fail(ASeed, "a cell outside the table is not empty");
  // A failed load leaves the table as it was.
  try {
    Csv.LoadFromFile(AFile + ".missing");
    AStats.Fail(ASeed, "loading a missing file did not raise");
  } catch (const Exception&) {
  }
  if (TableOf(Csv) != Expected) AStats.Fail(ASeed, "a failed load changed the table");
}

void CheckIni(const std::string& ABytes, const std::string& AFile, uint64_t ASeed, TStats& AStats) {
  WriteWholeFile(AFile, ABytes);
  TWideIniFile Ini(AFile);
  if (!Ini.Load().Ok()) AStats.Fail(ASeed, "a readable file was not read");
  const TIniDump Loaded = Dump(Ini);
  if (Loaded != ReferenceIni(ReadFileTextU(AFile))) AStats.Fail(ASeed, "store differs from the reference reading");
  // Written and read back: the same store.
  const std::string Content = Ini.Content();
  WriteWholeFile(AFile, Content);
  TWideIniFile Again(AFile);
  Again.Load();
  if (Dump(Again) != Loaded || Again.Content() != Content) AStats.Fail(ASeed, "rewrite changed the store");
}

bool SameSchemes(const TSchemeList& A, const TSchemeList& B) {
  if (A.Count() != B.Count()) return false;
  for (int I = 0; I < A.Count(); ++I) {
    const TScheme &X = A.Items(I), &Y = B.Items(I);
    if (X.Id != Y.Id || X.Name != Y.Name || X.Description != Y.Description || X.CsvFile != Y.CsvFile ||
        X.HasHeader != Y.HasHeader || X.SourceColumn != Y.SourceColumn || X.TargetColumn != Y.TargetColumn ||
        X.MatchMode != Y.MatchMode || X.Path != Y.Path)
      return false;
  }
  return true;
}

void CheckSchemes(const std::string& ABytes, const std::string& AFile, uint64_t ASeed, TStats& AStats) {
  WriteWholeFile(AFile, ABytes);
  TSchemeList List(AFile);
  List.Load();
  if (!List.Loaded()) AStats.Fail(ASeed, "a readable file was not loaded");
  if (List.Count() > 10000) AStats.Fail(ASeed, "more than 10,000 schemes");
  if (List.Modified()) AStats.Fail(ASeed, "a list fresh from its file counts as changed");
  if (!List.Save()) AStats.Fail(ASeed, "save failed");
  TSchemeList Again(AFile);
  Again.Load();
  if (!SameSchemes(List, Again)) AStats.Fail(ASeed, "saved and loaded again, the list differs");
}

void CheckSettings(const std::string& ABytes, const std::string& AFile, uint64_t ASeed, TStats& AStats) {
  WriteWholeFile(AFile, ABytes);
  TAppSettings Settings(AFile);
  Settings.Load();
  if (!Settings.Loaded()) AStats.Fail(ASeed, "a readable file was not loaded");
  if (Settings.MaxCells < 1 || Settings.TreeWidth < 100) AStats.Fail(ASeed, "a value outside its limits");
  if (!Settings.Save()) AStats.Fail(ASeed, "save failed");
  TAppSettings Again(AFile);
  Again.Load();
  if (Again.CaseSensitive != Settings.CaseSensitive || Again.TrimBeforeMatch != Settings.TrimBeforeMatch ||
      Again.ShowSummary != Settings.ShowSummary || Again.ConfirmLarge != Settings.ConfirmLarge ||
      Again.MaxCells != Settings.MaxCells || Again.TreeWidth != Settings.TreeWidth ||
      Again.DataDir != Settings.DataDir || Again.HotKeyModifiers != Settings.HotKeyModifiers ||
      Again.HotKeyVK != Settings.HotKeyVK)
    AStats.Fail(ASeed, "saved and loaded again, the settings differ");
}

using TCheck = void (*)(const std::string&, const std::string&, uint64_t, TStats&);
const TCheck CChecks[] = {&CheckCsv, &CheckIni, &CheckSchemes, &CheckSettings};

// --- Running ---------------------------------------------------------------

// A load that takes longer than this is taken for a hang: the process
// reports it and stops, rather than waiting for the test's time-out.
std::atomic<int64_t> GInputStartMs{-1};
std::atomic<uint64_t> GCurrentSeed{0};
TLoader GCurrentLoader = lCsv;
constexpr int64_t kHangMs = 20000;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now().time_since_epoch()).count();
}

void StartWatchdog() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    std::thread([] {
      for (;;) {
        Sleep(200);
        const int64_t Start = GInputStartMs.load();
        if (Start >= 0 && NowMs() - Start > kHangMs) {
          std::printf("HANG %s seed %llu\n", CLoaderNames[GCurrentLoader],
                      static_cast<unsigned long long>(GCurrentSeed.load()));
          std::fflush(stdout);
          TerminateProcess(GetCurrentProcess(), 3);
        }
      }
    }).detach();
  });
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* AInfo) {
  std::printf("CRASH %s seed %llu code %08lX\n", CLoaderNames[GCurrentLoader],
              static_cast<unsigned long long>(GCurrentSeed.load()),
              static_cast<unsigned long>(AInfo->ExceptionRecord->ExceptionCode));
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 4);
  return EXCEPTION_EXECUTE_HANDLER;
}

TStats RunLoader(TLoader ALoader, uint64_t AFirstSeed, size_t ACount, bool ALong) {
  StartWatchdog();
  SetUnhandledExceptionFilter(&ReportCrash);
  GCurrentLoader = ALoader;
  TTempDir Dir("敌意 输入");
  const std::string File = Dir.File(ALoader == lSettings ? "settings.ini" : ALoader == lCsv ? "映射.csv" : "schemes.ini");
  TStats Stats;
  for (uint64_t Seed = AFirstSeed; Seed < AFirstSeed + ACount; ++Seed) {
    const std::string Bytes = MakeInput(ALoader, Seed, ALong);
    GCurrentSeed = Seed;
    const auto Start = TClock::now();
    GInputStartMs = NowMs();
    try {
      CChecks[ALoader](Bytes, File, Seed, Stats);
    } catch (...) {
      Stats.Fail(Seed, "unexpected exception: " + DescribeCurrentException().Message);
    }
    GInputStartMs = -1;
    const double Ms = std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
    if (Ms > Stats.SlowestMs) {
      Stats.SlowestMs = Ms;
      Stats.SlowestSeed = Seed;
    }
    ++Stats.Inputs;
  }
  return Stats;
}

std::string Failures(const TStats& AStats) {
  std::string Text;
  for (const std::string& F : AStats.Failures) Text += F + "\n";
  return Text;
}

constexpr size_t kCiInputs = 200;

TEST(HostileInput, CsvTable) {
  const TStats Stats = RunLoader(lCsv, 1, kCiInputs, false);
  EXPECT_EQ(Stats.Wrong, 0u) << Failures(Stats);
}

TEST(HostileInput, IniStore) {
  const TStats Stats = RunLoader(lIni, 1, kCiInputs, false);
  EXPECT_EQ(Stats.Wrong, 0u) << Failures(Stats);
}

TEST(HostileInput, SchemeList) {
  const TStats Stats = RunLoader(lSchemes, 1, kCiInputs, false);
  EXPECT_EQ(Stats.Wrong, 0u) << Failures(Stats);
}

TEST(HostileInput, Settings) {
  const TStats Stats = RunLoader(lSettings, 1, kCiInputs, false);
  EXPECT_EQ(Stats.Wrong, 0u) << Failures(Stats);
}

// Files at the size limit are read; one byte more is refused by every
// loader without harm: the CSV table raises and stays as it was, the scheme
// list and the settings stay not loaded and never write over the file.
TEST(HostileInput, FilesAtAndOverTheLimit) {
  TTempDir Dir("极限 大小");
  const std::string File = Dir.File("big");
  std::string AtLimit = "a,b\r\n" + std::string(kMaxReadFileBytes - 5, '\n');
  WriteWholeFile(File, AtLimit);
  TCsvData Csv;
  Csv.LoadFromFile(File);
  EXPECT_EQ(Csv.RowCount(), static_cast<int32_t>(kMaxReadFileBytes - 4));
  EXPECT_EQ(Csv.Cell(0, 1), "b");

  const std::string OverLimit = std::string(kValidSchemes) + std::string(kMaxReadFileBytes, '#');
  WriteWholeFile(File, OverLimit);
  EXPECT_THROW(Csv.LoadFromFile(File), Exception);
  EXPECT_EQ(Csv.RowCount(), static_cast<int32_t>(kMaxReadFileBytes - 4));
  EXPECT_EQ(Csv.Cell(0, 1), "b");

  TWideIniFile Ini(File);
  EXPECT_EQ(Ini.Load().Failure, rfTooLarge);
  EXPECT_EQ(Ini.SectionCount(), 0);
  TSchemeList List(File);
  List.Load();
  EXPECT_FALSE(List.Loaded());
  EXPECT_FALSE(List.Save());
  TAppSettings Settings(File);
  Settings.Load();
  EXPECT_FALSE(Settings.Loaded());
  EXPECT_FALSE(Settings.Save());
  EXPECT_EQ(test::ReadWholeFile(File), OverLimit);

  // Exactly at the limit: an INI of one section and many keys still loads.
  std::string Keys = "[Sch0]\r\nID=x\r\n";
  for (size_t K = 0; Keys.size() < kMaxReadFileBytes - 32; ++K) Keys += "k" + std::to_string(K) + "=1\r\n";
  Keys.resize(kMaxReadFileBytes, '\n');
  WriteWholeFile(File, Keys);
  List.Load();
  ASSERT_TRUE(List.Loaded());
  EXPECT_EQ(List.Count(), 1);
}

// --- The long run ----------------------------------------------------------

int RunLong(const std::string& ALoader, size_t ACount, uint64_t AFirstSeed) {
  const auto Found = std::find(std::begin(CLoaderNames), std::end(CLoaderNames), ALoader);
  if (Found == std::end(CLoaderNames)) {
    std::printf("unknown loader %s\n", ALoader.c_str());
    return 2;
  }
  const TLoader Loader = static_cast<TLoader>(Found - std::begin(CLoaderNames));
  const TStats Stats = RunLoader(Loader, AFirstSeed, ACount, true);
  PROCESS_MEMORY_COUNTERS Memory{};
  Memory.cb = sizeof Memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &Memory, sizeof Memory);
  std::printf("%-9s %8zu %8d %6d %7zu %10.1f ms (seed %llu) %9.1f MiB\n", ALoader.c_str(), Stats.Inputs, 0, 0,
              Stats.Wrong, Stats.SlowestMs, static_cast<unsigned long long>(Stats.SlowestSeed),
              static_cast<double>(Memory.PeakWorkingSetSize) / 1048576.0);
  for (const std::string& F : Stats.Failures) std::printf("  wrong: %s\n", F.c_str());
  return Stats.Wrong == 0 ? 0 : 1;
}

}  // namespace
}  // namespace mvn

int main(int AArgc, char** AArgv) {
  // A fifth argument starts the run at another seed, to look at one input again.
  if ((AArgc == 4 || AArgc == 5) && std::string(AArgv[1]) == "--long")
    return mvn::RunLong(AArgv[2], std::stoul(AArgv[3]), AArgc == 5 ? std::stoull(AArgv[4]) : 1000000);
  testing::InitGoogleTest(&AArgc, AArgv);
  return RUN_ALL_TESTS();
}
