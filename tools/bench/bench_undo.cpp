// What the undo record costs and what quiet writes save. Prints the memory a
// record of 1,000,000 changed cells takes in this build (its allocations by
// capacity), the run and its undo through the stand-in,
// the preview of a run beside its matching,
// and the Excel time of runs with automatic and with manual calculation by a
// model built on published figures. Checks nothing.
//
//   bench_undo [--cells N]
#include <windows.h>
#include <oleauto.h>
#include <psapi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/uComPtr.h"
#include "base/uUnicode.h"
#include "engine/uCellRects.h"
#include "engine/uReplace.h"
#include "engine/uUndo.h"
#include "fakeexcel/FakeExcel.h"
#include "store/uUtils.h"

namespace mvn {
namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point AStart) {
  return std::chrono::duration<double>(TClock::now() - AStart).count();
}

constexpr double MB = 1024.0 * 1024.0;

// Published measurements of Excel's automation interface (not taken on this
// machine): a single-cell value put 106 us and an array put 0.55 us per cell
// with manual calculation; 2,500 single-cell puts into cells with dependent
// formulas 35 s with automatic calculation, so 14 ms of recalculation per
// put. With manual calculation the workbook is recalculated once, when the
// mode is set back.
constexpr double kCellPutSeconds = 106e-6;
constexpr double kArrayCellSeconds = 0.55e-6;
constexpr double kRecalcSeconds = 35.0 / 2500;

double PutSeconds(int64_t ACells) {
  return ACells == 1 ? kCellPutSeconds : std::max(kCellPutSeconds, ACells * kArrayCellSeconds);
}

// A mapping file of names n0000..n0999 to N0000..N0999, in whole mode.
class TBenchScheme {
 public:
  TBenchScheme() {
    wchar_t Temp[MAX_PATH];
    GetTempPathW(MAX_PATH, Temp);
    FDir = WideToUtf8(Temp) + "mvn_bench_undo\\";
    CreateDirectoryW(Utf8ToWide(FDir).c_str(), nullptr);
    std::string Csv = "Source,Target\r\n";
    for (int I = 0; I < 1000; ++I) Csv += Name(I) + ",N" + Name(I).substr(1) + "\r\n";
    FCsvPath = Utf8ToWide(FDir + "bench.csv");
    const HANDLE File = CreateFileW(FCsvPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD Written = 0;
    WriteFile(File, Csv.data(), static_cast<DWORD>(Csv.size()), &Written, nullptr);
    CloseHandle(File);
    SetCustomDataDir(FDir);
    Scheme.CsvFile = "bench.csv";
    Scheme.MatchMode = mmWhole;
  }
  ~TBenchScheme() {
    SetCustomDataDir("");
    DeleteFileW(FCsvPath.c_str());
    RemoveDirectoryW(Utf8ToWide(FDir).c_str());
  }
  static std::string Name(int64_t AIndex) {
    char Text[16];
    std::snprintf(Text, sizeof Text, "n%04d", int(AIndex % 1000));
    return Text;
  }

  TScheme Scheme;

 private:
  std::string FDir;
  std::wstring FCsvPath;
};

// The record alone: ACells cells of text replaced by text, as a run adds
// them, with texts of ALength characters.
void RecordAlone(int64_t ACells, size_t ALength) {
  const std::wstring Old(ALength, L'o'), New(ALength, L'n');
  VARIANT Value;
  VariantInit(&Value);
  Value.vt = VT_BSTR;
  Value.bstrVal = SysAllocStringLen(Old.data(), UINT(Old.size()));
  const TClock::time_point Start = TClock::now();
  {
    TUndoRecord Record;
    Record.Begin(TAutoObject());
    for (int64_t I = 0; I < ACells; ++I) {
      Record.MarkWritten(Record.Add(1 + I % 1000000, 1 + I / 1000000, Value, New));
    }
    const double Seconds = SecondsSince(Start);
    std::printf("  record alone, texts of %2zu characters: %8.1f MB (%5.1f bytes a cell), %.2f s to fill\n", ALength,
                double(Record.MemoryBytes()) / MB, double(Record.MemoryBytes()) / double(ACells), Seconds);
  }
  VariantClear(&Value);
}

// A stand-in holding a selected column of ACells names that the benchmark
// scheme replaces, whole-cell.
struct TNameColumn {
  TBenchScheme Bench;
  std::shared_ptr<fake::TWorkbook> Book = std::make_shared<fake::TWorkbook>();
  TAutoObject Excel;
  TReplaceOptions Options;

