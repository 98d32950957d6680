// SysTick: busy-wait delays in core clock cycles and a periodic SysTick interrupt.
#pragma once

#include "common.h"

// Busy-waits time core cycles (time below 2^24); 0 returns at once. Leaves the counter running.
void systick_delay(uint32 time);
// Busy-waits ms milliseconds of the core clock.
void systick_delay_ms(uint32 ms);
// Periodic SysTick interrupt every time core cycles, at the lowest priority.
void systick_timing(uint32 time);
// Stops the counter and its interrupt.
void systick_stop();
