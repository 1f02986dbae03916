// Throughput of Batch Replace's matching: the indexed matcher against the
// plain walk over the pairs, on a million generated cells, for mappings of 10,
// 1,000 and 100,000 pairs, whole and partial mode, with and without regard to
// case; in partial mode also replacing every listed value, beside the first
// pair's. Then the host calls of whole runs through the stand-in, with the time
// they would cost in Excel by a model built on published figures. Prints
// figures; checks nothing but that both matchers count alike.
//
//   bench_replace [--quick] [--walk-seconds N] [--no-host | --host-only]
#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BenchMemory.h"
#include "base/uComPtr.h"
#include "base/uUnicode.h"
#include "engine/uMatchIndex.h"
#include "engine/uReplace.h"
#include "engine/uStrUtil.h"
#include "engine/uUtils.h"
#include "fakeexcel/FakeExcel.h"
#include "store/uUtils.h"
#include "support/TestRandom.h"

namespace mvn {
namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point AStart) {
  return std::chrono::duration<double>(TClock::now() - AStart).count();
}

using test::TRandom;

// Mixed text: runs of ASCII letters and digits and runs of common CJK
// characters (3,000 of them).
std::wstring RandomText(TRandom& ARandom, size_t ALength) {
  static const char kAscii[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
  std::wstring Text;
  while (Text.size() < ALength) {
    const bool Cjk = ARandom.Below(2) == 0;
    for (size_t Run = ARandom.Between(1, 6); Run > 0 && Text.size() < ALength; --Run)
      Text += Cjk ? static_cast<wchar_t>(0x4E00 + ARandom.Below(3000)) : static_cast<wchar_t>(kAscii[ARandom.Below(64)]);
  }
  return Text;
}

std::wstring Recase(TRandom& ARandom, std::wstring AText) {
  for (wchar_t& C : AText)
    if (((C >= L'a' && C <= L'z') || (C >= L'A' && C <= L'Z')) && ARandom.Below(2)) C ^= 0x20;
  return AText;
}

// Sources of 4 to 12 characters for partial mode, 10 to 40 for whole mode
// (a whole-mode hit is a cell that equals a source).
TMapping MakeMapping(size_t APairs, TMatchMode AMode, uint64_t ASeed) {
  TRandom Random(ASeed);
  TMapping Mapping;
  Mapping.Srcs.reserve(APairs);
  Mapping.Tgts.reserve(APairs);
  for (size_t I = 0; I < APairs; ++I) {
    const size_t Length = AMode == mmWhole ? Random.Between(10, 40) : Random.Between(4, 12);
    Mapping.Srcs.push_back(WideToUtf8(RandomText(Random, Length)));
    Mapping.Tgts.push_back(WideToUtf8(RandomText(Random, Random.Between(1, 12))));
  }
  return Mapping;
}

// Cells of 10 to 40 characters, a third of them built on a source (in
// whole mode: equal to it), recased at random when case is ignored.
std::vector<TVariant> MakeCells(size_t ACount, const TMapping& AMapping, TMatchMode AMode, bool ACaseSensitive,
                                uint64_t ASeed) {
  TRandom Random(ASeed);
  std::vector<TVariant> Cells;
  Cells.reserve(ACount);
  for (size_t I = 0; I < ACount; ++I) {
    std::wstring Text;
    if (Random.Below(3) == 0) {
      std::wstring Src = Utf8ToWide(AMapping.Srcs[Random.Below(AMapping.Srcs.size())]);
      if (!ACaseSensitive) Src = Recase(Random, Src);
      if (AMode == mmWhole) {
        Text = Src;
      } else {
        const size_t Length = Random.Between(std::max<size_t>(10, Src.size()), 40);
        Text = RandomText(Random, Length - Src.size());
        Text.insert(Random.Below(Text.size() + 1), Src);
      }
    } else {
      Text = RandomText(Random, Random.Between(10, 40));
    }
    Cells.push_back(TVariant::FromString(Text.data(), Text.size()));
  }
  return Cells;
}

struct TRun {
  size_t Cells = 0;
  int64_t Matched = 0;
  int64_t Replaced = 0;
  double Seconds = 0;
  double Rate() const { return Seconds > 0 ? Cells / Seconds : 0; }
};

// The inner loop of a run (ProcessArea): text of the value, trimmed; the
// match and the new text; the count; with AKeepChanges, the change kept for
// writing as ProcessArea keeps it. Stops after ASeconds or ALimit cells.
TRun MatchCells(const std::vector<TVariant>& ACells, const TCellMatcher& AMatcher, bool AKeepChanges,
                double ASeconds = 1e9, size_t ALimit = SIZE_MAX) {
  TRun Run;
  std::vector<TChangeItem> Changes;
  std::wstring Buffer;
  std::wstring NewText;
  const TClock::time_point Start = TClock::now();
  const size_t Count = std::min(ACells.size(), ALimit);
  for (size_t From = 0; From < Count; From += 1000) {
    const size_t To = std::min(Count, From + 1000);
    for (size_t I = From; I < To; ++I) {
      const std::wstring_view Text = CellMatchText(ACells[I].Value(), true, Buffer);
      if (Text.empty()) continue;
      const TCellMatch Result = AMatcher.Match(Text, NewText);
      if (Result == cmNone) continue;
      ++Run.Matched;
      if (Result == cmSame) continue;
      ++Run.Replaced;
      if (AKeepChanges) Changes.push_back({static_cast<int32_t>(I + 1), 1, std::move(NewText)});
    }
    Run.Cells = To;
    if (SecondsSince(Start) > ASeconds) break;
  }
  Run.Seconds = SecondsSince(Start);
  return Run;
}

// The limit: a value turned into text and lower-cased, nothing matched.
TRun FloorCells(const std::vector<TVariant>& ACells) {
  TRun Run;
  std::wstring Buffer;
  std::wstring Lower;
  size_t Sum = 0;
  const TClock::time_point Start = TClock::now();
  for (const TVariant& Cell : ACells) {
    const std::wstring_view Text = CellMatchText(Cell.Value(), true, Buffer);
    Lower.assign(Text);
    LowerInPlace(Lower);
    Sum += Lower.empty() ? 0 : static_cast<unsigned short>(Lower.back());
  }
  Run.Seconds = SecondsSince(Start);
  Run.Cells = ACells.size();
  Run.Matched = static_cast<int64_t>(Sum & 1);  // keeps the loop from being dropped
  return Run;
}

struct TOptions {
  size_t Cells = 1000000;
  double WalkSeconds = 10;
  bool Host = true;
  bool HostOnly = false;
};

struct TTarget {
  std::string What;
  bool Met;
};

void RunCases(const TOptions& AOptions, std::vector<TTarget>& ATargets) {
  std::printf("%-7s %-6s %6s | %7s %6s %6s | %10s %10s %6s | %9s %10s %6s | %10s %5s | %10s %6s\n", "mode", "case",
              "pairs", "build s", "MB", "states", "index c/s", "+list c/s", "match", "walk c/s", "walk cells",
              "x walk", "floor c/s", "%flr", "every c/s", "/first");
  for (TMatchMode Mode : {mmWhole, mmPartial}) {
    for (bool CaseSensitive : {true, false}) {
      double RateOf10 = 0;
      for (size_t Pairs : {size_t(10), size_t(1000), size_t(100000)}) {
        const uint64_t Seed = Pairs * 4 + Mode * 2 + CaseSensitive;
        const TMapping Mapping = MakeMapping(Pairs, Mode, 1000 + Pairs + Mode);
        const std::vector<TVariant> Cells = MakeCells(AOptions.Cells, Mapping, Mode, CaseSensitive, Seed);

        const TClock::time_point BuildStart = TClock::now();
        const std::unique_ptr<TCellMatcher> Matcher = MakeCellMatcher(Mapping, Mode, CaseSensitive);
        const double BuildSeconds = SecondsSince(BuildStart);
        const TMatchIndexStats Stats = MatchIndexStats(*Matcher);

        const TRun Index = MatchCells(Cells, *Matcher, false);
        const TRun Listed = MatchCells(Cells, *Matcher, true);

        const TRun Floor = FloorCells(Cells);
        TRun Walk;
        bool SameCounts = true;
        if (Pairs <= 1000) {
          const auto WalkMatcher = MakeWalkMatcher(Mapping, Mode, CaseSensitive);
          Walk = MatchCells(Cells, *WalkMatcher, false, AOptions.WalkSeconds);
          const TRun Again = MatchCells(Cells, *Matcher, false, 1e9, Walk.Cells);
          SameCounts = Again.Matched == Walk.Matched && Again.Replaced == Walk.Replaced;
        }
        // Every listed value, on the same cells.
        TRun Every;
        char EveryRate[32] = "-", EveryRatio[32] = "-";
        if (Mode == mmPartial) {
          const auto EveryMatcher = MakeCellMatcher(Mapping, Mode, CaseSensitive, true);
          Every = MatchCells(Cells, *EveryMatcher, false);
          std::snprintf(EveryRate, sizeof EveryRate, "%.0f", Every.Rate());
          std::snprintf(EveryRatio, sizeof EveryRatio, "%.2f", Every.Rate() / Index.Rate());
        }
        char WalkRate[32] = "-", WalkCells[32] = "-", Ratio[32] = "-";
        if (Walk.Cells) {
          std::snprintf(WalkRate, sizeof WalkRate, "%.0f", Walk.Rate());
          std::snprintf(WalkCells, sizeof WalkCells, "%zu%s", Walk.Cells, SameCounts ? "" : "!");
          std::snprintf(Ratio, sizeof Ratio, "%.0f", Index.Rate() / Walk.Rate());
        }
        std::printf("%-7s %-6s %6zu | %7.3f %6.1f %6zu | %10.0f %10.0f %5.1f%% | %9s %10s %6s | %10.0f %4.0f%% | %10s %6s\n",
                    Mode == mmWhole ? "whole" : "partial", CaseSensitive ? "exact" : "nocase", Pairs, BuildSeconds,
                    Stats.Bytes / 1048576.0, Stats.States, Index.Rate(), Listed.Rate(),
                    100.0 * Index.Matched / Index.Cells, WalkRate, WalkCells, Ratio, Floor.Rate(),
                    100.0 * Index.Rate() / Floor.Rate(), EveryRate, EveryRatio);
        std::fflush(stdout);
        if (!SameCounts) ATargets.push_back({"walk and index count alike", false});

        if (Pairs == 10) RateOf10 = Index.Rate();
        if (Pairs == 100000) {
          const std::string Name = std::string(Mode == mmWhole ? "whole" : "partial") + (CaseSensitive ? " exact" : " nocase");
          if (Mode == mmWhole) ATargets.push_back({Name + ", 100,000 pairs: >= 5,000,000 cells/s", Index.Rate() >= 5e6});
          if (Mode == mmPartial && !CaseSensitive)
            ATargets.push_back({Name + ", 100,000 pairs: >= 2,000,000 cells/s", Index.Rate() >= 2e6});
          ATargets.push_back({Name + ", 100,000 pairs: >= half the rate of 10 pairs", Index.Rate() >= RateOf10 / 2});
          if (Mode == mmPartial)
            ATargets.push_back({Name + ", 100,000 pairs: every value >= half the first pair's rate",
                                Every.Rate() >= Index.Rate() / 2});
          ATargets.push_back({Name + ", 100,000 pairs: build < 0.5 s", BuildSeconds < 0.5});
          ATargets.push_back({Name + ", 100,000 pairs: index < 100 MB", Stats.Bytes < 100u * 1048576u});
        }
      }
    }
  }
}

// A scheme on a mapping written to a data folder of its own, removed with
// the object.
class TBenchScheme {
 public:
  explicit TBenchScheme(const TMapping& AMapping) {
    wchar_t Temp[MAX_PATH];
    GetTempPathW(MAX_PATH, Temp);
    FDir = WideToUtf8(Temp) + "mvn_bench\\";
    CreateDirectoryW(Utf8ToWide(FDir).c_str(), nullptr);
    std::string Csv = "Source,Target\r\n";
    for (size_t I = 0; I < AMapping.Srcs.size(); ++I) Csv += AMapping.Srcs[I] + "," + AMapping.Tgts[I] + "\r\n";
    FCsvPath = Utf8ToWide(FDir + "bench.csv");
    const HANDLE File = CreateFileW(FCsvPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD Written = 0;
    WriteFile(File, Csv.data(), static_cast<DWORD>(Csv.size()), &Written, nullptr);
    CloseHandle(File);
    SetCustomDataDir(FDir);
    Scheme.CsvFile = "bench.csv";
  }
  ~TBenchScheme() {
    SetCustomDataDir("");
    DeleteFileW(FCsvPath.c_str());
    RemoveDirectoryW(Utf8ToWide(FDir).c_str());
  }
  TBenchScheme(const TBenchScheme&) = delete;
  TBenchScheme& operator=(const TBenchScheme&) = delete;

  TScheme Scheme;

 private:
  std::string FDir;
  std::wstring FCsvPath;
};

// ExecuteReplace over 1,000 x 1,000 cells of the stand-in (1,000 pairs,
// partial mode, case ignored), against the engine's own matching of the same
// values: the rest is the host's reading, formula query and writing.
void RunHost() {
  const TMapping Mapping = MakeMapping(1000, mmPartial, 77);
  TBenchScheme Bench(Mapping);

  const std::vector<TVariant> Cells = MakeCells(1000000, Mapping, mmPartial, false, 78);
  auto Book = std::make_shared<fake::TWorkbook>();
  Book->SetLogging(false);
  for (int32_t R = 0; R < 1000; ++R)
    for (int32_t C = 0; C < 1000; ++C) {
      const VARIANT& V = Cells[size_t(R) * 1000 + C].Value();
      Book->SetText(R + 1, C + 1, std::wstring_view(V.bstrVal, SysStringLen(V.bstrVal)));
    }
  Book->Select(fake::TArea{1, 1, 1000, 1000});
  const TAutoObject Excel(TComPtr<IDispatch>::Attach(fake::CreateApplication(Book)));

  TReplaceOptions Options;
  Options.MatchMode = mmPartial;
  const TClock::time_point Start = TClock::now();
  const TReplaceReport Report = ExecuteReplace(Excel, &Bench.Scheme, Options);
  const double Total = SecondsSince(Start);

  const auto Matcher = MakeCellMatcher(Mapping, mmPartial, false);
  const TRun Engine = MatchCells(Cells, *Matcher, true);
  std::printf("\nExecuteReplace through the stand-in, 1,000 x 1,000 cells, 1,000 pairs, partial, case ignored:\n"
              "  %.2f s in all (%.0f cells/s); read %lld, matched %lld, replaced %lld\n"
              "  matching the same values alone: %.2f s, so %.0f%% of the run is spent in host calls\n",
              Total, 1e6 / Total, static_cast<long long>(Report.CellsRead), static_cast<long long>(Report.CellsMatched),
              static_cast<long long>(Report.CellsReplaced), Engine.Seconds, 100.0 * (Total - Engine.Seconds) / Total);
}

// --- Host calls of a run, and the time they would cost in Excel -------------

// Published measurements of Excel's automation interface (not taken on this
// machine): 250,000 single-cell value puts took 26.6 s with manual
// recalculation (106 us each); one put of a 500 x 500 array took 0.14 s
// (0.55 us per cell).
constexpr double kCellPutSeconds = 106e-6;
constexpr double kArrayCellSeconds = 0.55e-6;
// The array figure includes one call's overhead spread over 250,000 cells,
// so a put is modelled at no less than a single-cell put. Reads are counted
// but not modelled: no figure was published for them, and both paths read
// the same cells except where the per-cell path cannot read at all.
double PutSeconds(int64_t ACells) {
  return ACells == 1 ? kCellPutSeconds : std::max(kCellPutSeconds, ACells * kArrayCellSeconds);
}

struct TTrafficCase {
  const char* Name;
  int64_t UsedCells = 0;  // cells that hold a value or a formula
  std::function<void(fake::TWorkbook&, TMapping&)> Fill;
};

void RunTrafficCase(const TTrafficCase& ACase, std::vector<TTarget>& ATargets) {
  TMapping Mapping;
  auto Book = std::make_shared<fake::TWorkbook>();
  Book->SetLogging(false);
  ACase.Fill(*Book, Mapping);
  TBenchScheme Bench(Mapping);
  const TAutoObject Excel(TComPtr<IDispatch>::Attach(fake::CreateApplication(Book)));
  TReplaceOptions Options;
  Options.MatchMode = mmWhole;

  Book->SetLogging(true);
  Book->ResetCalls();
  const size_t Before = bench::WorkingSet();
  bench::TPeakSampler Sampler;
  const TClock::time_point Start = TClock::now();
  const TReplaceReport Report = ExecuteReplace(Excel, &Bench.Scheme, Options);
  const double Seconds = SecondsSince(Start);
  const size_t Peak = Sampler.Stop();
  const double PeakMiB = Peak > Before ? double(Peak - Before) / 1048576.0 : 0;
  const fake::TTraffic Traffic = Book->Traffic();
  double NewModel = 0;
  for (const fake::TCall& Call : Book->Calls())
    if (Call.Kind == fake::TCallKind::Put && Call.Member == "Value2" && !Call.Failed())
      NewModel += PutSeconds(Call.Area.CellCount());

  // The per-cell path: one read of each whole area, one put per written cell.
  // A whole-sheet read (2^34 values) cannot be answered: the run failed there.
  const bool OldFails = Report.CellsRead > (int64_t(1) << 31);
  const double OldModel = Report.CellsReplaced * kCellPutSeconds;
  char OldTime[32] = "fails", Ratio[32] = "-";
  if (!OldFails) {
    std::snprintf(OldTime, sizeof OldTime, "%.2f", OldModel);
    const double Less = OldModel / NewModel;
    std::snprintf(Ratio, sizeof Ratio, Less >= 10 ? "%.0fx" : "%.1fx", Less);
  }
  std::printf("%-31s | per cell  %5d %14lld %8lld %12lld %10s |\n", ACase.Name, Report.Areas,
              static_cast<long long>(Report.CellsRead), static_cast<long long>(Report.CellsReplaced),
              static_cast<long long>(Report.CellsReplaced), OldTime);
  std::printf("%-31s | rectangle %5lld %14lld %8lld %12lld %10.3f | %7s %8lld %7.2f %8.1f\n", "",
              static_cast<long long>(Traffic.ValueReads), static_cast<long long>(Traffic.CellsRead),
              static_cast<long long>(Traffic.ValuePuts), static_cast<long long>(Traffic.CellsWritten), NewModel, Ratio,
              static_cast<long long>(Traffic.Calls), Seconds, PeakMiB);
  std::fflush(stdout);

  const std::string Name = ACase.Name;
  if (Name.find("dates") != std::string::npos) {
    // Column 2 holds the dates: read through Value, never written.
    int64_t DateReads = 0, DateCells = 0, DatesWritten = 0;
    for (const fake::TCall& Call : Book->Calls())
      if (Call.Member == "Value" && Call.Kind == fake::TCallKind::Get && !Call.Failed()) {
        ++DateReads;
        DateCells += Call.Area.CellCount();
      }
    for (const fake::TCellRef& Cell : Book->Writes()) DatesWritten += Cell.Column == 2 ? 1 : 0;
    std::printf("%-31s | dates read through Value: %lld reads, %lld cells; dates written: %lld\n", "",
                static_cast<long long>(DateReads), static_cast<long long>(DateCells),
                static_cast<long long>(DatesWritten));
    ATargets.push_back({Name + ": every date read, none written, every code replaced",
                        DateCells >= 300000 && DatesWritten == 0 && Report.CellsReplaced == 300000});
  }
  if (Name.rfind("column", 0) == 0) {
    ATargets.push_back({Name + ": at most 2 value puts", Traffic.ValuePuts <= 2});
    ATargets.push_back({Name + ": modelled time >= 100x below the per-cell path", OldModel >= 100 * NewModel});
  } else if (Name.rfind("codes", 0) == 0) {
    ATargets.push_back({Name + ": at most 2 value puts", Traffic.ValuePuts <= 2});
  } else if (Name.rfind("protected", 0) == 0) {
    ATargets.push_back({Name + ": the 10 open cells written, the locked ones counted, under 2,500 calls",
                        Report.CellsReplaced == 10 && Report.CellsNotWritten == 100000 && Traffic.Calls < 2500});
  } else if (Name.rfind("used", 0) == 0) {
    bool Bounded = true;
    for (const fake::TCall& Call : Book->Calls())
      if (Call.Member == "Value2" && Call.Area.CellCount() > 1048576) Bounded = false;
    ATargets.push_back({Name + ": no read or put over 1,048,576 cells", Bounded});
    // One read of the whole used range would hold 16,777,216 VARIANTs.
    const double WholeReadMiB = 16777216.0 * sizeof(VARIANT) / 1048576.0;
    ATargets.push_back({Name + ": peak memory under a quarter of one read of the whole used range",
                        PeakMiB < WholeReadMiB / 4});
  } else if (Name.rfind("whole sheet", 0) == 0) {
    // The used range, and at most that again to read the written cells back.
    ATargets.push_back({Name + ": completes, reading only the used range and the cells written",
                        Traffic.CellsRead <= 2 * ACase.UsedCells});
  } else {
    ATargets.push_back({Name + ": no more puts than changed cells", Traffic.ValuePuts <= Traffic.CellsWritten});
  }
}

// Names n0000..n0999 mapped to N0000..N0999 (whole mode); a changing cell
// holds a name, a cell that stays holds a text no pair has.
std::string Name(size_t AIndex) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "n%04zu", AIndex % 1000);
  return Text;
}

