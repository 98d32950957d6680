#!/usr/bin/env bash
# `make flash DRY_RUN=1` prints the openocd command it would run: the image of this tree, the
# probe's and the chip's configurations, program + verify + reset + exit. The configurations it
# names exist in the installed OpenOCD and load together (openocd stops before reaching a probe).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

openocd_bin=$(command -v openocd) || fail "openocd is not installed"
scripts="$(dirname "$(readlink -f "$openocd_bin")")/../share/openocd/scripts"
[ -d "$scripts" ] || fail "no OpenOCD scripts at $scripts"

check() {  # check <expected probe cfg> <make arguments...>
  local probe=$1
  shift
  local out
  out=$(make -s --no-print-directory -C "$root" flash DRY_RUN=1 "$@")
  echo "$out"
  local -a words
  eval "words=($out)"
  [ "${words[0]}" = openocd ] || fail "not an openocd command: $out"
  local -a cfgs=() commands=()
  local i
  for ((i = 1; i < ${#words[@]}; i += 2)); do
    case "${words[i]}" in
      -f) cfgs+=("${words[i + 1]}") ;;
      -c) commands+=("${words[i + 1]}") ;;
      *) fail "unexpected word ${words[i]}" ;;
    esac
  done
  [ "${cfgs[*]}" = "$probe target/ke0x.cfg" ] || fail "configurations: ${cfgs[*]}"
  local last=${commands[${#commands[@]} - 1]}
  [ "$last" = "program {$root/build/target/firmware.elf} verify reset exit" ] ||
    fail "action: $last"
  for cfg in "${cfgs[@]}"; do
    [ -f "$scripts/$cfg" ] || fail "$cfg is not in $scripts"
  done
  # Everything but the action, then stop: the configurations load and define the flash bank.
  local -a setup=("${words[@]:0:${#words[@]}-2}")
  local log
  log=$(timeout 20 "${setup[@]}" -c "flash banks" -c shutdown 2>&1) || fail "openocd: $log"
  grep -q "kinetis_ke" <<<"$log" || fail "no kinetis_ke flash bank: $log"
}

check interface/cmsis-dap.cfg
check interface/jlink.cfg PROBE=interface/jlink.cfg
echo "flash dry run: 2 passed, 0 failed"
