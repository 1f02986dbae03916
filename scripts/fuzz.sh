#!/usr/bin/env bash
# The long hostile-input run: every loader (CSV table, INI store, scheme list,
# settings) on COUNT generated inputs (10,000 unless given), each loader in a
# process of its own, on the 32-bit build under the 32-bit Wine and on the
# 64-bit one under wine64, and one table of what happened per bitness.
#   scripts/fuzz.sh [COUNT]
set -euo pipefail
source "$(dirname "$0")/env.sh"
COUNT="${1:-10000}"

"$MVN_ROOT/scripts/setup.sh"
"$MVN_ROOT/scripts/build.sh" hostile_input_test
trap mvn_stop_servers EXIT

status=0
for ARCH in x86 x64; do
  mvn_enter "$ARCH"
  rc=0
  mvn_check_wine || rc=$?
  [ "$rc" = 2 ] && { echo "$ARCH: not run on this machine"; continue; }
  [ "$rc" = 0 ] || { status=1; continue; }
  printf '%-9s %8s %8s %6s %7s %31s %13s\n' loader inputs crashes hangs wrong "slowest input" "peak memory"
  for loader in csv ini schemes settings; do
    set +e
    out="$("$WINE" "$BUILD/tests/hostile_input_test.exe" --long "$loader" "$COUNT" 2>&1)"
    rc=$?
    set -e
    # A run that printed no row of its own did not happen, whatever its code.
    grep -q "^$loader " <<<"$out" || [ "$rc" != 0 ] || rc=127
    case "$rc" in
      0|1) printf '%s\n' "$out" ;;
      3) printf '%-9s %8s %8d %6d %7s   %s\n' "$loader" "?" 0 1 "?" "$(grep -m1 '^HANG' <<<"$out")" ;;
      *) printf '%-9s %8s %8d %6d %7s   %s\n' "$loader" "?" 1 0 "?" "$(grep -m1 '^CRASH' <<<"$out" || echo "exit code $rc")" ;;
    esac
    [ "$rc" = 0 ] || status=1
  done
  "$WINESERVER" -k >/dev/null 2>&1 || true
done
exit "$status"