  explicit TNameColumn(int64_t ACells) {
    Book->SetLogging(false);
    for (int64_t R = 1; R <= ACells; ++R) Book->SetText(int32_t(R), 1, TBenchScheme::Name(R));
    Book->Select(fake::TArea{1, 1, int32_t(ACells), 1});
    Excel = TAutoObject(TComPtr<IDispatch>::Attach(fake::CreateApplication(Book)));
    Options.MatchMode = mmWhole;
  }
};

// A column of ACells names, all replaced, then undone.
void RunAndUndo(int64_t ACells) {
  TNameColumn Column(ACells);
  TBenchScheme& Bench = Column.Bench;
  const std::shared_ptr<fake::TWorkbook>& Book = Column.Book;
  const TAutoObject& Excel = Column.Excel;
  const TReplaceOptions& Options = Column.Options;

  TUndoRecord Record;
  TClock::time_point Start = TClock::now();
  const TReplaceReport Report = ExecuteReplace(Excel, &Bench.Scheme, Options, &Record);
  const double RunSeconds = SecondsSince(Start);
  const size_t RecordBytes = Record.MemoryBytes();
  const int64_t Written = Record.WrittenCount();
  Book->ResetCalls();
  Start = TClock::now();
  const TUndoOutcome Undone = UndoRecorded(Excel, Record);
  const double UndoSeconds = SecondsSince(Start);
  std::printf("  a run over a column of %lld names, all replaced: record %.1f MB (%.1f bytes a cell) for %lld cells"
              " written; run %.2f s here\n"
              "    undo: %lld restored, %lld changed since, %lld reads and %lld puts, %.2f s here\n",
              static_cast<long long>(ACells), double(RecordBytes) / MB, double(RecordBytes) / double(Written),
              static_cast<long long>(Written), RunSeconds, static_cast<long long>(Undone.Restored),
              static_cast<long long>(Undone.ChangedSince), static_cast<long long>(Book->Traffic().ValueReads),
              static_cast<long long>(Book->Traffic().ValuePuts), UndoSeconds);
  (void)Report;
}

// What telling moved cells adds to a run and its undo: a column of ACells
// names replaced beside a column of keys, the used range two columns wide.
// The fingerprints are taken once at the end of a run and read again once
// at the start of an undo; both are timed alone here.
void MoveWatchCost(int64_t ACells) {
  TNameColumn Column(ACells);
  for (int64_t R = 1; R <= ACells; ++R) Column.Book->SetNumber(int32_t(R), 2, double(R));
  TUndoRecord Record;
  TClock::time_point Start = TClock::now();
  ExecuteReplace(Column.Excel, &Column.Bench.Scheme, Column.Options, &Record);
  const double RunSeconds = SecondsSince(Start);
  Start = TClock::now();
  SealUndoRecord(Record);
  const double SealSeconds = SecondsSince(Start);
  const TMoveWatch& Moves = Record.MovesAt(0);
  Start = TClock::now();
  const TMoveCheck Check = Moves.Check();
  const double CheckSeconds = SecondsSince(Start);
  std::printf("  a column of %lld names beside their keys: the run %.2f s here, of which its fingerprints\n"
              "    (%lld cells) %.2f s; they hold %.2f MB (%.1f bytes a written cell) beside a record of %.1f MB;\n"
              "    the undo reads them again in %.2f s\n",
              static_cast<long long>(ACells), RunSeconds, static_cast<long long>(Moves.Cells()), SealSeconds,
              double(Moves.MemoryBytes()) / MB, double(Moves.MemoryBytes()) / double(Record.WrittenCount()),
              double(Record.MemoryBytes()) / MB, CheckSeconds);
  (void)Check;
}

size_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX Counters{};
  Counters.cb = sizeof Counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&Counters), sizeof Counters);
  return Counters.PrivateUsage;
}

// A run's matching beside a preview's: matching, then what the list needs
// before it shows (the sheets' names and a screen of rows). The list keeps
// no row of its own: it asks for each row it draws. Also the texts of every
// row, as Export reads them.
void PreviewBesideMatching(int64_t ACells) {
  TNameColumn Column(ACells);
  TBenchScheme& Bench = Column.Bench;
  const TAutoObject& Excel = Column.Excel;
  const TReplaceOptions& Options = Column.Options;

  double MatchSeconds = 0;
  {
    TUndoRecord Record;
    TReplaceRun Run(Excel, &Bench.Scheme, Options, Record);
    const TClock::time_point Start = TClock::now();
    Run.Match();
    MatchSeconds = SecondsSince(Start);
  }
  TUndoRecord Record;
  TReplaceRun Run(Excel, &Bench.Scheme, Options, Record);
  TClock::time_point Start = TClock::now();
  Run.Match();
  Run.ReleaseHost();
  const size_t Matched = PrivateBytes();
  size_t ScreenBytes = 0;
  for (size_t Row = 0; Row < 40 && Row < Record.Count(); ++Row)
    for (int Col = 0; Col < 4; ++Col) ScreenBytes += Run.ChangeText(Row, TChangeColumn(Col)).size();
  const double PreviewSeconds = SecondsSince(Start);
  const size_t Listed = PrivateBytes();
  Start = TClock::now();
  size_t AllBytes = 0;
  for (size_t Row = 0; Row < Record.Count(); ++Row)
    for (int Col = 0; Col < 4; ++Col) AllBytes += Run.ChangeText(Row, TChangeColumn(Col)).size();
  const double AllSeconds = SecondsSince(Start);
  std::printf("  preview of %lld changes: a run's matching %.2f s; matching + the list's data %.2f s (%.2fx)\n"
              "    memory beyond the undo record (%.1f MB): %.1f KB (process private bytes after the list's\n"
              "    data minus after matching; the list asks for the rows it draws and keeps none)\n"
              "    the texts of every row, as Export reads them: %.2f s for %.1f MB of text\n",
              static_cast<long long>(Run.Changes()), MatchSeconds, PreviewSeconds, PreviewSeconds / MatchSeconds,
              double(Record.MemoryBytes()) / MB, (double(Listed) - double(Matched)) / 1024.0, AllSeconds,
              double(AllBytes) / MB);
  (void)ScreenBytes;
}

