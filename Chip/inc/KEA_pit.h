// Periodic interrupt timer: two 32-bit channels counting bus clock cycles.
#pragma once

#include "common.h"
#include "kea128_regs.h"

enum PITn_e : uint8 {
  PIT0,
  PIT1,
  PIT_MAX,
};

// Periodic interrupt every cnt bus cycles. Enabling the channel's line in the NVIC and clearing
// the flag in the handler is the caller's job.
void pit_init(PITn_e pitn, uint32 cnt);
// Busy-waits cnt bus cycles on the channel; the channel keeps running afterwards.
void pit_delay(PITn_e pitn, uint32 cnt);
// Starts a stopwatch on the channel.
void pit_time_start(PITn_e pitn);
// Bus cycles since pit_time_start; PIT_TIME_OVERFLOW once the count ran past its range.
uint32 pit_time_get(PITn_e pitn);
// Clears the flag and stops the channel.
void pit_close(PITn_e pitn);

constexpr uint32 PIT_TIME_OVERFLOW = 0xFFFFFFFFu;
