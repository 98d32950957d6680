// Watchdog: disable (start-up), enable with a timeout in milliseconds, refresh.
#pragma once

#include "common.h"

// Running with a timeout of ms milliseconds of the 1 kHz low-power clock; ms must not be 0.
void wdog_init_ms(uint16 ms);
// Running again with the timeout and clock last configured.
void wdog_enable();
// Stopped, timeout 1000 ticks, still reconfigurable.
void wdog_disable();
// Restarts the timeout (the refresh sequence, with interrupts masked around its two words).
void wdog_feed();
// The unlock sequence that must precede every reconfiguration.
void wdog_unlock();

// Chip-defined words written to CNT.
constexpr uint16 WDOG_UNLOCK_WORD1 = 0x20C5;
constexpr uint16 WDOG_UNLOCK_WORD2 = 0x28D9;
constexpr uint16 WDOG_REFRESH_WORD1 = 0x02A6;
constexpr uint16 WDOG_REFRESH_WORD2 = 0x80B4;
// Control values: CS2 selects the 1 kHz clock without prescaler and window; CS1 enables (also
// in debug, wait and stop) or disables, with UPDATE kept set so the watchdog stays reconfigurable.
constexpr uint8 WDOG_CS2_LPO_1KHZ = 0x01;
constexpr uint8 WDOG_CS1_ENABLE = 0xA7;
constexpr uint8 WDOG_CS1_DISABLE = 0x23;
