#include "colour_lcd_board.h"

#include "bmx055.h"
#include "car_board.h"

namespace sim {

void attach_colour_lcd_board(Board& board) {
  board.attach<St7735s>(colour_lcd_board::kLcd);
  board.attach<Bmx055>(car_board::kImuI2c, car_board::kImuScl);
}

}  // namespace sim
