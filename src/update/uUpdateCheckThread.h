// The update check away from the user-interface thread, and the thread class
// the update workers share. A worker never touches a window: it hands every
// result to the user-interface thread through Synchronize and waits there.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "update/uVersionCheck.h"

namespace mvn {

// A thread created suspended with a 4 MiB stack; Start runs Execute. A
// worker with FreeOnTerminate deletes itself when Execute returns; any other
// is waited for with WaitFor and deleted by its owner (deleting one that was
// never started ends its thread without running Execute).
class TWorkerThread {
 public:
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;
  virtual ~TWorkerThread();

  void Start();
  // Blocks until the thread has ended. On the user-interface thread it
  // serves the thread's hand-offs meanwhile (and nothing else: no input
  // reaches a window), so that a worker waiting in Synchronize can finish.
  void WaitFor();

 protected:
  explicit TWorkerThread(bool AFreeOnTerminate);
  virtual void Execute() = 0;

 private:
  static DWORD WINAPI ThreadProc(void* AParam);
  HANDLE FHandle = nullptr;
  bool FFreeOnTerminate;
  bool FStarted = false;
};

using TCheckCompleteProc = std::function<void(const TVersionInfo& AInfo)>;

// Runs CheckForUpdate(ALocale) and hands the result to AOnComplete on the
// user-interface thread. Frees itself when it ends: its owner must not use
// it after the completion handler has run.
class TUpdateCheckThread : public TWorkerThread {
 public:
  // Created suspended; the caller starts it.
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