// The puts of one run and their Excel time with automatic calculation (one
// recalculation per put) and with manual calculation (one at the end).
struct TModelCase {
  const char* Name;
  int32_t Rows, Cols;
  int Every;  // every Nth cell changes (1: all)
};

void ModelCase(const TModelCase& ACase) {
  TBenchScheme Bench;
  auto Book = std::make_shared<fake::TWorkbook>();
  Book->SetLogging(false);
  int64_t I = 0;
  for (int32_t R = 1; R <= ACase.Rows; ++R)
    for (int32_t C = 1; C <= ACase.Cols; ++C, ++I)
      Book->SetText(R, C, I % ACase.Every == 0 ? TBenchScheme::Name(I) : std::string("kept"));
  Book->Select(fake::TArea{1, 1, ACase.Rows, ACase.Cols});
  const TAutoObject Excel(TComPtr<IDispatch>::Attach(fake::CreateApplication(Book)));
  TReplaceOptions Options;
  Options.MatchMode = mmWhole;
  Book->SetLogging(true);
  Book->ResetCalls();
  ExecuteReplace(Excel, &Bench.Scheme, Options);
  double Puts = 0;
  for (const fake::TCall& Call : Book->Calls())
    if (Call.Kind == fake::TCallKind::Put && Call.Member == "Value2" && !Call.Failed())
      Puts += PutSeconds(Call.Area.CellCount());
  const int64_t PutCount = Book->Traffic().ValuePuts;
  const double Automatic = Puts + double(PutCount) * kRecalcSeconds;
  const double Manual = Puts + kRecalcSeconds;
  std::printf("  %-34s %9lld %8lld %13.2f %13.2f %8.0fx   %lld\n", ACase.Name,
              static_cast<long long>(Book->Traffic().CellsWritten), static_cast<long long>(PutCount), Automatic, Manual,
              Automatic / Manual, static_cast<long long>(Book->Recalculations()));
}

}  // namespace
}  // namespace mvn

int main(int argc, char** argv) {
  int64_t Cells = 1000000;
  for (int I = 1; I < argc; ++I)
    if (!std::strcmp(argv[I], "--cells") && I + 1 < argc) Cells = std::atoll(argv[++I]);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::printf("%zu-bit build; MB: the record's arrays and texts as allocated (capacity x element size);\n"
              "s here: wall-clock time through the stand-in on this machine\n\nUndo record of %lld changed cells:\n",
              sizeof(void*) * 8, static_cast<long long>(Cells));
  for (size_t Length : {5, 20}) mvn::RecordAlone(Cells, Length);
  mvn::RunAndUndo(Cells);
  mvn::PreviewBesideMatching(Cells);
  mvn::MoveWatchCost(300000);

  std::printf("\nExcel time of a run's writes by a model built on published measurements, not on this machine:\n"
              "%.0f us per single-cell put, %.2f us per cell of an array put, %.0f ms of recalculation per put\n"
              "with automatic calculation and dependent formulas (2,500 puts took 35 s); with manual calculation\n"
              "one recalculation when the mode is set back. recalcs: what the stand-in counted during the run\n"
              "(the run sets calculation to manual).\n",
              mvn::kCellPutSeconds * 1e6, mvn::kArrayCellSeconds * 1e6, mvn::kRecalcSeconds * 1e3);
  std::printf("  %-34s %9s %8s %13s %13s %9s   %s\n", "run", "cells", "puts", "automatic s", "manual s", "x less",
              "recalcs");
  const mvn::TModelCase Cases[] = {
      {"column of 300,000, all change", 300000, 1, 1},
      {"2,500 cells, every other changes", 5000, 1, 2},
      {"1,000 x 1,000, every third changes", 1000, 1000, 3},
  };
  for (const mvn::TModelCase& Case : Cases) mvn::ModelCase(Case);
  CoUninitialize();
  return 0;
}
