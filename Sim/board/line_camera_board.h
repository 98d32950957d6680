// The line-camera board: the car's board (car_board.h) with a pair of TSL1401 line sensors, wired
// as the firmware's camera tables have them (Board/src/TSL1401.cpp; board_wiring_test holds
// them together).
#pragma once

#include <array>

#include "board.h"
#include "tsl1401.h"

namespace sim::line_camera_board {

// By the driver's TSL1401_e order: left, right. The right sensor's SI and CLK are the motors'
// forward and reverse PWM pins of the right wheel (PTF0, PTF1): a program that reads the cameras
// does not drive the motors. The car board's drive train reads FTM2's duty registers, not those
// pins, so it stays at duty 0 and sends no encoder pulses.
constexpr std::array<Tsl1401Wiring, 2> kCameras = {{
    {.si = pin('C', 0), .clk = pin('C', 1), .adc_channel = 0, .led = pin('C', 6)},
    {.si = pin('F', 0), .clk = pin('F', 1), .adc_channel = 2, .led = pin('C', 7)},
}};

}  // namespace sim::line_camera_board

namespace sim {

// The car board's devices and the line-camera pair.
void attach_line_camera_board(Board& board);

}  // namespace sim
