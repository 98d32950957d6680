#include "startup.h"

#include "KEA_wdog.h"

int main();

void Reset_Handler() {
  __disable_irq();
  start();
}

void start() {
  wdog_disable();  // first: nothing after this may be cut short by the running watchdog
  common_startup();
  code_cost(kResetCodeCycles);
  sysinit();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"  // C++ keeps main uncallable; start-up is its caller
  main();
#pragma GCC diagnostic pop
  for (;;) {
    poll_point();
  }
}

void copy_region(const uint8* image, uint8* start, const uint8* end) {
  while (start < end) *start++ = *image++;
}

void zero_region(uint8* start, const uint8* end) {
  while (start < end) *start++ = 0;
}

void common_startup() {
  write_vtor(__VECTOR_TABLE);
  copy_region(__ram_data_load, __ram_data_start, __ram_data_end);
  zero_region(__ram_bss_start, __ram_bss_end);
  copy_region(__ram_code_load, __ram_code_start, __ram_code_end);
}

void write_vtor(const VectorEntry* table) { SCB->VTOR.write(target_address(table)); }
