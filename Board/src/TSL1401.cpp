#include "TSL1401.h"

#include <cstdarg>

#include "KEA_adc.h"
#include "KEA_gpio.h"
#include "KEA_pit.h"
#include "startup.h"

namespace {

volatile tsl1401_status_e tsl1401_flag = tsl1401_noint;
volatile uint32 tsl1401_time = 0;  // exposure period in milliseconds

// Each sensor's lines, by TSL1401_e.
PTXn_e tsl1401_si[TSL1401_MAX] = {PTC0, PTF0};
PTXn_e tsl1401_clk[TSL1401_MAX] = {PTC1, PTF1};
ADCn_Ch_e tsl1401_ch[TSL1401_MAX] = {ADC0_SE0, ADC0_SE2};
PTXn_e tsl1401_led[TSL1401_MAX] = {PTC6, PTC7};

constexpr uint32 kGatherDelay = 10;  // passes of tsl1401_delay between steps of a read-out
constexpr uint32 kRestetDelay = 1;   // and of a clearing read-out

// Core cycles the read-outs' own code takes on the chip beyond what the host charges by itself
// (the register accesses, and the delay loop's passes): a line change (its call, two gpio_set
// with their argument checks) together with the call of the delay that follows it, and a
// pixel's share of a read-out (the two conversions' code, the stores, the loop). Measured on
// the flash image; the host lets them pass, so that a read-out takes there what it takes on the
// chip (about 1.6 ms, a clearing read-out about 1 ms).
constexpr uint32 kLineStepCycles = 267;
constexpr uint32 kPixelCycles = 78;

// Calls action on one sensor, or on both, right first, for TSL1401_MAX.
template <typename Action>
void for_sensors(TSL1401_e num, Action action) {
  ASSERT(num <= TSL1401_MAX);
  if (num < TSL1401_MAX) {
    action(num);
    return;
  }
  action(TSL1401_R);
  action(TSL1401_L);
}

// The shortest exposure period: a read-out takes about 1.6 ms on the chip, and the timing
// handler must end inside its period, or the next expiry is lost and the foreground starves.
constexpr uint32 kShortestPeriodMs = 2;

// The exposure period on PIT0. A period whose cycle count does not fit the timer's 32 bits
// (above about 107 s at a 40 MHz bus) would silently become a short one, and one shorter than a
// read-out could not be kept: both refused instead.
void start_period(uint32 time) {
  ASSERT(time >= kShortestPeriodMs);
  ASSERT(static_cast<uint64>(time) * static_cast<uint32>(bus_clk_khz) <= 0xFFFFFFFFu);
  tsl1401_time = time;
  pit_init(PIT0, time * static_cast<uint32>(bus_clk_khz));
}

// The SI pulse: clocked in by the first rising CLK edge, which starts the read-out.
void si_pulse(uint32 delay) {
  tsl1401_clk_out(0);
  tsl1401_delay(delay);
  tsl1401_si_out(1);
  tsl1401_delay(delay);
  tsl1401_clk_out(1);
  tsl1401_delay(delay);
  tsl1401_si_out(0);
  tsl1401_delay(delay);
}

}  // namespace

uint8* tsl1401_addr[TSL1401_MAX] = {nullptr, nullptr};

void tsl1401_init(uint32 time) {
  for_sensors(TSL1401_MAX, [](TSL1401_e n) {
    adc_init(tsl1401_ch[n]);
    gpio_init(tsl1401_clk[n], GPO, 0);
    gpio_init(tsl1401_si[n], GPO, 0);
  });
  start_period(time);
  tsl1401_restet();
}

void tsl1401_set_addrs(TSL1401_e num, uint8* addr, ...) {
  ASSERT(num <= TSL1401_MAX);
  if (num < TSL1401_MAX) {
    tsl1401_addr[num] = addr;
    return;
  }
  va_list args;
  va_start(args, addr);
  tsl1401_addr[TSL1401_L] = addr;
  tsl1401_addr[TSL1401_R] = va_arg(args, uint8*);
  va_end(args);
}

void tsl1401_led_en(TSL1401_e num) {
  for_sensors(num, [](TSL1401_e n) { gpio_init(tsl1401_led[n], GPO, 0); });
}

void tsl1401_led_dis(TSL1401_e num) {
  for_sensors(num, [](TSL1401_e n) { gpio_init(tsl1401_led[n], GPI, 0); });
}

void tsl1401_get_img() {
  // The read-out stores into both buffers: without them it would write through null pointers.
  ASSERT(tsl1401_addr[TSL1401_L] != nullptr && tsl1401_addr[TSL1401_R] != nullptr);
  tsl1401_flag = tsl1401_start;
  while (tsl1401_flag != tsl1401_finish) poll_point();
}

uint32 tsl1401_get_time() { return tsl1401_time; }

// The period restarts now, so the pixels start integrating now too, as after tsl1401_init:
// otherwise the next image would also hold the light of the part of the old period before the
// call and be over-exposed.
void tsl1401_set_time(uint32 time) {
  start_period(time);
  tsl1401_restet();
}

void tsl1401_time_isr() {
  if (tsl1401_flag == tsl1401_start) {
    tsl1401_gather();
    tsl1401_flag = tsl1401_finish;
  } else {
    tsl1401_restet();
  }
}

// Each pixel is converted while CLK is low, right after the falling edge; the rising edge that
// follows puts the next pixel out, and the 129th ends the read-out.
void tsl1401_gather() {
  si_pulse(kGatherDelay);
  for (uint32 n = 0; n < TSL1401_PIXELS; ++n) {
    tsl1401_clk_out(0);
    for_sensors(TSL1401_MAX, [n](TSL1401_e s) {
      tsl1401_addr[s][n] = static_cast<uint8>(adc_once(tsl1401_ch[s], ADC_8bit));
    });
    tsl1401_clk_out(1);
    tsl1401_delay(kGatherDelay);
    code_cost(kPixelCycles);
  }
}

// The same pulses as a read-out, quicker and without conversions: the pixels are emptied and a
// new integration starts.
void tsl1401_restet() {
  si_pulse(kRestetDelay);
  for (uint32 n = 0; n < TSL1401_PIXELS; ++n) {
    tsl1401_clk_out(0);
    tsl1401_delay(kRestetDelay);
    tsl1401_clk_out(1);
    tsl1401_delay(kRestetDelay);
  }
}

void tsl1401_si_out(uint8 data) {
  ASSERT(data < 2);
  for_sensors(TSL1401_MAX, [data](TSL1401_e n) { gpio_set(tsl1401_si[n], data); });
  code_cost(kLineStepCycles);
}

void tsl1401_clk_out(uint8 data) {
  ASSERT(data < 2);
  for_sensors(TSL1401_MAX, [data](TSL1401_e n) { gpio_set(tsl1401_clk[n], data); });
  code_cost(kLineStepCycles);
}

void tsl1401_delay(uint32 time) {
  volatile uint32 count = time;
  while (count != 0) {
    count = count - 1;
    busy_loop_cost(kTsl1401DelayCyclesPerPass);
  }
}
