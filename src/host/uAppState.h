// What the whole process shares across add-in objects: the scheme list, the
// settings and the one-time set-up of the window layer.
#pragma once
#include "store/uScheme.h"
#include "store/uSettings.h"

namespace mvn {

// The process-wide scheme list and settings, created and loaded on first
// use. While a file is there but cannot be read (locked, too large), the
// object stays marked not loaded and every later call tries to read it
// again; nothing is saved over it meanwhile.
TSchemeList& GetSchemes();
TAppSettings& GetSettings();
// The scheme list when it could be read, brought up to date with the file;
// otherwise raises mvn::Exception telling the user that the scheme file
// could not be read, and why. For the commands that show or use the user's
// schemes.
TSchemeList& RequireSchemes();

// Saves the scheme list if this process changed it and has not saved it yet.
// Runs when an add-in object disconnects and when it goes away; never
// raises.
void SaveUnsavedSchemes() noexcept;

// Sets up the window layer once per process.
void InitializeLCL();

// Module unload by FreeLibrary: frees both process-wide objects and the
// window classes. Writes no file: the list was saved at the disconnection.
void ShutdownAddInModule() noexcept;

}  // namespace mvn
