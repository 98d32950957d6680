// The buzzer on BEEP_PIN (PORT_cfg.h), an active buzzer: the pin high sounds it.
//
// The car calls beep(1) on every pass of its foreground loop while it drives a roundabout and
// nothing ever tells the buzzer to stop. So beep(1) sounds it and rearms a short countdown that
// the SysTick interrupt runs down every BEEP_TICK_MS; when no beep(1) has come for
// BEEP_HOLD_TICKS ticks the interrupt silences the buzzer and stops SysTick. The buzzer thus
// falls silent 40 to 50 ms after the last call. A timer rather than a check in a control handler:
// the handlers' steps are fixed, and SysTick is free once start-up is over. Between its start and
// its end a beep costs the foreground one store per call and SysTick one short interrupt every
// 10 ms, at the lowest priority, so it never delays a control cycle.
#pragma once

#include "common.h"

constexpr uint32 BEEP_TICK_MS = 10;
constexpr int BEEP_HOLD_TICKS = 5;

// 1 (any non-zero value): sound the buzzer for at least the next 40 ms. 0: silence it now.
void beep(int on);
// SysTick handler: counts the hold down and silences the buzzer at its end.
void beep_tick_irq();
