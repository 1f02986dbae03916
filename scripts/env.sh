# Sourced by the other scripts: where builds live and how Wine is run.
MVN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_ROOT="${BUILD_ROOT:-$MVN_ROOT/build}"
BUILD64="$BUILD_ROOT/x86_64"
BUILD32="$BUILD_ROOT/i686"
WINE64=/usr/lib/wine/wine64
# The 32-bit loader, from Debian's wine32:i386.
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver
export WINEDEBUG=-all

# mvn_use x86|x64: the build tree, the Wine loader ($WINE) and the prefix of
# one bitness; each bitness has a prefix of its own in its build tree.
mvn_use() {
  case "$1" in
    x86) BUILD="$BUILD32"; WINE="$WINE32"; export WINEARCH=win32 ;;
    x64) BUILD="$BUILD64"; WINE="$WINE64"; export WINEARCH=win64 ;;
    *) echo "mvn_use: x86 or x64, not '$1'" >&2; return 2 ;;
  esac
  export WINEPREFIX="$BUILD/wineprefix"
}
mvn_use x64

# Creates the current prefix once: no display (Wine's null driver runs
# windows and modal loops without one), no Mono/Gecko prompts.
mvn_ensure_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot -i >/dev/null 2>&1 || true
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
    "$WINESERVER" -w
  fi
}

# A persistent server for the current prefix, so that each Wine process starts
# in a fraction of a second, and Wine's background services started here
# rather than inside the first test's output pipe (they would hold it open
# until that test's timeout). A server left from an earlier run is stopped
# first: -p refuses to start beside one.
mvn_start_server() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -p
  "$WINE" cmd /c exit >/dev/null 2>&1 </dev/null || true
}

# Stops the servers of both prefixes: for traps at the end of a script.
mvn_stop_servers() {
  WINEPREFIX="$BUILD64/wineprefix" "$WINESERVER" -k >/dev/null 2>&1 || true
  WINEPREFIX="$BUILD32/wineprefix" "$WINESERVER" -k >/dev/null 2>&1 || true
}

# Succeeds when the current loader runs a program in the current prefix; else
# says why and answers 1, or 2 when the kernel refuses to execute the loader
# itself (as one with 32-bit emulation disabled does for the 32-bit loader):
# nothing of that bitness can run on this machine. A loader that cannot start
# the program may exit with 0 and say nothing, so the output is what counts.
mvn_check_wine() {
  local out
  if [ ! -x "$WINE" ]; then
    echo "FAIL: no Wine loader at $WINE (scripts/setup.sh installs it)" >&2
    return 1
  fi
  "$WINE" --version >/dev/null 2>&1 || case $? in
    126)
      echo "NOTE: this kernel refuses to execute $WINE: no $WINEARCH program runs here" >&2
      return 2 ;;
    *)
      echo "FAIL: $WINE does not start" >&2
      return 1 ;;
  esac
  mvn_ensure_prefix
  out="$("$WINE" cmd /c echo mvn-wine-runs 2>&1 </dev/null)" || true
  case "$out" in *mvn-wine-runs*) return 0 ;; esac
  echo "FAIL: $WINE does not run programs in $WINEPREFIX" >&2
  return 1
}

# mvn_enter x86|x64: switches to that build, says so, and readies its prefix
# and server.
mvn_enter() {
  mvn_use "$1" || return
  echo "== $1: $BUILD under $WINE"
  mvn_ensure_prefix
  mvn_start_server
}
