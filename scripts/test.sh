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
  # Each test runs once: a test that fails now and then holds a fault to find.
  ctest --test-dir "$BUILD" --output-on-failure "$@" || status=1
  "$WINESERVER" -k >/dev/null 2>&1 || true
done
exit "$status"
