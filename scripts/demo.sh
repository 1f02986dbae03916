#!/usr/bin/env bash
# Installs what is missing, builds both targets, and runs Batch Replace on a
# sample workbook in the stand-in spreadsheet the way a user does: started
# from the Ribbon, the scheme picker and the options answered by a scripted
# user, the summary read. --toolbar connects as Excel 11 and starts it from
# the toolbar's button instead. LANG=zh_CN.UTF-8 shows the Chinese texts.
set -euo pipefail
source "$(dirname "$0")/env.sh"

ARGS=()
for A in "$@"; do
  case "$A" in
    --toolbar) ARGS+=(--toolbar) ;;
    *) echo "usage: $0 [--toolbar]" >&2; exit 2 ;;
  esac
done

"$MVN_ROOT/scripts/setup.sh"
"$MVN_ROOT/scripts/build.sh" >/dev/null
mvn_ensure_prefix
"$WINE64" "$BUILD64/tools/demo/mvn_demo.exe" "${ARGS[@]}"
