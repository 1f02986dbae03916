#!/usr/bin/env bash
# Installs what is missing, builds both targets and both installers, and puts
# the installers in dist/: Morvane-<version>-setup.exe, the one we ship (a
# 32-bit program, for every Windows), and its 64-bit twin -amd64.exe (what
# the tests run under wine64). Each carries both DLLs.
set -euo pipefail
source "$(dirname "$0")/env.sh"

"$MVN_ROOT/scripts/setup.sh"
"$MVN_ROOT/scripts/build.sh" >/dev/null
# The 64-bit tree builds the installers from both trees' DLLs; made afresh,
# so no installer of an earlier version is left to copy.
rm -f "$BUILD64"/installer/Morvane-*-setup*.exe
cmake --build "$BUILD64" --target mvn_installers >/dev/null

DIST="$MVN_ROOT/dist"
mkdir -p "$DIST"
for F in "$BUILD64"/installer/Morvane-*-setup*.exe; do
  cp "$F" "$DIST/"
  echo "$(stat -c %s "$F") bytes  dist/$(basename "$F")"
done
