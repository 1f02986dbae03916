#!/usr/bin/env bash
# Runs one test program under Wine and fails a run that did not happen:
#   run_in_wine.sh WINE PROGRAM [ARGS...]
# A loader that cannot start the program (a missing 32-bit Wine, a prefix of
# the wrong bitness) may print nothing and still exit with 0, so a pass needs
# both a zero exit code and GoogleTest's closing "[  PASSED  ]" line.
# The one run that is skipped (exit 77) rather than failed: a kernel that
# refuses to execute the installed loader at all, as one with 32-bit
# emulation disabled does for the 32-bit loader. Nothing of ours can run
# there, and the skip says so by name.
WINE="$1"
shift
if [ ! -x "$WINE" ]; then
  echo "FAIL: no Wine loader at $WINE (scripts/setup.sh installs it)"
  exit 1
fi
# An executable file that the shell still cannot execute (126): a loader
# for a machine this kernel does not run.
"$WINE" --version >/dev/null 2>&1
case $? in
  0) ;;
  126)
    echo "SKIPPED: this kernel refuses to execute $WINE; $(basename "$1") did not run"
    exit 77 ;;
  *)
    echo "FAIL: $WINE does not start"
    exit 1 ;;
esac
LOG="$(mktemp)"
trap 'rm -f "$LOG"' EXIT
"$WINE" "$@" 2>&1 </dev/null | tee "$LOG"
RC=${PIPESTATUS[0]}
[ "$RC" -eq 0 ] || exit "$RC"
if ! grep -q '^\[  PASSED  \] [0-9]* test' "$LOG"; then
  echo "FAIL: $(basename "$1") printed no result under $WINE: it did not run"
  exit 1
fi
