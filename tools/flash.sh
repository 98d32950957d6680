#!/usr/bin/env bash
# Programs a flash image into a real KEA128 board through OpenOCD: program, verify, reset, exit.
# The chip is reached through a debug probe over SWD; OpenOCD's own configurations name the probe
# (interface/cmsis-dap.cfg by default) and the chip (target/ke0x.cfg: the KE0x/KEAx parts and
# their flash driver, kinetis_ke).
#
#   tools/flash.sh [--probe CFG] [--transport NAME] [--image ELF] [--dry-run] [--mass-erase]
#   tools/flash.sh --help
#
#   --probe CFG       the probe's OpenOCD configuration (default interface/cmsis-dap.cfg)
#   --transport NAME  the transport to select (default swd; "" selects none, for probes whose
#                     configuration selects its own, e.g. hla_swd for an ST-Link)
#   --image ELF       the image (default build/target/firmware.elf of this tree)
#   --dry-run         prints the openocd command instead of running it
#   --mass-erase      instead of programming: erases the whole flash through the MDM-AP with
#                     the reset line held, which unlocks a secured chip (the saved tuning
#                     values go too)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
probe=interface/cmsis-dap.cfg
transport=swd
image="$root/build/target/firmware.elf"
dry_run=0
mass_erase=0
readonly target_cfg=target/ke0x.cfg

while [ $# -gt 0 ]; do
  case "$1" in
    --probe) probe=$2; shift 2 ;;
    --transport) transport=$2; shift 2 ;;
    --image) image=$2; shift 2 ;;
    --dry-run) dry_run=1; shift ;;
    --mass-erase) mass_erase=1; shift ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "flash.sh: unknown option: $1" >&2; exit 2 ;;
  esac
done

cmd=(openocd -f "$probe")
[ -n "$transport" ] && cmd+=(-c "transport select $transport")
cmd+=(-f "$target_cfg")
if [ "$mass_erase" -eq 1 ]; then
  # A secured chip answers only on the MDM-AP: connect with the reset line held, then erase.
  cmd+=(-c "reset_config srst_only srst_nogate connect_assert_srst" -c init
        -c "kinetis_ke mdm mass_erase" -c exit)
else
  cmd+=(-c "program {$image} verify reset exit")  # braces: Tcl takes the path as one word
fi

# The command as a shell would take it: words with spaces or quotes in single quotes.
print_command() {
  local out=() word
  for word in "$@"; do
    if [[ "$word" =~ ^[A-Za-z0-9_./=:+-]+$ ]]; then
      out+=("$word")
    else
      out+=("'${word//\'/\'\\\'\'}'")
    fi
  done
  echo "${out[*]}"
}

if [ "$dry_run" -eq 1 ]; then
  print_command "${cmd[@]}"
  exit 0
fi

command -v openocd >/dev/null || { echo "flash.sh: openocd is not installed (make deps)" >&2; exit 1; }
if [ "$mass_erase" -eq 0 ] && [ ! -f "$image" ]; then
  echo "flash.sh: no image at $image (make target)" >&2
  exit 1
fi
exec "${cmd[@]}"
