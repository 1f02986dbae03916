#include "update/uProgressForm.h"

#include <windows.h>

#include <atomic>
#include <memory>

#include "base/uUnicode.h"
#include "i18n/uTranslator.h"
#include "ui/frmDialogs.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uProgressBar.h"
#include "ui/wnd/uWndControls.h"
#include "update/uInstallerFile.h"
#include "update/uUpdateCheckThread.h"
#include "update/uVersionCheck.h"

namespace mvn {

namespace {

// The one wait window; empty when none is shown.
std::unique_ptr<TForm> GWaitForm;

// The installer's name inside its download folder.
constexpr char kInstallerName[] = "mvn_update_setup.exe";

class TProgressForm;

// What a progress window and its download worker share. The worker reads the
// inputs and writes the results before its last hand-off; Form is read and
// cleared on the user-interface thread only, so a window that has gone is
// never reached.
struct TDownloadJob {
  std::string Url, Sha256;
  std::atomic<bool> Stop{false};
  TProgressForm* Form = nullptr;
  std::string Err;           // the text to show; empty on success
  std::string StartFailure;  // the system's reason when the installer did not start
};

// Downloads, checks and starts the installer on its own thread. Nobody waits
// for it: a cancelled download ends whenever the network lets it, and then
// removes what it fetched.
class TDownloadThread : public TWorkerThread {
 public:
  explicit TDownloadThread(std::shared_ptr<TDownloadJob> AJob) : FJob(std::move(AJob)) {}

 protected:
  void Execute() override;

 private:
  void Fetch();
  void Report(int APercent);

  std::shared_ptr<TDownloadJob> FJob;
};

class TProgressForm : public TForm {
 public:
  TProgressForm();
  ~TProgressForm() override;
  const char* ClassName() const noexcept override { return "TProgressForm"; }
  int Run(const std::string& AUrl, const std::string& ASha256);

  // On the user-interface thread, from the worker's hand-offs.
  void UpdateUI(int APercent);
  void OnThreadDone(const TDownloadJob& AJob);

 private:
  void StartWorker();
  void OnCancel();
  // Lets the worker go: it is told to stop and can no longer reach this
  // window. Never waits.
  void Detach() noexcept;

