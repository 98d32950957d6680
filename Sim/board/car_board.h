// The car's board: every device on it with the pins, buses and ADC channels it is wired to, as
// the firmware's pin tables have them (App/Inc/PORT_cfg.h, the key, LED and panel tables;
// tests/host/board_wiring_test.cpp holds the two together). attach_car_board puts the devices
// on a board with this wiring; the keys and switches have no model of their own: a test, the
// scenario player or the interactive runner drives their pins from outside.
#pragma once

#include <array>

#include "board.h"
#include "car_signals.h"
#include "coil_front_end.h"
#include "drive_train.h"
#include "nrf24l01.h"
#include "oled_panel.h"

namespace sim::car_board {

// The OLED panel on its bit-banged serial link.
constexpr OledWiring kOled = {.clock = pin('E', 1),
                              .data = pin('G', 0),
                              .reset = pin('G', 1),
                              .dc = pin('G', 2),
                              .cs = pin('G', 3)};

// The BMX055 inertial sensor on I2C0, routed to its alternative pair (SCL PTB7, SDA PTB6).
constexpr int kImuI2c = 0;
constexpr int kImuScl = pin('B', 7);

// The nRF24L01 radio on SPI1 (SCK PTD0, MOSI PTD1, MISO PTD2) with its GPIO lines.
constexpr NrfWiring kRadio = {
    .spi = 1, .sck = pin('D', 0), .csn = pin('D', 3), .ce = pin('E', 6), .irq = pin('E', 4)};

// The two motors' H-bridges on FTM2's PWM channels and the two encoders, by Wheel: right, left.
constexpr std::array<WheelWiring, DriveTrain::kWheels> kWheels = {{
    {.forward_channel = 0,
     .reverse_channel = 1,
     .clock_pin = pin('E', 0),
     .direction_pin = pin('H', 0)},
    {.forward_channel = 2,
     .reverse_channel = 3,
     .clock_pin = pin('E', 7),
     .direction_pin = pin('H', 1)},
}};

// The buzzer (sounds high) and LED0..3 (lit low), by CarSignal.
constexpr std::array<SignalWiring, kCarSignals> kSignals = {{
    {pin('D', 4), 1},
    {pin('G', 0), 0},
    {pin('G', 1), 0},
    {pin('G', 2), 0},
    {pin('G', 3), 0},
}};

// The four guide-wire sensors' front-end on ADC0_SE12..SE15, sensor i on SE(12 + i).
constexpr CoilFrontEndWiring kWireSensors = {.adc_channels = {12, 13, 14, 15}};

// The six keys to ground with pull-ups (pressed: low), in the order up, down, left, right, ok,
// back.
constexpr std::array<int, 6> kKeyPins = {pin('D', 5), pin('D', 6), pin('I', 6),
                                         pin('C', 2), pin('I', 5), pin('D', 7)};
// Switch 1..4 to ground with pull-ups (on: low).
constexpr std::array<int, 4> kSwitchPins = {pin('C', 3), pin('B', 4), pin('B', 5), pin('E', 5)};

}  // namespace sim::car_board

namespace sim {

// Puts the car board's devices on `board`: the OLED panel, the inertial sensor, the radio, the
// drive train, the buzzer and LED recorder and the guide-wire sensors' front-end.
void attach_car_board(Board& board);

}  // namespace sim
