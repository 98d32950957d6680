// The program entry and its two timer cycles, and the globals they share with the other units.
//
// Three contexts: the foreground loop of main, the control cycle pit0_irq (PIT channel 0, every
// 5 ms) and the user-interface cycle pit1_irq (PIT channel 1, every 100 ms). Both handlers keep
// the reset priority, so neither preempts the other (channel 0 goes first when both are due) and
// both preempt the foreground loop. Shared state is plain aligned words without locks.
#pragma once

#include "enter.h"

// Latest averaged reading of each guide-wire sensor in counts of 10-bit conversions (0..1023);
// entry i is sensor i, channel WIRE_SENSOR_ADC0 + i. Written by the steering in every control
// cycle.
extern int adc_value[4];
extern int key_value;  // what Key_Scan returned last
// Run flag, 2 at start: any non-zero value lets the wheels be driven, 0 holds them at 0. The
// foreground loop clears it when all four sensors lose the wire; the driver sets it in the menu.
extern int flag_run;
// Descriptor of the parameter area in flash, filled by the parameter unit.
extern flash_data_t data;
// Defined for the tools of the car's team; the firmware itself does not use them.
extern int ErrLoop;
extern char KEY_NUM;
extern float zelt_send_buff[4];

// A variable the handlers change, read from memory on every pass of the foreground loop.
inline int fresh(const int& shared) { return *static_cast<const volatile int*>(&shared); }

// One pass of the foreground loop: the run flag cleared when all four readings are below
// WIRE_LOST_BELOW, the buzzer sounded while bInCircle is 1 or 2.
void foreground_pass();
// The output stage's mixing: (int)((Balance_Out - SpeedOut) + DirOut) to the right wheel, then
// (int)((Balance_Out - SpeedOut) - DirOut) to the left, truncated toward zero; 0 to both while
// flag_run is 0.
void mix_wheel_commands();

// Interrupt handlers of PIT channels 0 and 1 (interrupts 22 and 23).
void pit0_irq();
void pit1_irq();

// Core cycles the bring-up in main takes on the chip before the timers start that the host does
// not let pass by itself (the code between register accesses, less what the drivers' own stated
// figures overcharge), measured on the flash image with the flash erased. With it the host
// starts the two timers at the bus cycle the chip starts them, so that the control cycles fall at
// the same cycles on both engines; on the chip it is nothing (code_cost). An emulator test holds
// it and says the figure to put here when it no longer holds.
constexpr unsigned kBringUpCodeCycles = 7540;

// Control cycles before the output stage starts: the first ones only sample the sensors, measure
// the speed and settle the attitude estimate.
constexpr int CONTROL_WARMUP_CYCLES = 5;
// The foreground loop stops the car when all four readings are below this.
constexpr int WIRE_LOST_BELOW = 10;
