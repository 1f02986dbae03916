#!/usr/bin/env bash
# The long hostile-input run: every loader (CSV table, INI store, scheme list,
# settings) on COUNT generated inputs (10,000 unless given), each loader in a
# process of its own, and one table of what happened.
#   scripts/fuzz.sh [COUNT]
set -euo pipefail
source "$(dirname "$0")/env.sh"
COUNT="${1:-10000}"

"$MVN_ROOT/scripts/setup.sh"
"$MVN_ROOT/scripts/build.sh" hostile_input_test
mvn_ensure_prefix
"$WINESERVER" -k >/dev/null 2>&1 || true
"$WINESERVER" -p
trap '"$WINESERVER" -k >/dev/null 2>&1 || true' EXIT
"$WINE64" cmd /c exit >/dev/null 2>&1 </dev/null || true

printf '%-9s %8s %8s %6s %7s %31s %13s\n' loader inputs crashes hangs wrong "slowest input" "peak memory"
status=0
for loader in csv ini schemes settings; do
  set +e
  out="$("$WINE64" "$BUILD64/tests/hostile_input_test.exe" --long "$loader" "$COUNT" 2>&1)"
  rc=$?
  set -e
  case "$rc" in
    0|1) printf '%s\n' "$out" ;;
    3) printf '%-9s %8s %8d %6d %7s   %s\n' "$loader" "?" 0 1 "?" "$(grep -m1 '^HANG' <<<"$out")" ;;
    *) printf '%-9s %8s %8d %6d %7s   %s\n' "$loader" "?" 1 0 "?" "$(grep -m1 '^CRASH' <<<"$out" || echo "exit code $rc")" ;;
  esac
  [ "$rc" = 0 ] || status=1
done
exit "$status"