void NameMapping(TMapping& AMapping) {
  for (size_t I = 0; I < 1000; ++I) {
    std::string Target = Name(I);
    Target[0] = 'N';
    AMapping.Srcs.push_back(Name(I));
    AMapping.Tgts.push_back(std::move(Target));
  }
}

void RunTraffic(std::vector<TTarget>& ATargets) {
  const TTrafficCase Cases[] = {
      {"column of 300,000, 1 formula", 300000,
       [](fake::TWorkbook& B, TMapping& M) {
         NameMapping(M);
         for (int32_t R = 1; R <= 300000; ++R) B.SetText(R, 1, Name(size_t(R)));
         B.SetFormula(150000, 1, "=\"n0001\"", fake::TValue::OfText("n0001"));
         B.Select(fake::TArea{1, 1, 300000, 1});
       }},
      {"column: 300,000 dates + codes", 600000,
       [](fake::TWorkbook& B, TMapping& M) {
         // Every date's serial is a source too: read as a number, each
         // date would be replaced.
         NameMapping(M);
         for (size_t I = 0; I < 1000; ++I) {
           M.Srcs.push_back(std::to_string(45000 + I));
           M.Tgts.push_back("D" + std::to_string(I));
         }
         for (int32_t R = 1; R <= 300000; ++R) {
           B.SetText(R, 1, Name(size_t(R)));
           B.SetNumber(R, 2, 45000 + R % 1000);
         }
         B.SetNumberFormat(fake::TArea{1, 2, 300000, 1}, "yyyy-mm-dd");
         B.Select(fake::TArea{1, 1, 300000, 2});
       }},
      {"codes column of 300,000", 300000,
       [](fake::TWorkbook& B, TMapping& M) {
         // Targets with leading zeros, which Excel would type as numbers:
         // each is written, read back and written again as text.
         for (size_t I = 0; I < 1000; ++I) {
           M.Srcs.push_back(Name(I));
           M.Tgts.push_back("0" + Name(I).substr(1));
         }
         for (int32_t R = 1; R <= 300000; ++R) B.SetText(R, 1, Name(size_t(R)));
         B.Select(fake::TArea{1, 1, 300000, 1});
       }},
      {"1,000 x 1,000, a third changes", 1000000,
       [](fake::TWorkbook& B, TMapping& M) {
         NameMapping(M);
         test::TRandom Random(91);
         for (int32_t R = 1; R <= 1000; ++R)
           for (int32_t C = 1; C <= 1000; ++C) B.SetText(R, C, Random.Below(3) == 0 ? Name(Random.Next()) : "kept");
         B.Select(fake::TArea{1, 1, 1000, 1000});
       }},
      {"protected, 100,000 locked +10", 100010,
       [](fake::TWorkbook& B, TMapping& M) {
         // Every cell changes; 10 are unlocked, the rest are refused.
         NameMapping(M);
         for (int32_t R = 1; R <= 100010; ++R) B.SetText(R, 1, Name(size_t(R)));
         for (int32_t I = 0; I < 10; ++I) B.SetLocked(fake::TArea{1 + I * 10001, 1, 1, 1}, false);
         B.Protect(true);
         B.Select(fake::TArea{1, 1, 100010, 1});
       }},
      {"used 1,048,576 x 16, 100 values", 100,
       [](fake::TWorkbook& B, TMapping& M) {
         // A used range of 16,777,216 cells, 99.99 % blank.
         NameMapping(M);
         B.SetText(1, 1, Name(1));
         B.SetText(fake::MaxRows, 16, Name(2));
         for (int32_t I = 1; I <= 98; ++I) B.SetText(I * 10000, 1 + I % 16, Name(size_t(I)));
         B.Select(fake::TArea{1, 1, fake::MaxRows, 16});
       }},
      {"whole sheet, 20,000 used", 20000,
       [](fake::TWorkbook& B, TMapping& M) {
         NameMapping(M);
         test::TRandom Random(92);
         for (int32_t R = 101; R < 101 + 200; ++R)
           for (int32_t C = 6; C < 6 + 100; ++C) B.SetText(R, C, Random.Below(3) == 0 ? Name(Random.Next()) : "kept");
         B.SelectWholeSheet();
       }},
  };
  std::printf("\nHost calls of one run through the stand-in (whole mode, 1,000 pairs), and the Excel time they\n"
              "would cost by a model built on published measurements of Excel's automation interface, not on\n"
              "this machine: %.0f us per single-cell value put, %.2f us per cell of an array put (at least one\n"
              "single-cell put per call); reads are counted, not modelled. The per-cell path's figures follow\n"
              "from the same run: one read of each whole area, one put per written cell. calls: every host call\n"
              "of the run; here s: its wall-clock time through the stand-in on this machine; peak MiB: the\n"
              "most memory the process held during the run beyond what it held before (the stand-in's answers\n"
              "and its log of calls included).\n",
              kCellPutSeconds * 1e6, kArrayCellSeconds * 1e6);
  std::printf("%-31s | %-9s %5s %14s %8s %12s %10s | %7s %8s %7s %8s\n", "workbook", "path", "reads", "cells read",
              "puts", "cells written", "put time s", "x less", "calls", "here s", "peak MiB");
  for (const TTrafficCase& Case : Cases) RunTrafficCase(Case, ATargets);
}

}  // namespace
}  // namespace mvn

