// The memory a benchmark's step takes. The peak working set of a process
// counts from its start (and filling the stand-in raises it), so the peak of
// one step is sampled by a second thread, once a millisecond; Wine reports no
// useful commit charge.
#pragma once
#include <windows.h>
#include <psapi.h>

#include <atomic>
#include <cstddef>
#include <thread>

namespace mvn::bench {

inline size_t WorkingSet() {
  PROCESS_MEMORY_COUNTERS C{};
  C.cb = sizeof C;
  GetProcessMemoryInfo(GetCurrentProcess(), &C, sizeof C);
  return C.WorkingSetSize;
}

// The largest working set seen while it lives.
class TPeakSampler {
 public:
  TPeakSampler() : FPeak(WorkingSet()), FThread([this] {
    while (!FStop) {
      const size_t Now = WorkingSet();
      if (Now > FPeak) FPeak = Now;
      Sleep(1);
    }
  }) {}
  ~TPeakSampler() { Stop(); }
  TPeakSampler(const TPeakSampler&) = delete;
  TPeakSampler& operator=(const TPeakSampler&) = delete;
  size_t Stop() {
    if (FThread.joinable()) {
      FStop = true;
      FThread.join();
    }
    return FPeak;
  }

 private:
  std::atomic<bool> FStop{false};
  std::atomic<size_t> FPeak;
  std::thread FThread;
};

}  // namespace mvn::bench
