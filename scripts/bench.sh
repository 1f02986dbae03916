#!/usr/bin/env bash
# Builds both targets and runs the replace benchmark of each: the 32-bit build
# under the 32-bit Wine, then the 64-bit one under wine64. Arguments go to the
# benchmark: --quick (100,000 cells), --walk-seconds N, --no-host,
# --host-only (only the runs through the stand-in Excel).
set -euo pipefail
source "$(dirname "$0")/env.sh"

"$MVN_ROOT/scripts/setup.sh"
"$MVN_ROOT/scripts/build.sh" bench_replace
trap mvn_stop_servers EXIT

status=0
for ARCH in x86 x64; do
  mvn_use "$ARCH"
  echo "== $ARCH: $BUILD under $WINE"
  mvn_ensure_prefix
  mvn_start_server
  rc=0
  mvn_check_wine || rc=$?
  [ "$rc" = 2 ] && { echo "$ARCH: not run on this machine"; continue; }
  [ "$rc" = 0 ] || { status=1; continue; }
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  "$WINE" "$BUILD/tools/bench/bench_replace.exe" "$@" || status=1
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$WINESERVER" -k >/dev/null 2>&1 || true
done
exit "$status"
