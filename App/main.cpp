// Program entry. The car's start-up sequence and control cycles build on this; until they are in
// place the program idles after start-up (watchdog off, clocks set, UART0 open).
#include "main.h"

#include "common.h"

int adc_value[4];
flash_data_t data;

int main() {
  for (;;) {
    poll_point();
  }
}
