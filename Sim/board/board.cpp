/*
 * Keeps the order in which devices are powered on and destroyed, and lists the parts and pins that
 * make up the car's board.
 */
#include "board.h"

#include "bmx055.h"
#include "car_signals.h"
#include "drive_train.h"
#include "nrf24l01.h"
#include "oled_panel.h"

namespace sim {

// Popping from the back fixes the reverse order, which the vector's own destructor does not
// guarantee.
Board::~Board() {
  while (!devices_.empty()) devices_.pop_back();
}

void Board::power_on() {
  for (const auto& device : devices_) device->power_on();
}

void attach_car_board(Board& board) {
  board.attach<OledPanel>(OledWiring{.clock = pin('E', 1),
                                     .data = pin('G', 0),
                                     .reset = pin('G', 1),
                                     .dc = pin('G', 2),
                                     .cs = pin('G', 3)});
  board.attach<Bmx055>(0, pin('B', 7));
  board.attach<Nrf24l01>(NrfWiring{
      .spi = 1, .sck = pin('D', 0), .csn = pin('D', 3), .ce = pin('E', 6), .irq = pin('E', 4)});
  board.attach<DriveTrain>();
  // Watches PTG0 to PTG3, which the panel above uses too.
  board.attach<CarSignals>();
}

}  // namespace sim
