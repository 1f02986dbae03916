// Load time and peak memory of the CSV table and the INI store on the
// largest files they accept, in the shapes that cost them most. Each shape is
// loaded in a process of its own, so that one shape's peak does not hide the
// next one's; a shape that has not finished after the time limit is stopped
// and reported as such. Prints figures; checks nothing.
//
//   bench_load [--quick] [--limit SECONDS]
//   bench_load --shape N FILE     (the child: loads FILE and prints one line)
//
// --quick loads files of 2 MiB instead.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/uUnicode.h"
#include "engine/uCsv.h"
#include "store/uIniFile.h"
#include "store/uWinFile.h"

namespace mvn {
namespace {

constexpr size_t kMaxFile = 16777216;
constexpr size_t kQuickFile = 2097152;

// The size of the files made: the largest accepted, or kQuickFile.
size_t GFileBytes = kMaxFile;

enum TLoader { lCsv, lIni };

struct TShape {
  const char* Name;
  TLoader Loader;
  std::string (*Make)();
};

// "[Options]" followed by k0=1, k1=1 ... up to the size or the count given.
std::string KeysSection(size_t AMaxKeys, size_t AMaxBytes) {
  std::string Text = "[Options]\r\n";
  for (size_t I = 0; I < AMaxKeys; ++I) {
    std::string Line = "k" + std::to_string(I) + "=1\r\n";
    if (Text.size() + Line.size() > AMaxBytes) break;
    Text += Line;
  }
  return Text;
}

// Short distinct names in many small sections: the most entries per byte.
std::string ManySections() {
  std::string Text;
  for (size_t I = 0; Text.size() < GFileBytes - 64; ++I) {
    if (I % 8 == 0) Text += "[s" + std::to_string(I / 8) + "]\n";
    Text += static_cast<char>('a' + I % 8);
    Text += "=\n";
  }
  return Text;
}

// An ordinary mapping file: two fields of some 10 to 20 characters per row.
std::string MappingRows() {
  std::string Text;
  for (size_t I = 0;; ++I) {
    std::string Line = "source value " + std::to_string(I) + ",target value " + std::to_string(I) + "\r\n";
    if (Text.size() + Line.size() > GFileBytes) break;
    Text += Line;
  }
  return Text;
}

const TShape CShapes[] = {
    {"CSV, line feeds", lCsv, [] { return std::string(GFileBytes, '\n'); }},
    {"CSV, commas", lCsv, [] { return std::string(GFileBytes, ','); }},
    {"CSV, quoted line feeds", lCsv, [] {
       std::string Text(GFileBytes, '\n');
       Text[0] = '"';
       return Text;
     }},
    {"CSV, mapping rows", lCsv, MappingRows},
    {"CSV, UTF-16, line feeds", lCsv,
     [] {
       std::string Text = "\xFF\xFE";
       while (Text.size() + 2 <= GFileBytes) Text += std::string("\n\0", 2);
       return Text;
     }},
    {"CSV, ANSI, 0x80 and line feeds", lCsv,
     [] {
       std::string Text;
       while (Text.size() + 2 <= GFileBytes) Text += "\x80\n";
       return Text;
     }},
    {"INI, line feeds", lIni, [] { return std::string(GFileBytes, '\n'); }},
    {"INI, 40,000 keys in one section", lIni, [] { return KeysSection(40000, GFileBytes); }},
    {"INI, keys in one section", lIni, [] { return KeysSection(SIZE_MAX, GFileBytes); }},
    {"INI, small sections", lIni, ManySections},
    {"INI, one long line", lIni, [] {
       std::string Text(GFileBytes, 'v');
       Text[0] = 'k';
       Text[1] = '=';
       return Text;
     }},
};
constexpr int kShapeCount = sizeof(CShapes) / sizeof(CShapes[0]);

PROCESS_MEMORY_COUNTERS Counters() {
  PROCESS_MEMORY_COUNTERS C{};
  C.cb = sizeof C;
  GetProcessMemoryInfo(GetCurrentProcess(), &C, sizeof C);
  return C;
}

uint64_t FileSize(const std::string& APath) {
  std::string Bytes;
  ReadFileBytesU(APath, Bytes);
  return Bytes.empty() ? 1 : Bytes.size();
}

double MiB(SIZE_T ABytes) { return static_cast<double>(ABytes) / 1048576.0; }

// The child: loads one file and prints seconds and the peak working set
// above what the process held before the load. (Wine reports no useful
// commit charge, so the working set is the figure.)
int RunShape(int AShape, const std::string& APath) {
  const TShape& Shape = CShapes[AShape];
  const uint64_t Size = FileSize(APath);
  const PROCESS_MEMORY_COUNTERS Before = Counters();
  const auto Start = std::chrono::steady_clock::now();
  std::string Detail;
  if (Shape.Loader == lCsv) {
    TCsvData Csv;
    Csv.LoadFromFile(APath);
    Detail = std::to_string(Csv.RowCount()) + " rows, " + std::to_string(Csv.ColCount()) + " columns";
  } else {
    TWideIniFile Ini(APath);
    Ini.Load();
    Detail = std::to_string(Ini.SectionCount()) + " sections, " + std::to_string(Ini.EntryCount()) + " entries";
  }
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  const PROCESS_MEMORY_COUNTERS After = Counters();
  const SIZE_T Peak = After.PeakWorkingSetSize - Before.WorkingSetSize;
  std::printf("%8.2f s %9.1f MiB %6.2fx   %s\n", Seconds, MiB(Peak),
              static_cast<double>(Peak) / static_cast<double>(Size), Detail.c_str());
  return 0;
}

std::wstring OwnPath() {
  wchar_t Buffer[MAX_PATH];
  const DWORD Len = GetModuleFileNameW(nullptr, Buffer, MAX_PATH);
  return std::wstring(Buffer, Len);
}

// Runs the child for one shape with its output going to ours; false when it
// was stopped at the limit.
bool RunChild(int AShape, const std::string& APath, DWORD ALimitMs) {
  std::wstring Command = L"\"" + OwnPath() + L"\" --shape " + std::to_wstring(AShape) + L" \"" +
                         Utf8ToWide(APath) + L"\"";
  STARTUPINFOW Startup{};
  Startup.cb = sizeof Startup;
  PROCESS_INFORMATION Process{};
  std::fflush(stdout);
  if (!CreateProcessW(nullptr, Command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &Startup, &Process)) {
    std::printf("cannot start the child process\n");
    return false;
  }
  const bool Done = WaitForSingleObject(Process.hProcess, ALimitMs) == WAIT_OBJECT_0;
  if (!Done) TerminateProcess(Process.hProcess, 1);
  CloseHandle(Process.hThread);
  CloseHandle(Process.hProcess);
  return Done;
}

// The names of the columns, as the scheme editor lists them, of a table whose
// header row holds AFields fields: asked column by column, and all at once.
void ColumnNames(int32_t AFields) {
  std::string Text;
  for (int32_t I = 0; I < AFields; ++I) Text += (I ? ",h" : "h") + std::to_string(I);
  Text += "\n1,2\n";
  TCsvData Csv;
  Csv.LoadFromText(Text);
  auto Start = std::chrono::steady_clock::now();
  size_t Chars = 0;
  for (int32_t Col = 0; Col < Csv.ColCount(); ++Col) Chars += Csv.ColumnDisplayName(Col).size();
  const double OneByOne = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  Start = std::chrono::steady_clock::now();
  for (const std::string& Name : Csv.ColumnDisplayNames()) Chars -= Name.size();
  const double AtOnce = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  std::printf("%-36s %10zu %8.3f s one by one, %8.3f s at once (%.0fx)%s\n", "CSV header row, column names",
              Text.size(), OneByOne, AtOnce, AtOnce > 0 ? OneByOne / AtOnce : 0.0, Chars ? "  MISMATCH" : "");
}

int Main(int AArgc, char** AArgv) {
  if (AArgc == 4 && std::string(AArgv[1]) == "--shape") return RunShape(std::atoi(AArgv[2]), AArgv[3]);
  int LimitSeconds = 60;
  for (int I = 1; I < AArgc; ++I) {
    const std::string Arg = AArgv[I];
    if (Arg == "--quick") GFileBytes = kQuickFile;
    else if (Arg == "--limit" && I + 1 < AArgc) LimitSeconds = std::atoi(AArgv[++I]);
  }

  wchar_t TempDir[MAX_PATH];
  GetTempPathW(MAX_PATH, TempDir);
  const std::string Path = WideToUtf8(TempDir) + "mvn_bench_load.tmp";
  std::printf("Load of files of %zu bytes at most (%s), one process per shape;\n"
              "memory is the peak above what the process held before the load.\n\n",
              GFileBytes, GFileBytes == kMaxFile ? "the largest accepted" : "quick run");
  std::printf("%-36s %10s %10s %13s %7s\n", "shape", "bytes", "time", "peak memory", "/size");
  for (int I = 0; I < kShapeCount; ++I) {
    const std::string Bytes = CShapes[I].Make();
    WriteFileBytesU(Path, Bytes);
    std::printf("%-36s %10zu ", CShapes[I].Name, Bytes.size());
    if (!RunChild(I, Path, static_cast<DWORD>(LimitSeconds) * 1000))
      std::printf("   not finished in %d s: stopped\n", LimitSeconds);
  }
  DeleteFileU(Path);
  std::printf("\n");
  ColumnNames(GFileBytes == kMaxFile ? 20000 : 5000);
  return 0;
}

}  // namespace
}  // namespace mvn

int main(int AArgc, char** AArgv) { return mvn::Main(AArgc, AArgv); }
