// The colour-LCD board: the ST7735S panel on its 8080-style parallel bus and the BMX055 inertial
// sensor, wired as the firmware has them (LCD_BUS in Board/Inc/ST7735S.h, IMU_I2C in
// App/Inc/PORT_cfg.h; board_wiring_test holds them together). The panel's bus takes the OLED
// panel's lines (PTG0..PTG3) and two motor pins (PTG4, PTG5), so neither the OLED panel nor the
// car's other devices are fitted.
#pragma once

#include "board.h"
#include "st7735s.h"

namespace sim::colour_lcd_board {

// Data PTG0..PTG7, register select PTI2, read strobe PTI3, chip select PTI4, write strobe PTI5.
constexpr LcdWiring kLcd = {.data0 = pin('G', 0),
                            .rs = pin('I', 2),
                            .rd = pin('I', 3),
                            .cs = pin('I', 4),
                            .wr = pin('I', 5)};
// The inertial sensor is wired as on the car board (car_board::kImuI2c, kImuScl).

}  // namespace sim::colour_lcd_board

namespace sim {

void attach_colour_lcd_board(Board& board);

}  // namespace sim
