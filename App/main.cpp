// Program entry. The car's start-up sequence and control cycles build on this; until they are in
// place the program idles after start-up (watchdog off, clocks set, UART0 open).
#include "common.h"

int main() {
  for (;;) {
    poll_point();
  }
}
