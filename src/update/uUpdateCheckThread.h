// The update check away from the user-interface thread, and the thread class
// the update workers share. A worker never touches a window: it hands every
// result to the user-interface thread through Synchronize and waits there.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "update/uVersionCheck.h"

namespace mvn {

// A worker that nobody waits for: Start creates its thread (4 MiB stack),
// which runs Execute, deletes the worker and ends. Everything Execute touches
// is the worker's own or shared with it through reference-counted state, so
// that its owner can go away at any time; the thread keeps the module loaded
// until it has ended. A worker that is never started has no thread at all:
// its owner discards it.
class TWorkerThread {
 public:
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Raises the general error class when no thread can be made; the worker
  // then stays its owner's, to discard.
  void Start();
  // Deletes a worker that was never started.
  void Discard() noexcept;

 protected:
  TWorkerThread();
  virtual ~TWorkerThread();
  virtual void Execute() = 0;

 private:
  static DWORD WINAPI ThreadProc(void* AParam);
  HMODULE FModule = nullptr;
  bool FStarted = false;
};

// Update workers (checks and downloads) that have not ended yet.
int RunningUpdateWorkers();

using TCheckCompleteProc = std::function<void(const TVersionInfo& AInfo)>;

// Runs CheckForUpdate(ALocale) and hands the result to AOnComplete on the
// user-interface thread. Frees itself when it ends: its owner must not use
// it after the completion handler has run.
class TUpdateCheckThread : public TWorkerThread {
 public:
  // Not running yet: the caller starts or discards it.
  static TUpdateCheckThread* Create(std::string ALocale, TCheckCompleteProc AOnComplete);
  // For an owner that goes away before the check ends (user-interface
  // thread only, and only while the completion handler has not run): the
  // handler is dropped and the worker ends quietly.
  void Abandon();

 protected:
  void Execute() override;

 private:
  TUpdateCheckThread(std::string ALocale, TCheckCompleteProc AOnComplete);
  ~TUpdateCheckThread() override;
  void DoComplete();

  std::string FLocale;
  TVersionInfo FInfo;
  TCheckCompleteProc FOnComplete;
};

// Check workers that have not ended yet.
int RunningUpdateChecks();

}  // namespace mvn
