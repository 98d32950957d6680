#include "KEA_pit.h"

namespace {

// The core cycles pit_init's own code takes on the chip besides its register accesses (the call,
// the argument checks, the channel's address), measured on the flash image: the host lets them
// pass so that a channel starts at the bus cycle it starts at on the chip.
constexpr uint32 kPitInitCodeCycles = 76;

PIT_Channel& channel(PITn_e pitn) {
  ASSERT(pitn < PIT_MAX);
  return PIT->CHANNEL[pitn];
}

void clear_flag(PIT_Channel& ch) { ch.TFLG.set_bits(PIT_TFLG_TIF); }  // write 1 to clear
void stop(PIT_Channel& ch) { ch.TCTRL.clear_bits(PIT_TCTRL_TEN); }

// Clock gate on and the module running (also while a debugger halts the core).
void module_on() {
  SIM->SCGC.set_bits(SIM_SCGC_PIT);
  PIT->MCR.clear_bits(PIT_MCR_MDIS | PIT_MCR_FRZ);
}

// A channel is always stopped and its flag cleared before it is loaded and restarted; TCTRL is
// written whole as the last step.
void restart(PIT_Channel& ch, uint32 load, uint32 tctrl) {
  stop(ch);
  ch.LDVAL.write(load);
  clear_flag(ch);
  stop(ch);
  ch.TCTRL.write(tctrl);
}

}  // namespace

void pit_init(PITn_e pitn, uint32 cnt) {
  ASSERT(cnt != 0);
  code_cost(kPitInitCodeCycles);
  PIT_Channel& ch = channel(pitn);
  SIM->SCGC.set_bits(SIM_SCGC_PIT);
  PIT->MCR.write(0);
  ch.LDVAL.write(cnt - 1);
  clear_flag(ch);
  stop(ch);
  ch.TCTRL.write(PIT_TCTRL_TIE | PIT_TCTRL_TEN);
}

void pit_delay(PITn_e pitn, uint32 cnt) {
  ASSERT(cnt != 0);
  PIT_Channel& ch = channel(pitn);
  module_on();
  restart(ch, cnt - 1, PIT_TCTRL_TEN);
  while ((ch.TFLG.read() & PIT_TFLG_TIF) == 0) {
  }
  clear_flag(ch);
}

void pit_time_start(PITn_e pitn) {
  module_on();
  restart(channel(pitn), 0xFFFFFFFFu, PIT_TCTRL_TEN);
}

uint32 pit_time_get(PITn_e pitn) {
  PIT_Channel& ch = channel(pitn);
  const uint32 elapsed = 0xFFFFFFFFu - ch.CVAL.read();
  if ((ch.TFLG.read() & PIT_TFLG_TIF) != 0) {
    clear_flag(ch);
    stop(ch);
    return PIT_TIME_OVERFLOW;
  }
  // 0xFFFFFFFF always means overflow, so a full-range count reads one less.
  return elapsed == PIT_TIME_OVERFLOW ? PIT_TIME_OVERFLOW - 1 : elapsed;
}

void pit_close(PITn_e pitn) {
  PIT_Channel& ch = channel(pitn);
  clear_flag(ch);
  stop(ch);
}
