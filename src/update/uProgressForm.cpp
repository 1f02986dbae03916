#include "update/uProgressForm.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <memory>

#include "base/uUnicode.h"
#include "i18n/uTranslator.h"
#include "store/uUtils.h"
#include "ui/frmDialogs.h"
#include "ui/uWinApp.h"
#include "ui/wnd/uProgressBar.h"
#include "ui/wnd/uWndControls.h"
#include "update/uUpdateCheckThread.h"
#include "update/uVersionCheck.h"

namespace mvn {

namespace {

// The one wait window; empty when none is shown.
std::unique_ptr<TForm> GWaitForm;

void StartInstaller(const std::string& APath) {
  // The shell may hand the start to COM objects of its own.
  const HRESULT Com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ShellExecuteW(nullptr, L"open", Utf8ToWide(APath).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(Com)) CoUninitialize();
}

class TProgressForm;

// Downloads on its own thread. Every progress value and the end reach the
// window through Synchronize; nothing here touches the window otherwise.
class TDownloadThread : public TWorkerThread {
 public:
  TDownloadThread(std::string AUrl, std::string ASha256, TProgressForm& AForm)
      : TWorkerThread(false),
        FUrl(std::move(AUrl)),
        FSha256(std::move(ASha256)),
        FTempFile(InstallerPath()),
        FForm(AForm) {}
  // Read between pieces of the transfer and before the installer starts.
  std::atomic<bool> StopRequest{false};
  // Written by the worker before its last hand-off.
  const std::string& Err() const { return FErr; }

 protected:
  void Execute() override;

 private:
  void ProgressCB(int APercent);

  std::string FUrl, FSha256, FTempFile, FErr;
  TProgressForm& FForm;
};

class TProgressForm : public TForm {
 public:
  TProgressForm();
  ~TProgressForm() override;
  const char* ClassName() const noexcept override { return "TProgressForm"; }
  int Run(const std::string& AUrl, const std::string& ASha256);

  // On the user-interface thread, from the worker's hand-offs.
  void UpdateUI(int APercent);
  void OnThreadDone(TDownloadThread& ASender);

 private:
  void OnCancel();
  void StopWorker() noexcept;

  TLabel* FLbl = nullptr;
  TProgressBar* FBar = nullptr;
  TButton* FBtnCancel = nullptr;
  std::unique_ptr<TDownloadThread> FThread;
  int FPercent = 0;
  std::string FError;
};

void TDownloadThread::Execute() {
  try {
    if (DownloadFileEx(FUrl, FTempFile, [this](int P) { ProgressCB(P); }, &StopRequest, FSha256)) {
      if (!StopRequest) StartInstaller(FTempFile);
    } else if (!StopRequest) {
      FErr = "Download failed";
    }
  } catch (const std::exception& E) {
    FErr = E.what();
  }
  try {
    Synchronize([this] { FForm.OnThreadDone(*this); });
  } catch (...) {
    // The user-interface thread is gone: nobody is left to tell.
  }
}

void TDownloadThread::ProgressCB(int APercent) {
  Synchronize([this, APercent] { FForm.UpdateUI(APercent); });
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
  OnShow = [this](TForm&) {
    if (FThread) FThread->Start();
  };
}

TProgressForm::~TProgressForm() { StopWorker(); }

int TProgressForm::Run(const std::string& AUrl, const std::string& ASha256) {
  FThread = std::make_unique<TDownloadThread>(AUrl, ASha256, *this);
  LoadFormIcon(*this);
  int Result = mrCancel;
  try {
    Result = ShowModal();
  } catch (...) {
    StopWorker();
    throw;
  }
  // However the window closed: the worker may still be in the transfer or
  // waiting in a hand-off.
  StopWorker();
  return Result;
}

void TProgressForm::StopWorker() noexcept {
  if (!FThread) return;
  FThread->StopRequest = true;
  FThread->WaitFor();
  FThread.reset();
}

void TProgressForm::UpdateUI(int APercent) {
  if (ModalResult() != mrNone) return;  // closed: nothing left to show
  FPercent = APercent;
  FBar->SetPosition(APercent);
  FLbl->SetText(TLang("update.downloading") + " " + std::to_string(APercent) + "%");
}

void TProgressForm::OnThreadDone(TDownloadThread& ASender) {
  // Closed by the user: the cancel was the answer, nothing more to say.
  if (ModalResult() != mrNone) return;
  FError = ASender.Err();
  if (!FError.empty()) {
    ShowErrorDialog(TLang("update.title"), FError);
    SetModalResult(mrCancel);
  } else {
    SetModalResult(mrOk);
  }
}

void TProgressForm::OnCancel() {
  if (FThread) FThread->StopRequest = true;
  SetModalResult(mrCancel);
}

}  // namespace

std::string InstallerPath() { return ModuleDir() + "mvn_update_setup.exe"; }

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
