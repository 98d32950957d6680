// Two TSL1401 linear image sensors (128 pixels each) read in parallel. They share the timing of
// their SI (start of read-out) and CLK (pixel clock) lines; each has its own analogue output on
// an ADC channel and its own illumination LED.
//
// PIT0 sets the exposure: its interrupt handler calls tsl1401_time_isr once per period (and
// clears the timer's flag itself). In every period the handler either reads the image that was
// asked for or clears the pixels with a read-out that converts nothing, so an image holds the
// light of exactly the period that just ended. The foreground asks for one image with
// tsl1401_get_img and waits for it; the pixels are 8-bit conversions stored into the buffers set
// with tsl1401_set_addrs.
//
// Pins: left sensor SI PTC0, CLK PTC1, output ADC0_SE0, LED PTC6; right sensor SI PTF0, CLK PTF1,
// output ADC0_SE2, LED PTC7. PTF0 and PTF1 are motor PWM outputs of the car: the sensors and the
// car's motors cannot be used together, and neither can this driver and the car's 5 ms control
// cycle, which also runs on PIT0.
#pragma once

#include "common.h"

enum TSL1401_e : uint8 {
  TSL1401_L,
  TSL1401_R,
  TSL1401_MAX,  // as an argument: both sensors
};

enum tsl1401_status_e : uint8 {
  tsl1401_noint,   // idle
  tsl1401_start,   // an image was asked for
  tsl1401_finish,  // the image was read
};

// Pixels of one sensor: each buffer holds this many bytes.
constexpr uint32 TSL1401_PIXELS = 128;

// The image buffers of the left and right sensor (null until set).
extern uint8* tsl1401_addr[TSL1401_MAX];

// Core cycles one pass of tsl1401_delay's loop takes on the chip: the loop is the same volatile
// count-down as the panel driver's (load, compare, branch, load, decrement, store, branch back),
// which the image measures at 14 cycles with the flash wait states of its two branch targets.
// The host build lets this much time pass per pass.
constexpr uint32 kTsl1401DelayCyclesPerPass = 14;

// Both sensors' ADC channels and CLK and SI pins (outputs, low), the exposure period of `time`
// milliseconds (at least 2: a read-out takes about 1.6 ms) on PIT0, and one clearing read-out.
// The PIT0 interrupt is the caller's to enable.
void tsl1401_init(uint32 time);
// The 128-byte image buffer of one sensor; for TSL1401_MAX, addr is the left sensor's and the
// next argument (a uint8 *) the right sensor's.
void tsl1401_set_addrs(TSL1401_e num, uint8* addr, ...);
// LED pin as an output driven low (lit), or as an input (released, out); right first for both.
void tsl1401_led_en(TSL1401_e num);
void tsl1401_led_dis(TSL1401_e num);
// Asks for one image and waits, without a time-out, until the timing handler has read it. Both
// buffers must be set.
void tsl1401_get_img();
// The exposure period in milliseconds.
uint32 tsl1401_get_time();
// A new exposure period: restarts PIT0's period and, with one clearing read-out, the pixels'
// integration, so that the next image is exposed for the new period.
void tsl1401_set_time(uint32 time);
// The timing handler, once per PIT0 period from its interrupt: reads the image asked for, else
// clears the pixels.
void tsl1401_time_isr();

// The unit's own steps (the read-out, the clearing read-out, the line levels and the delay),
// not for other units.
void tsl1401_gather();
void tsl1401_restet();
void tsl1401_si_out(uint8 data);
void tsl1401_clk_out(uint8 data);
void tsl1401_delay(uint32 time);
