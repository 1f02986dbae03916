#!/usr/bin/env bash
# Installs what is missing, builds both targets, and runs Batch Replace on a
# sample workbook in the stand-in spreadsheet the way a user does: started
# from the Ribbon, the scheme picker and the options answered by a scripted
# user, the summary read. --toolbar connects as Excel 11 and starts it from
# the toolbar's button instead. LANG=zh_CN.UTF-8 shows the Chinese texts.
# It runs the 32-bit DLL (the product) under the 32-bit Wine; --x64 runs the
# 64-bit one under wine64.
set -euo pipefail
source "$(dirname "$0")/env.sh"

ARGS=()
ARCH=x86
for A in "$@"; do
  case "$A" in
    --toolbar) ARGS+=(--toolbar) ;;
    --x64) ARCH=x64 ;;
    *) echo "usage: $0 [--toolbar] [--x64]" >&2; exit 2 ;;
  esac
done

"$MVN_ROOT/scripts/setup.sh"
"$MVN_ROOT/scripts/build.sh" >/dev/null
mvn_use "$ARCH"
mvn_ensure_prefix
rc=0
mvn_check_wine || rc=$?
if [ "$rc" = 2 ] && [ "$ARCH" = x86 ]; then
  echo "NOTE: running the 64-bit DLL instead" >&2
  mvn_use x64
  mvn_ensure_prefix
elif [ "$rc" != 0 ]; then
  exit 1
fi
"$WINE" "$BUILD/tools/demo/mvn_demo.exe" "${ARGS[@]}"
