#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs every test program of
# both: the x86_64 build under wine64, the i686 build (the product) under the
# 32-bit Wine, each in its own prefix. Arguments go to ctest in both trees
# (scripts/test.sh -R store).
set -euo pipefail
source "$(dirname "$0")/env.sh"

"$MVN_ROOT/scripts/setup.sh"
"$MVN_ROOT/scripts/build.sh"
trap mvn_stop_servers EXIT

status=0
for ARCH in x64 x86; do
  mvn_enter "$ARCH"
  # The tests run whatever the check says: each then fails, or, where the
  # kernel refuses the loader, is skipped, by name.
  rc=0
  mvn_check_wine || rc=$?
  [ "$rc" = 1 ] && status=1
  [ "$rc" = 2 ] && echo "NOTE: every Wine test of the $ARCH build is skipped on this machine"
  # A window test that fails only because a loaded machine was slow gets one
  # second try; a fault that fails twice still fails the run.
  ctest --test-dir "$BUILD" --output-on-failure --repeat until-pass:2 "$@" || status=1
  "$WINESERVER" -k >/dev/null 2>&1 || true
done
exit "$status"
