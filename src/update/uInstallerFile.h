// Where a downloaded installer lives and how it is started: a new folder
// with a random name under the user's temporary folder, and the file held
// open for reading, nobody allowed to change it, from the check of its
// digest until it runs.
#pragma once
#include <windows.h>

#include <string>

#include "base/uHandles.h"

namespace mvn {

// A folder of its own for one download, removed again with its files when
// the object goes, unless Keep was called (the installer runs from it). Only
// the current user may open it: the temporary folder may be shared, and what
// lies in it is about to run.
class TDownloadFolder {
 public:
  // Creates the folder; raises the general error class with the system's
  // message when it cannot.
  TDownloadFolder();
  ~TDownloadFolder();
  TDownloadFolder(const TDownloadFolder&) = delete;
  TDownloadFolder& operator=(const TDownloadFolder&) = delete;

  // With a trailing backslash.
  const std::string& Path() const noexcept { return FPath; }
  void Keep() noexcept { FKeep = true; }

 private:
  std::string FPath;
  bool FKeep = false;
};

// The folders of installers started earlier, left in the user's temporary
// folder for the installer to run from: removed with their files, each as
// far as it can be (one still in use stays until a later start). Never
// raises.
void RemoveStartedInstallerFolders() noexcept;

// APath opened for reading only, shared for reading only: while it is held
// nobody can write, rename or delete the file. Invalid when it cannot be
// opened.
TFileHandle OpenHeldForStart(const std::string& APath);

// True when the bytes of AFile, read from its start, have the SHA-256 digest
// AExpected (hexadecimal, either case).
bool HeldFileMatches(HANDLE AFile, const std::string& AExpected);

// Starts APath through the shell with AFolder as its working directory and
// no dialog of the shell's own; empty when it started, else the system's
// reason.
std::string StartInstaller(const std::string& APath, const std::string& AFolder);

}  // namespace mvn
