// Busy-wait in milliseconds that needs no timer and no interrupts, so that it works with
// interrupts masked and inside a handler (the fault hooks' blink loops, start-up pauses).
#pragma once

#include "common.h"

void soft_delay_ms(uint32 ms);
