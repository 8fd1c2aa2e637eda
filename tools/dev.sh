#!/usr/bin/env bash
# One entry point for setting up, building, playing and testing the player on Debian 12.
#
#   bash tools/dev.sh demo     install what is missing, build, play the bundled demo movie
#   bash tools/dev.sh test     install what is missing, build from scratch, run every test
#                              (the AddressSanitizer + UBSan build runs the test programs and
#                              fuzz corpora; both builds play the example movies)
#   bash tools/dev.sh setup    only install the Debian packages the project uses
#   bash tools/dev.sh build    only configure and build build/
#   bash tools/dev.sh fuzz     build the libFuzzer targets with clang into build-fuzz/
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}
# The test programs share a precompiled header; the compiler cache may keep objects built
# with it only when told that the header's macros and timestamps do not matter.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}

# Debian packages the project builds, tests and runs with.
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config python3 lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libgif-dev
  libgtk-3-dev libsdl2-dev libcurl4-openssl-dev libssl-dev
  libfreetype-dev libfontconfig-dev libcairo2-dev libmpg123-dev
  unicode-data fonts-dejavu-core fonts-liberation2
  clang libclang-rt-14-dev
  xvfb xauth sox lame libyuv-dev
  duktape-dev liblua5.4-dev
  python3-pyftpdlib openssl
  libmsgpack-dev libexpat1-dev
  libpixman-1-dev
)

setup() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    local SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

configure() {  # configure DIR [cmake args...]
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
}

build() {
  configure build
  cmake --build build -j "$JOBS"
}

run_tests() {  # DIR
  (cd "$1" && ctest -j "$JOBS" --output-on-failure "${@:2}")
}

case "${1:-}" in
  setup) setup ;;
  build) setup; build ;;
  demo)
    setup; build
    if [ -x build/vexilplayer ] && [ -f build/examples/demo.qvm ]; then
      exec build/vexilplayer build/examples/demo.qvm
    else
      echo "demo: the player program is not built yet; the libraries and tests are (see README)."
    fi ;;
  test)
    setup
    export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
    rm -rf build build-asan
    # Line tables are enough for the stack traces of a failing run and build much faster
    # than full debug information. The test programs and the fuzz corpora run in the
    # sanitizer build, where a fault shows best; the optimised build builds the player, the
    # tools and the benchmarks, and plays every example movie against its expected trace and
    # picture, so the player as shipped is checked end to end without building the tests twice.
    configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
      -DVX_FUZZ_REPLAY=OFF -DVX_TESTS=OFF
    cmake --build build -j "$JOBS"
    configure build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DVX_SANITIZE=ON -DVX_BENCH=OFF
    cmake --build build-asan -j "$JOBS"
    echo "== tests: sanitizer build =="
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      LSAN_OPTIONS=suppressions=$ROOT/tools/lsan.supp:print_suppressions=0 run_tests build-asan
    echo "== tests: normal build =="
    run_tests build ;;
  fuzz)
    setup
    configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
      -DCMAKE_CXX_COMPILER=clang++ -DVX_FUZZ=ON -DVX_SANITIZE=ON -DVX_BENCH=OFF
    cmake --build build-fuzz -j "$JOBS"
    echo "fuzz targets are in build-fuzz/fuzz/; run e.g. build-fuzz/fuzz/<target> -max_total_time=600 fuzz/corpus/<target>" ;;
  *)
    sed -n '2,10p' "$0"; exit 2 ;;
esac
