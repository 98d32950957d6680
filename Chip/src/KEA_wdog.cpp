#include "KEA_wdog.h"

#include "kea128_regs.h"

namespace {

// The two words of a sequence must reach the watchdog back to back, so nothing may interrupt
// between them; the caller's interrupt mask is restored afterwards.
void write_sequence(uint16 first, uint16 second) {
  const uint32 primask = __get_PRIMASK();
  __disable_irq();
  WDOG->CNT.write(first);
  WDOG->CNT.write(second);
  __set_PRIMASK(primask);
}

}  // namespace

void wdog_unlock() { write_sequence(WDOG_UNLOCK_WORD1, WDOG_UNLOCK_WORD2); }

void wdog_feed() { write_sequence(WDOG_REFRESH_WORD1, WDOG_REFRESH_WORD2); }

// Every reconfiguration: unlock, the timeout, CS2, and CS1 last.
void wdog_init_ms(uint16 ms) {
  ASSERT(ms != 0);
  wdog_unlock();
  WDOG->TOVAL8.H.write(static_cast<uint8>(ms >> 8));
  WDOG->TOVAL8.L.write(static_cast<uint8>(ms & 0xFF));
  WDOG->CS2.write(WDOG_CS2_LPO_1KHZ);
  WDOG->CS1.write(WDOG_CS1_ENABLE);
}

void wdog_enable() {
  wdog_unlock();
  WDOG->CS1.write(WDOG_CS1_ENABLE);
}

void wdog_disable() {
  wdog_unlock();
  // One 16-bit store of 1000: its bytes land as TOVALH = 0x03, TOVALL = 0xE8, because the high
  // byte sits at the lower address.
  WDOG->TOVAL.write(0xE803);
  WDOG->CS2.write(WDOG_CS2_LPO_1KHZ);
  WDOG->CS1.write(WDOG_CS1_DISABLE);
}
