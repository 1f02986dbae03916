#include "host/uAppState.h"

#include <memory>
#include <string>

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

TSchemeList& GetSchemes() {
  if (!GMainSchemes) {
    GMainSchemes = std::make_unique<TSchemeList>(SchemesIniPath());
    GMainSchemes->Load();
  }
  return *GMainSchemes;
}

TAppSettings& GetSettings() {
  if (!GMainSettings) {
    GMainSettings = std::make_unique<TAppSettings>();
    GMainSettings->Load();
  }
  return *GMainSettings;
}

void InitializeLCL() {
  if (GToolkitInitialised) return;
  GToolkitInitialised = true;
  InitWindowLayer();
}

void ShutdownAddInModule(bool AFreeLibrary) noexcept {
  try {
    if (GMainSchemes) GMainSchemes->Save();
  } catch (...) {
  }
  GMainSchemes.reset();
  GMainSettings.reset();
  try {
    SetCustomDataDir(std::string());
    // At the end of the process the windows go with it; only an early
    // FreeLibrary needs the window classes removed.
    if (AFreeLibrary && GToolkitInitialised) ShutdownWindowLayer();
  } catch (...) {
  }
  GToolkitInitialised = false;
  FreeTranslator();
}

}  // namespace mvn
