#!/usr/bin/env bash
# Makes sure the packages the host and target builds need are present.
# Run as root it installs what is missing with apt-get; otherwise it names the missing packages
# and fails. Called by the Makefile before every build, so it must be quick when nothing is missing.
set -euo pipefail

missing=()
need() {  # need <debian package> <test command...>
  local pkg=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$pkg")
}

need cmake command -v cmake
need ninja-build command -v ninja
need g++ command -v g++
need python3 command -v python3
need gcc-arm-none-eabi command -v arm-none-eabi-g++
need libnewlib-arm-none-eabi test -e /usr/lib/arm-none-eabi/newlib/thumb/v6-m/nofp/libc_nano.a
need libstdc++-arm-none-eabi-newlib test -d /usr/include/newlib/c++
need libgtest-dev test -e /usr/lib/x86_64-linux-gnu/libgtest.a -o -e /usr/lib/libgtest.a
need libgmock-dev test -e /usr/include/gmock/gmock.h
need libpng-dev test -e /usr/include/png.h
# The emulator runs the real image on Unicorn; teams debug it there with gdb-multiarch.
need libunicorn-dev test -e /usr/include/unicorn/unicorn.h
need gdb-multiarch command -v gdb-multiarch
# `make flash` programs a real board through OpenOCD (its KE0x/KEAx target and kinetis_ke driver).
need openocd command -v openocd
# The radio message layer's fuzzer: clang++ and libFuzzer's runtime.
need clang command -v clang++
need libclang-rt-14-dev test -e /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a
# The float math's generator (checked by a test) computes with mpmath, in whichever Python has it.
has_mpmath() { python3 -c 'import mpmath' || /usr/bin/python3 -c 'import mpmath'; }
need python3-mpmath has_mpmath
# The tools that plot and sweep closed-loop runs (tools/plot_run.py, tools/sweep.py) run on
# Debian's own Python, which is where these packages install.
need python3-numpy /usr/bin/python3 -c 'import numpy'
need python3-matplotlib /usr/bin/python3 -c 'import matplotlib'
need python3-distributed /usr/bin/python3 -c 'import distributed'

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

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
