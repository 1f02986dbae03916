#include "host/uAppState.h"

#include <memory>
#include <string>

#include "base/uExcept.h"
#include "host/uTraceLog.h"
#include "i18n/uTranslator.h"
#include "store/uUtils.h"
#include "ui/uWinApp.h"

namespace mvn {

namespace {

// Module-wide state, touched only on Excel's user-interface thread.
bool GToolkitInitialised = false;
std::unique_ptr<TSchemeList> GMainSchemes;
std::unique_ptr<TAppSettings> GMainSettings;

}  // namespace

// Loads the object when it is new or its file could not be read last time,
// and traces a file that still cannot be read.
template <class T>
void LoadUnlessLoaded(T& AObject, bool AIsNew, const char* AWhat) {
  if (!AIsNew && AObject.Loaded()) return;
  AObject.Load();
  if (!AObject.Loaded())
    TraceLog(std::string(AWhat) + " could not be read, nothing loaded or saved: " + AObject.FilePath() + ": " +
             AObject.LoadError());
  else if (!AIsNew)
    TraceLog(std::string(AWhat) + " read at a later attempt");
}

TSchemeList& GetSchemes() {
  const bool IsNew = !GMainSchemes;
  if (IsNew) {
    GMainSchemes = std::make_unique<TSchemeList>(SchemesIniPath());
    GMainSchemes->SetOnTrace([](const std::string& ALine) { TraceLog(ALine); });
  }
  LoadUnlessLoaded(*GMainSchemes, IsNew, "schemes.ini");
  return *GMainSchemes;
}

TAppSettings& GetSettings() {
  const bool IsNew = !GMainSettings;
  if (IsNew) GMainSettings = std::make_unique<TAppSettings>();
  LoadUnlessLoaded(*GMainSettings, IsNew, "settings.ini");
  return *GMainSettings;
}

TSchemeList& RequireSchemes() {
  TSchemeList& Schemes = GetSchemes();
  if (!Schemes.Loaded())
    throw Exception(TLang("store.schemes_unreadable") + Schemes.FilePath() + "\r\n" + Schemes.LoadError());
  // Another Excel may have saved since: the user sees the library as it is.
  if (!Schemes.Refresh()) TraceLog("schemes.ini could not be read again, the list shown as last read");
  return Schemes;
}

void SaveUnsavedSchemes() noexcept {
  try {
    if (!GMainSchemes || !GMainSchemes->Loaded() || !GMainSchemes->Modified()) return;
    TraceLog(GMainSchemes->Save() ? "schemes.ini saved" : "schemes.ini could not be saved");
  } catch (...) {
    try {
      TraceLog("schemes.ini save EX " + DescribeCurrentException().Message);
    } catch (...) {
    }
  }
}

void InitializeLCL() {
  if (GToolkitInitialised) return;
  GToolkitInitialised = true;
  InitWindowLayer();
}

void ShutdownAddInModule() noexcept {
  GMainSchemes.reset();
  GMainSettings.reset();
  try {
    SetCustomDataDir(std::string());
    // A later LoadLibrary would otherwise find our window classes still
    // registered, pointing into the unloaded code.
    if (GToolkitInitialised) ShutdownWindowLayer();
  } catch (...) {
  }
  GToolkitInitialised = false;
  FreeTranslator();
}

}  // namespace mvn