  TLabel* FLbl = nullptr;
  TProgressBar* FBar = nullptr;
  TButton* FBtnCancel = nullptr;
  std::shared_ptr<TDownloadJob> FJob;
  bool FWorkerStarted = false;
  int FPercent = 0;
  std::string FError;
};

void TDownloadThread::Execute() {
  try {
    Fetch();
  } catch (const std::exception& E) {
    FJob->Err = E.what();
  }
  const std::shared_ptr<TDownloadJob> Job = FJob;
  try {
    Synchronize([Job] {
      if (Job->Form) Job->Form->OnThreadDone(*Job);
    });
  } catch (...) {
    // The user-interface thread is gone: nobody is left to tell.
  }
}

void TDownloadThread::Fetch() {
  TDownloadJob& Job = *FJob;
  // Removed again, with the file, on every path but a started installer.
  TDownloadFolder Folder;
  const std::string Setup = Folder.Path() + kInstallerName;
  int Last = -1;
  std::string Received;
  const bool Whole = DownloadFileEx(
      Job.Url, Setup,
      [this, &Last](int APercent) {
        if (APercent == Last) return;
        Last = APercent;
        Report(APercent);
      },
      &Job.Stop, {}, MAX_INSTALLER_BYTES, &Received);
  if (Job.Stop) return;
  if (!Whole) {
    Job.Err = "Download failed";
    return;
  }
  // From here to the start nobody can change the file: the bytes checked are
  // the bytes that run. Checked in every case: against the service's digest
  // when it gave one, else against the bytes received, which the file could
  // have stopped holding between the download and this open.
  const TFileHandle Held = OpenHeldForStart(Setup);
  if (!Held.Valid()) {
    Job.Err = SystemMessage(GetLastError());
    return;
  }
  if (!HeldFileMatches(Held.Get(), Job.Sha256.empty() ? Received : Job.Sha256)) {
    Job.Err = "Download failed";
    return;
  }
  if (Job.Stop) return;
  Job.StartFailure = StartInstaller(Setup, Folder.Path());
  if (Job.StartFailure.empty()) Folder.Keep();
}

void TDownloadThread::Report(int APercent) {
  const std::shared_ptr<TDownloadJob> Job = FJob;
  Synchronize([Job, APercent] {
    if (Job->Form) Job->Form->UpdateUI(APercent);
  });
}

TProgressForm::TProgressForm()
    : TForm(TFormArgs{.Caption = TLang("update.downloading"), .Width = 400, .Height = 140, .KeyPreview = true}) {
  FLbl = &Add<TLabel>(TLabelArgs{.Caption = TLang("update.please_wait"),
                                 .Place = {.Anchors = akLeft | akTop | akRight, .Left = 16, .Top = 16, .Right = 16,
                                           .Height = 30},
                                 .ShowAccelChar = false,
                                 .Layout = tlCenter});
  FBar = &Add<TProgressBar>(TProgressBarArgs{
      .Place = {.Anchors = akLeft | akTop | akRight, .Left = 16, .Top = 16 + 30 + 8, .Right = 16, .Height = 22}});
  FBtnCancel = &Add<TButton>(TButtonArgs{.Caption = TLang("update.cancel"),
                                         .Place = {.Anchors = akRight | akBottom, .Right = 8, .Bottom = 8,
                                                   .Width = 80, .Height = 28},
                                         .OnClick = [this](TButton&) { OnCancel(); }});
  OnKeyPress = [this](TForm&, wchar_t& AKey) {
    if (AKey == 27) {
      AKey = 0;
      OnCancel();
    }
  };
  // The worker starts once the window is up and its modal loop can serve
  // the hand-offs.
  OnShow = [this](TForm&) { StartWorker(); };
}

TProgressForm::~TProgressForm() { Detach(); }

int TProgressForm::Run(const std::string& AUrl, const std::string& ASha256) {
  FJob = std::make_shared<TDownloadJob>();
  FJob->Url = AUrl;
  FJob->Sha256 = ASha256;
  FJob->Form = this;
  LoadFormIcon(*this);
  int Result = mrCancel;
  try {
    Result = ShowModal();
  } catch (...) {
    Detach();
    throw;
  }
  // However the window closed, a worker still in the transfer goes on alone.
  Detach();
  return Result;
}

void TProgressForm::StartWorker() {
  if (!FJob || FJob->Stop || FWorkerStarted) return;
  FWorkerStarted = true;
  auto* Worker = new TDownloadThread(FJob);
  try {
    Worker->Start();
  } catch (const std::exception& E) {
    Worker->Discard();
    ShowErrorDialog(TLang("update.title"), E.what());
    SetModalResult(mrCancel);
  }
}

void TProgressForm::Detach() noexcept {
  if (!FJob) return;
  FJob->Stop = true;
  FJob->Form = nullptr;
  FJob.reset();
}

void TProgressForm::UpdateUI(int APercent) {
  if (ModalResult() != mrNone) return;  // closed: nothing left to show
  FPercent = APercent;
  FBar->SetPosition(APercent);
  FLbl->SetText(TLang("update.downloading") + " " + std::to_string(APercent) + "%");
}

void TProgressForm::OnThreadDone(const TDownloadJob& AJob) {
  // Closed by the user: the cancel was the answer, nothing more to say.
  if (ModalResult() != mrNone) return;
  FError = AJob.StartFailure.empty() ? AJob.Err : TLang("update.start_failed") + AJob.StartFailure;
  if (!FError.empty()) {
    ShowErrorDialog(TLang("update.title"), FError);
    SetModalResult(mrCancel);
  } else {
    SetModalResult(mrOk);
  }
}

void TProgressForm::OnCancel() {
  if (FJob) FJob->Stop = true;
  SetModalResult(mrCancel);
}

}  // namespace

void ShowSimpleProgress(const std::string& ACaption) {
  if (GWaitForm) return;
  auto Form = std::make_unique<TForm>(TFormArgs{.Caption = ACaption, .Width = 300, .Height = 100});
  Form->Add<TLabel>(TLabelArgs{.Caption = ACaption,
                               .Place = {.Align = alClient},
                               .ShowAccelChar = false,
                               .Layout = tlCenter,
                               .Alignment = taCenter});
  Form->HandleNeeded();
  LoadFormIcon(*Form);
  ShowWindow(Form->Handle(), SW_SHOWNORMAL);
  UpdateWindow(Form->Handle());
  GWaitForm = std::move(Form);
  Application().ProcessMessages();
}

void CloseProgressForm() { GWaitForm.reset(); }

int ShowProgressForm(const std::string& AUrl, const std::string& /*ALocale*/, const std::string& ASha256) {
  TProgressForm Form;
  return Form.Run(AUrl, ASha256);
}

}  // namespace mvn
