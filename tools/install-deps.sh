#!/usr/bin/env bash
# Makes sure the packages a job needs are present: `tools/install-deps.sh [JOB...]`, JOB one of
#   build  the host and target builds (compilers, CMake, libpng, Unicorn, civetweb, nlohmann-json)
#   run    build, and the plots of a run (make run)
#   web    the dashboard's page (kea_sim --web; make run installs it too): npm, and its plotting
#          library from npm
#   test   run, web, and what the tests use (GoogleTest, gdb-multiarch, OpenOCD, the fuzzers'
#          clang, mpmath, Dask, sigrok-cli, pyserial, tmux, Chromium with chromedriver and
#          Selenium)
#   fuzz   the fuzzers (clang++ and libFuzzer)
#   flash  build, and OpenOCD (make flash)
#   bench  build, gdb-multiarch and perf (make bench-sim)
#   all    every one of them (the default)
# Run as root it installs what is missing with apt-get; otherwise it names the missing packages
# and fails. Called by the Makefile before every job, so it must be quick when nothing is missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

missing=()
need() {  # need <debian package> <test command...>
  local pkg=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$pkg")
}

build() {
  need cmake command -v cmake
  need ninja-build command -v ninja
  need g++ command -v g++
  need python3 command -v python3
  need gcc-arm-none-eabi command -v arm-none-eabi-g++
  need libnewlib-arm-none-eabi test -e /usr/lib/arm-none-eabi/newlib/thumb/v6-m/nofp/libc_nano.a
  need libstdc++-arm-none-eabi-newlib test -d /usr/include/newlib/c++
  need libpng-dev test -e /usr/include/png.h
  # The emulator runs the real image on Unicorn.
  need libunicorn-dev test -e /usr/include/unicorn/unicorn.h
  # The runner's dashboard (--web) serves its page and WebSocket with civetweb, JSON with nlohmann.
  need libcivetweb-dev test -e /usr/include/civetweb.h
  need nlohmann-json3-dev test -e /usr/include/nlohmann/json.hpp
}

# The dashboard's page plots with uPlot, which npm installs into tools/dashboard/node_modules
# from the package-lock.json there (after the Debian packages, below): when it is not there, or
# when what npm last installed (its node_modules/.package-lock.json, the lock file's packages
# without the page's own entry) is not what the lock file holds now.
npm_dashboard=0
installed_as_locked() {
  python3 - "$root/tools/dashboard" <<'PY'
import json, sys
folder = sys.argv[1]
with open(folder + "/package-lock.json") as f:
    locked = json.load(f)["packages"]
with open(folder + "/node_modules/.package-lock.json") as f:
    installed = json.load(f)["packages"]
locked.pop("", None)
sys.exit(0 if installed == locked else 1)
PY
}
web() {
  need npm command -v npm
  [ -e "$root/tools/dashboard/node_modules/uplot/dist/uPlot.iife.min.js" ] &&
    installed_as_locked >/dev/null 2>&1 || npm_dashboard=1
}

# The tools that plot and sweep closed-loop runs (tools/plot_run.py, tools/sweep.py) run on
# Debian's own Python, which is where these packages install.
plots() {
  need python3-numpy /usr/bin/python3 -c 'import numpy'
  need python3-matplotlib /usr/bin/python3 -c 'import matplotlib'
}

fuzz() {
  need clang command -v clang++
  need libclang-rt-14-dev test -e /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
}

# `make bench-sim` times runs under gdb and profiles the host build with perf.
bench() {
  need gdb-multiarch command -v gdb-multiarch
  need linux-perf command -v perf
}

# `make flash` programs a real board through OpenOCD (its KE0x/KEAx target and kinetis_ke driver).
flash() { need openocd command -v openocd; }

tests() {
  build
  plots
  fuzz
  flash
  need libgtest-dev test -e /usr/lib/x86_64-linux-gnu/libgtest.a -o -e /usr/lib/libgtest.a
  need libgmock-dev test -e /usr/include/gmock/gmock.h
  # Teams debug the image with gdb-multiarch; a test drives it.
  need gdb-multiarch command -v gdb-multiarch
  # A test decodes the OLED panel's link from the value-change dumps with sigrok's SPI decoder.
  need sigrok-cli command -v sigrok-cli
  # A test types at the interactive programs in a terminal of 80 x 24 and reads its screen.
  need tmux command -v tmux
  # The float math's generator (checked by a test) computes with mpmath, in whichever Python has it.
  has_mpmath() { python3 -c 'import mpmath' || /usr/bin/python3 -c 'import mpmath'; }
  need python3-mpmath has_mpmath
  need python3-distributed /usr/bin/python3 -c 'import distributed'
  # tools/scope reads serial ports (a car's USB serial adapter, the runner's pseudo-terminal).
  need python3-serial /usr/bin/python3 -c 'import serial'
  # tools/scope --web serves the dashboard's page with Debian's WebSocket library.
  need python3-websockets /usr/bin/python3 -c 'import websockets'
  # The dashboard's test drives the page in Debian's headless Chromium through Selenium, at the
  # paths tools/dashboard/browser.py starts them from.
  web
  need chromium test -x /usr/bin/chromium
  need chromium-driver test -x /usr/bin/chromedriver
  need python3-selenium /usr/bin/python3 -c 'import selenium'
}

[ $# -eq 0 ] && set -- all
for job in "$@"; do
  case "$job" in
    build) build ;;
    run) build; plots ;;
    test) tests ;;
    all) tests; bench ;;
    fuzz) fuzz ;;
    web) web ;;
    flash) build; flash ;;
    bench) build; bench ;;
    *) echo "install-deps: no such job: $job (build run web test fuzz flash bench all)" >&2; exit 2 ;;
  esac
done
# Each package once.
if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}" >&2
    echo "install them with: sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  fi
fi

# The page's npm packages, by name and version from the lock file, into the page's own folder.
if [ "$npm_dashboard" -eq 1 ]; then
  echo "installing the dashboard's npm packages (npm ci in tools/dashboard)" >&2
  (cd "$root/tools/dashboard" && npm ci --no-audit --no-fund >&2)
fi
