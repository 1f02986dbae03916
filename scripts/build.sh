#!/usr/bin/env bash
# Builds both targets, each with its tests and tools: i686 (the product) and
# x86_64 (its 64-bit twin). Arguments go to both builds (targets, -j N).
set -euo pipefail
source "$(dirname "$0")/env.sh"

# A compiler cache, when there is one, makes rebuilds of other checkouts of the
# same tree cheap: paths are taken relative to the tree's root.
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$MVN_ROOT"
  export CCACHE_DIR="${CCACHE_DIR:-$BUILD_ROOT/ccache}"
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure() {  # dir arch tests
  [ -f "$1/build.ninja" ] && grep -q "^MVN_BUILD_TESTS:BOOL=$3\$" "$1/CMakeCache.txt" && return
  cmake -S "$MVN_ROOT" -B "$1" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$MVN_ROOT/cmake/mingw-$2.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMVN_BUILD_TESTS="$3" "${LAUNCHER[@]}" >/dev/null
}

configure "$BUILD64" x86_64 ON
configure "$BUILD32" i686 ON
cmake --build "$BUILD64" -- "$@"
cmake --build "$BUILD32" -- "$@"
