// What a run does to the host besides its writes: screen updating off and
// manual calculation while it writes, its progress in the status bar, and
// the Esc key that stops it. The host runs our code on its own thread and
// pumps no messages meanwhile, so the key is polled, never received.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/uExcelHost.h"

namespace mvn {

namespace host {
constexpr LONG xlCalculationAutomatic = -4105;
constexpr LONG xlCalculationManual = -4135;
constexpr LONG xlCalculationSemiautomatic = 2;
}  // namespace host

// Where a run asks for the time, for the Esc key and for the process whose
// window has the keyboard: GetTickCount64, GetAsyncKeyState(VK_ESCAPE) and
// the foreground window's process unless a test put its own in.
struct TRunProbes {
  uint64_t (*NowMs)() = nullptr;
  bool (*EscapePressed)() = nullptr;
  DWORD (*ForegroundProcess)() = nullptr;
};
// Null members restore the system's own.
void SetRunProbes(const TRunProbes& AProbes) noexcept;
uint64_t RunNowMs() noexcept;
// Down now, or pressed since the last poll, while a window of the host's
// process (ours: the add-in runs inside it) is in the foreground. The key
// state is global: an Esc typed into another program is not a stop.
bool EscapePressed() noexcept;

// Screen updating off and calculation manual for the life of the scope, set
// back to exactly what they were when it ends, however it ends. A property
// the host does not answer (calculation with no workbook open) is left alone.
class THostQuiet {
 public:
  explicit THostQuiet(const TAutoObject& AExcel) noexcept;
  ~THostQuiet();
  THostQuiet(const THostQuiet&) = delete;
  THostQuiet& operator=(const THostQuiet&) = delete;

 private:
  const TAutoObject& FExcel;
  std::optional<bool> FScreenUpdating;  // set when it was changed
  std::optional<LONG> FCalculation;
};

// A run's progress in the status bar and its Esc key. Nothing is shown
// during the first half second; then the percentage, at most four times a
// second. At the end, when it was taken, the status bar shows again what it
// showed before: another program's text, or the host's own. Esc is polled
// at most every 50 ms by the clock.
class TRunProgress {
 public:
  static constexpr uint64_t ShowAfterMs = 500;
  static constexpr uint64_t UpdateEveryMs = 250;
  static constexpr uint64_t PollEveryMs = 50;

  explicit TRunProgress(const TAutoObject& AExcel) noexcept;
  ~TRunProgress();
  TRunProgress(const TRunProgress&) = delete;
  TRunProgress& operator=(const TRunProgress&) = delete;

  // AFraction of the run done, 0..1.
  void Report(double AFraction) noexcept;
  // True once Esc was seen; AForce polls whatever the clock says (between
  // two writes, which take long).
  bool Stopping(bool AForce = false) noexcept;
  // The status bar back to the host now.
  void Finish() noexcept;

 private:
  std::optional<std::string> StatusBarBefore() const noexcept;

  const TAutoObject& FExcel;
  uint64_t FStart;
  uint64_t FLastShown = 0;
  uint64_t FLastPoll;
  int FLastPercent = -1;
  bool FShown = false;
  bool FStopping = false;
  // What the status bar showed before the run took it; nothing while it
  // was the host's own.
  std::optional<std::string> FStatusBarBefore;
};

// The status bar text for a percentage.
std::string ProgressText(int APercent);

}  // namespace mvn
