// What a scheme made from the selection costs: the largest selection whose
// CSV stays under the limit a scheme can load (16 MiB), taken from the
// stand-in's sheet and written to a file, and one row more, which is
// refused. Prints the time and the memory the process held beyond what it
// held before the read, over the file's own size. Checks nothing.
//
//   bench_from_selection
//
// The stand-in's cells live in this process and are made before the
// figures start.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "BenchMemory.h"
#include "base/uComPtr.h"
#include "base/uUnicode.h"
#include "engine/uExcelHost.h"
#include "engine/uSelectionCsv.h"
#include "fakeexcel/FakeExcel.h"
#include "store/uWinFile.h"

namespace mvn {
namespace {

using bench::TPeakSampler;
using bench::WorkingSet;
using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point AStart) {
  return std::chrono::duration<double>(TClock::now() - AStart).count();
}

double MiB(double ABytes) { return ABytes / 1048576.0; }

// Each row is "SRC-0000001,目标-0000001" and CR LF: 11 + 1 + 14 + 2 bytes.
constexpr size_t kRowBytes = 28;

std::string Source(int32_t ARow) {
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "SRC-%07d", int(ARow));
  return Buffer;
}

std::string Target(int32_t ARow) {
  char Buffer[32];
  std::snprintf(Buffer, sizeof Buffer, "目标-%07d", int(ARow));
  return Buffer;
}

void RunOnce(const std::shared_ptr<fake::TWorkbook>& ABook, IDispatch* AApp, int32_t ARows,
             const std::string& ADir) {
  ABook->Select(fake::TArea{1, 1, ARows, 2});
  const size_t Before = WorkingSet();
  TPeakSampler Sampler;
  const TClock::time_point Start = TClock::now();
  TSelectionCsv Csv = SelectionToCsv(TAutoObject::Share(AApp));
  const double ReadSeconds = SecondsSince(Start);
  double WriteSeconds = 0;
  const size_t Bytes = Csv.Text.size();
  const bool Made = Csv.Status == scMade;
  if (Made) {
    const TClock::time_point Write = TClock::now();
    const TNewCsvFile File = SaveAsNumberedCsv(ADir, "Sheet1", Csv.Text);
    WriteSeconds = SecondsSince(Write);
    if (!File.Made) std::printf("  the file could not be written\n");
    DeleteFileU(ADir + File.Name);
  }
  Csv = TSelectionCsv();
  const size_t Peak = Sampler.Stop();
  const double Beyond = Peak > Before ? double(Peak - Before) : 0;
  std::printf("%9d rows %10zu bytes  %-9s read %6.2f s  write %5.2f s  peak +%6.1f MiB, %6.1f MiB beyond the file\n",
              int(ARows), Bytes, Made ? "made" : "refused", ReadSeconds, WriteSeconds,
              MiB(Beyond), MiB(Beyond - double(Bytes)));
}

int Run() {
  wchar_t Temp[MAX_PATH];
  GetTempPathW(MAX_PATH, Temp);
  const std::string Dir = WideToUtf8(Temp) + "mvn_bench_from_selection\\";
  ForceDirectoriesU(Dir);

  // The byte-order mark, then rows; the first row is a header by the CSV
  // table's test (it holds a text), so no row is written above it.
  const int32_t Rows = int32_t((kMaxReadFileBytes - 3) / kRowBytes);
  auto Book = std::make_shared<fake::TWorkbook>();
  const TClock::time_point Fill = TClock::now();
  for (int32_t R = 1; R <= Rows + 1; ++R) {
    Book->SetText(R, 1, Source(R));
    Book->SetText(R, 2, Target(R));
  }
  std::printf("New Scheme from Selection through the stand-in (%d x 2 cells made in %.1f s)\n", int(Rows + 1),
              SecondsSince(Fill));
  TComPtr<IDispatch> App = TComPtr<IDispatch>::Attach(fake::CreateApplication(Book));
  std::printf("largest selection under %zu bytes, then one row more:\n", size_t(kMaxReadFileBytes));
  RunOnce(Book, App.Get(), Rows, Dir);
  RunOnce(Book, App.Get(), Rows + 1, Dir);
  RemoveDirectoryW(Utf8ToWide(Dir).c_str());
  return 0;
}

}  // namespace
}  // namespace mvn

int main() { return mvn::Run(); }
