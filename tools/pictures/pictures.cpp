// Opens every window of the add-in with realistic data, one after the other,
// for pictures. A second thread waits for each window, lets it paint, prints
// "SHOT <name> <left> <top> <width> <height>" for scripts/pictures.sh, waits
// for its answer and closes the window. A window whose module is not built
// yet raises; it is reported and skipped.
//
//   mvn_pictures.exe <folder for the answers>     (Windows path)
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "base/uText.h"
#include "base/uUnicode.h"
#include "engine/uReplace.h"
#include "i18n/uTranslator.h"
#include "store/uAppGlobal.h"
#include "store/uScheme.h"
#include "store/uSettings.h"
#include "store/uUtils.h"
#include "store/uWinFile.h"
#include "ui/frmDialogs.h"
#include "ui/frmPreview.h"
#include "ui/frmReplaceOptions.h"
#include "ui/frmSchemeEdit.h"
#include "ui/frmSchemeManager.h"
#include "ui/frmSchemeSelect.h"
#include "ui/frmSettings.h"
#include "ui/uWinApp.h"
#include "update/frmAbout.h"

namespace mvn {
namespace {

using namespace std::chrono_literals;

BOOL CALLBACK CollectVisible(HWND AWnd, LPARAM AParam) {
  DWORD Pid = 0;
  GetWindowThreadProcessId(AWnd, &Pid);
  if (Pid == GetCurrentProcessId() && IsWindowVisible(AWnd) && GetWindowTextLengthW(AWnd) > 0)
    *reinterpret_cast<HWND*>(AParam) = AWnd;
  return TRUE;
}

HWND FindShownWindow() {
  HWND Found = nullptr;
  EnumWindows(&CollectVisible, reinterpret_cast<LPARAM>(&Found));
  return Found;
}

// Asks the script to photograph the window: under Wine a program cannot read
// back what the display shows of its windows, so the script grabs the
// virtual screen's rectangle and answers with a file "<name>.done".
bool AskForPicture(const std::wstring& AFolder, const char* AName, HWND AWnd) {
  RECT R;
  GetWindowRect(AWnd, &R);
  std::printf("SHOT %s %ld %ld %ld %ld\n", AName, R.left, R.top, R.right - R.left, R.bottom - R.top);
  std::fflush(stdout);
  const std::wstring Done = AFolder + L"\\" + Utf8ToWide(AName) + L".done";
  for (int I = 0; I < 400; ++I) {
    if (GetFileAttributesW(Done.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Runs AShow (which opens a modal window) while a helper thread photographs
// the window and closes it. ABefore runs on the helper thread once the
// window is up, to put it in a state worth showing.
void Shoot(const std::wstring& AFolder, const char* AName, const std::function<void()>& AShow,
           const std::function<void(HWND)>& ABefore = nullptr) {
  std::atomic<bool> Returned{false};
  std::thread Helper([&] {
    HWND W = nullptr;
    for (int I = 0; I < 200 && !Returned && !(W = FindShownWindow()); ++I) std::this_thread::sleep_for(50ms);
    if (!W) return;
    if (ABefore) ABefore(W);
    std::this_thread::sleep_for(1200ms);  // painting, and the fonts' first use
    if (!AskForPicture(AFolder, AName, W)) std::printf("%s: no picture taken\n", AName);
    PostMessageW(W, WM_CLOSE, 0, 0);
  });
  try {
    AShow();
  } catch (const std::exception& E) {
    std::printf("%s: skipped (%s)\n", AName, E.what());
  }
  Returned = true;
  Helper.join();
}

struct TSampleScheme {
  const char *NameEn, *NameZh, *DescEn, *DescZh, *PathEn, *PathZh;
  TMatchMode Mode;
};

const TSampleScheme Samples[] = {
    {"City names", "城市名称", "Chinese city names to English", "中文城市名替换为英文", "Geography", "地理", mmWhole},
    {"Province codes", "省份代码", "Province names to their two-letter codes", "省份名称替换为两位代码",
     "Geography\\Codes", "地理\\代码", mmWhole},
    {"Street types", "道路类型", "Rd, St and Ave written out in full", "路、街、大道的简写改为全称",
     "Geography\\Addresses", "地理\\地址", mmPartial},
    {"Product codes 2025", "2025 产品编码", "Old product codes to the new catalogue", "旧产品编码改为新目录编码",
     "Sales", "销售", mmWhole},
    {"Customer regions", "客户区域", "Sales region names unified", "统一销售区域名称", "Sales", "销售", mmPartial},
    {"Units of measure", "计量单位", "Unit abbreviations to their full names", "单位缩写改为全称", "", "", mmPartial},
};

void Run(const std::wstring& AFolder) {
  InitWindowLayer();
  const bool Zh = LocaleCode() == "zh";
  ForceDirectoriesU(DataDir());
  const std::string Csv = TLang("app.sample_csv");
  WriteFileBytesU(DataDir() + Csv, SampleCsvBytes());

  TSchemeList Schemes(SchemesIniPath());
  for (const auto& S : Samples) {
    TScheme& N = Schemes.Add();
    N.Name = Zh ? S.NameZh : S.NameEn;
    N.Description = Zh ? S.DescZh : S.DescEn;
    N.Path = Zh ? S.PathZh : S.PathEn;
    N.CsvFile = Csv;
    N.MatchMode = S.Mode;
  }
  Schemes.Save();

  TAppSettings Settings(SettingsIniPath());
  Settings.DataDir = "D:\\Shared Data\\Morvane";
  Settings.Save();

  Shoot(AFolder, "picker", [&] { SelectScheme(Schemes); });
  Shoot(AFolder, "options", [&] {
    TReplaceOptions O;
    O.MaxCells = Settings.MaxCells;
    O.MatchMode = mmPartial;
    O.ReplaceAll = true;
    O.Preview = true;
    O.Scope = rsWorkbook;
    ShowReplaceOptions(Schemes.Items(0), Settings, O);
  });
  Shoot(AFolder, "preview", [&] {
    // A run's changes as the preview lists them: sheet, cell, before, after.
    static const char* const Pairs[][2] = {
        {"北京", "Beijing"},   {"上海", "Shanghai"}, {"从上海到杭州", "从Shanghai到Hangzhou"},
        {"广州", "Guangzhou"}, {"深圳", "Shenzhen"}, {"杭州", "Hangzhou"}, {"西安", "XiAn"}};
    TPreviewArgs Args;
    Args.Changes = 3004;
    Args.ExtraLines = "\r\n" + FormatInt(TLang("app.formula_kept"), 116);
    Args.Rows = 3004;
    Args.Text = [](int64_t ARow, int ACol) -> std::string {
      switch (ACol) {
        case 0: return ARow < 2000 ? "2025" : "2026";
        case 1: return "B" + std::to_string(ARow % 2000 + 2);
        default: return Pairs[size_t(ARow) % std::size(Pairs)][ACol - 2];
      }
    };
    ShowPreview(Args);
  });
  Shoot(AFolder, "settings", [&] { ShowSettings(Settings); });
  Shoot(AFolder, "confirm", [&] {
    ShowPromptDialog(TLang("app.confirm_execute"), FormatInt(TLang("app.large_selection"), 1250000), true);
  });
  Shoot(AFolder, "summary", [&] {
    // As a run reports them: the matched cells are the replaced ones and
    // those kept because they hold formulas.
    const std::string Summary = FormatStr(TLang("app.scheme_name"), Schemes.Items(0).Name) + "\r\n" +
                                FormatInt(TLang("app.areas"), 2) + "\r\n" +
                                FormatInt(TLang("app.cells_read"), 48000) + "\r\n" +
                                FormatInt(TLang("app.cells_matched"), 3120) + "\r\n" +
                                FormatInt(TLang("app.cells_replaced"), 3004) + "\r\n" +
                                FormatInt(TLang("app.formula_kept"), 116);
    ShowSummaryDialog(TLang("app.replace_done"), Summary, true);
  });
  Shoot(AFolder, "undo", [&] {
    ShowPromptDialog(TLang("undo.title"), FormatInt(TLang("undo.restored"), 2990) + "\r\n" +
                                              FormatInt(TLang("undo.changed_since"), 14),
                     false);
  });
  // The error names an example user's Data folder: the real one would show
  // the machine the pictures were made on.
  const std::string MissingCsv = "C:\\Users\\Li Wei\\AppData\\Local\\Morvane\\Data\\missing.csv";
  Shoot(AFolder, "error", [&] { ShowErrorDialog(TLang("app.error"), TLang("re.no_csv") + MissingCsv); });
  Shoot(AFolder, "manager", [&] { ShowSchemeManager(Schemes); });
  Shoot(AFolder, "editor", [&] { EditScheme(Schemes.Items(0), Schemes, false); });
  Shoot(AFolder, "editor_new", [&] {
    TScheme Fresh;
    EditScheme(Fresh, Schemes, true);
  });
  Shoot(AFolder, "about", [&] { ShowAbout(); });
}

}  // namespace
}  // namespace mvn

int wmain(int AArgc, wchar_t** AArgv) {
  if (AArgc < 2) {
    std::fprintf(stderr, "usage: mvn_pictures <output folder>\n");
    return 2;
  }
  // Excel is DPI-aware: the windows must lay themselves out at the screen's
  // DPI, not be scaled as a bitmap.
  if (auto* Aware = reinterpret_cast<BOOL(WINAPI*)()>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32"), "SetProcessDPIAware"))))
    Aware();
  try {
    mvn::Run(AArgv[1]);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  return 0;
}
