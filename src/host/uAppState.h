// What the whole process shares across add-in objects: the scheme list, the
// settings and the one-time set-up of the window layer.
#pragma once
#include "store/uScheme.h"
#include "store/uSettings.h"

namespace mvn {

// The process-wide scheme list and settings, created and loaded on first
// use. A load that raises leaves the object in place, and later calls return
// it without loading again.
TSchemeList& GetSchemes();
TAppSettings& GetSettings();

// Sets up the window layer once per process.
void InitializeLCL();

// Module unload: saves the scheme list once more and frees both process-wide
// objects. AFreeLibrary is false when the whole process is ending.
void ShutdownAddInModule(bool AFreeLibrary) noexcept;

}  // namespace mvn
