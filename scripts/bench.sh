#!/usr/bin/env bash
# Builds both targets and runs the two benchmarks of each, the 32-bit build
# under the 32-bit Wine, then the 64-bit one under wine64: bench_replace (the
# replace engine and its host calls), then bench_load (the largest files the
# CSV table and the INI store accept). --quick shortens both (100,000 cells;
# files of 2 MiB); --limit SECONDS goes to bench_load; the other arguments go
# to bench_replace: --walk-seconds N, --no-host, --host-only (only the runs
# through the stand-in Excel). --undo as the first argument runs bench_undo
# instead (the undo record's memory, and runs with and without manual
# calculation), with the arguments after it (--cells N). --from-selection
# runs bench_from_selection instead (the largest selection whose CSV stays
# under 16 MiB, through the stand-in).
set -euo pipefail
source "$(dirname "$0")/env.sh"

UNDO=0
UNDO_ARGS=()
FROM_SELECTION=0
if [ "${1:-}" = "--from-selection" ]; then
  FROM_SELECTION=1
  set --
fi
if [ "${1:-}" = "--undo" ]; then
  UNDO=1
  shift
  UNDO_ARGS=("$@")
  set --
fi
REPLACE_ARGS=()
LOAD_ARGS=()
while (($#)); do
  case $1 in
    --quick) REPLACE_ARGS+=(--quick) LOAD_ARGS+=(--quick) ;;
    --limit) LOAD_ARGS+=(--limit "${2:?--limit takes a number of seconds}"); shift ;;
    *) REPLACE_ARGS+=("$1") ;;
  esac
  shift
done

"$MVN_ROOT/scripts/setup.sh"
BENCHES=(bench_replace bench_load)
[ "$UNDO" = 1 ] && BENCHES=(bench_undo)
[ "$FROM_SELECTION" = 1 ] && BENCHES=(bench_from_selection)
"$MVN_ROOT/scripts/build.sh" "${BENCHES[@]}"
trap mvn_stop_servers EXIT

status=0
for ARCH in x86 x64; do
  mvn_enter "$ARCH"
  rc=0
  mvn_check_wine || rc=$?
  [ "$rc" = 2 ] && { echo "$ARCH: not run on this machine"; continue; }
  [ "$rc" = 0 ] || { status=1; continue; }
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  if [ "$FROM_SELECTION" = 1 ]; then
    "$WINE" "$BUILD/tools/bench/bench_from_selection.exe" || status=1
  elif [ "$UNDO" = 1 ]; then
    "$WINE" "$BUILD/tools/bench/bench_undo.exe" "${UNDO_ARGS[@]}" || status=1
  else
    "$WINE" "$BUILD/tools/bench/bench_replace.exe" "${REPLACE_ARGS[@]}" || status=1
    echo
    "$WINE" "$BUILD/tools/bench/bench_load.exe" "${LOAD_ARGS[@]}" || status=1
  fi
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$WINESERVER" -k >/dev/null 2>&1 || true
done
exit "$status"