int main(int argc, char** argv) {
  mvn::TOptions Options;
  for (int I = 1; I < argc; ++I) {
    if (!std::strcmp(argv[I], "--quick")) Options.Cells = 100000;
    else if (!std::strcmp(argv[I], "--no-host")) Options.Host = false;
    else if (!std::strcmp(argv[I], "--host-only")) Options.HostOnly = true;
    else if (!std::strcmp(argv[I], "--walk-seconds") && I + 1 < argc) Options.WalkSeconds = std::atof(argv[++I]);
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::printf("cells: %zu of 10-40 characters (ASCII and CJK), a third built on a source; %zu-bit build\n"
              "build s: index build time; MB: bytes of the index's arrays, counted (capacity x element size);\n"
              "states: automaton states; index c/s: cells per second through the index (value to text,\n"
              "trim, match, new text, counts); +list c/s: the same keeping the change list as a run does (one\n"
              "string per changed cell); match: share of cells matched; walk c/s: index c/s's loop through the walk,\n"
              "over the first 'walk cells' cells (at most %g s); x walk: index rate / walk rate;\n"
              "floor c/s: value to text and lower-casing only; %%flr: index rate / floor rate;\n"
              "every c/s: index c/s's loop replacing every listed value (partial mode); /first: its rate / index c/s\n\n",
              Options.Cells, sizeof(void*) * 8, Options.WalkSeconds);
  std::vector<mvn::TTarget> Targets;
  if (!Options.HostOnly) mvn::RunCases(Options, Targets);
  if (Options.Host) {
    mvn::RunHost();
    mvn::RunTraffic(Targets);
  }
  std::printf("\nTargets:\n");
  for (const mvn::TTarget& T : Targets) std::printf("  %-4s %s\n", T.Met ? "met" : "MISS", T.What.c_str());
  CoUninitialize();
  return 0;
}
