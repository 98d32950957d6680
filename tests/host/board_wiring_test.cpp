// Each board configuration against the firmware that runs on it: every device's pins, buses and
// ADC channels as the firmware's pin tables have them (App/Inc/PORT_cfg.h, the key and LED
// tables), and, where the firmware keeps its pins inside a driver (the OLED panel's link, the
// line cameras), the pins and channels the driver actually sets up.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KEA_adc.h"
#include "KEY.h"
#include "LED.h"
#include "PORT_cfg.h"
#include "PanelDriver.h"
#include "ST7735S.h"
#include "TSL1401.h"
#include "car_board.h"
#include "colour_lcd_board.h"
#include "kea128_regs.h"
#include "line_camera_board.h"
#include "sim_probe.h"
#include "simulator.h"
#include "test_support.h"

namespace {

namespace car = sim::car_board;

struct PinCase {
  const char* what;
  int board;     // the board configuration's pin or number
  int firmware;  // the firmware's
};

void expect_same(const std::vector<PinCase>& cases) {
  for (const PinCase& c : cases) EXPECT_EQ(c.board, c.firmware) << c.what;
}

TEST(CarBoardWiring, IsThePinConfigurationsOfTheFirmware) {
  expect_same({
      {"IMU bus", car::kImuI2c, IMU_I2C},
      {"IMU SCL", car::kImuScl, IMU_SCL},
      {"radio SPI", car::kRadio.spi, NRF_SPI},
      {"radio SCK", car::kRadio.sck, NRF_SCK},
      {"radio CSN", car::kRadio.csn, NRF_CSN},
      {"radio CE", car::kRadio.ce, NRF_CE},
      {"radio IRQ", car::kRadio.irq, NRF_IRQ},
      {"right forward channel", car::kWheels[0].forward_channel, MOTOR_RIGHT_FWD},
      {"right reverse channel", car::kWheels[0].reverse_channel, MOTOR_RIGHT_REV},
      {"left forward channel", car::kWheels[1].forward_channel, MOTOR_LEFT_FWD},
      {"left reverse channel", car::kWheels[1].reverse_channel, MOTOR_LEFT_REV},
      {"right encoder pulses", car::kWheels[0].clock_pin, ENCODER_RIGHT_PULSE},
      {"right encoder direction", car::kWheels[0].direction_pin, ENCODER_RIGHT_DIR},
      {"left encoder pulses", car::kWheels[1].clock_pin, ENCODER_LEFT_PULSE},
      {"left encoder direction", car::kWheels[1].direction_pin, ENCODER_LEFT_DIR},
      {"buzzer", car::kSignals[0].pin, BEEP_PIN},
      {"LED0", car::kSignals[1].pin, LED_PTxn[LED0]},
      {"LED1", car::kSignals[2].pin, LED_PTxn[LED1]},
      {"LED2", car::kSignals[3].pin, LED_PTxn[LED2]},
      {"LED3", car::kSignals[4].pin, LED_PTxn[LED3]},
      {"key up", car::kKeyPins[0], KEY_PTxn[KEY_U]},
      {"key down", car::kKeyPins[1], KEY_PTxn[KEY_D]},
      {"key left", car::kKeyPins[2], KEY_PTxn[KEY_L]},
      {"key right", car::kKeyPins[3], KEY_PTxn[KEY_R]},
      {"key ok", car::kKeyPins[4], KEY_PTxn[KEY_A]},
      {"key back", car::kKeyPins[5], KEY_PTxn[KEY_B]},
      {"switch 1", car::kSwitchPins[0], KEY_PTxn[Switch1]},
      {"switch 2", car::kSwitchPins[1], KEY_PTxn[Switch2]},
      {"switch 3", car::kSwitchPins[2], KEY_PTxn[Switch3]},
      {"switch 4", car::kSwitchPins[3], KEY_PTxn[Switch4]},
      {"wire sensor 0", car::kWireSensors.adc_channels[0], WIRE_SENSOR_ADC0},
      {"wire sensor 1", car::kWireSensors.adc_channels[1], WIRE_SENSOR_ADC0 + 1},
      {"wire sensor 2", car::kWireSensors.adc_channels[2], WIRE_SENSOR_ADC0 + 2},
      {"wire sensor 3", car::kWireSensors.adc_channels[3], WIRE_SENSOR_ADC0 + 3},
  });
}

TEST(ColourLcdBoardWiring, IsTheLcdBusOfTheFirmware) {
  const sim::LcdWiring& lcd = sim::colour_lcd_board::kLcd;
  expect_same({
      {"data 0", lcd.data0, LCD_BUS.data0},
      {"register select", lcd.rs, LCD_BUS.rs},
      {"read strobe", lcd.rd, LCD_BUS.rd},
      {"chip select", lcd.cs, LCD_BUS.cs},
      {"write strobe", lcd.wr, LCD_BUS.wr},
  });
}

// The pins whose driven level changes while `fn` runs on a freshly reset board.
std::set<int> pins_driven_by(void (*fn)()) {
  std::set<int> pins;
  sim::PinObserver observer([&](int pin, int) { pins.insert(pin); });
  fn();
  return pins;
}

class DriverWiring : public test::SimTest {};

// The panel's link lives in its driver: what OLED_Init drives is the board's wiring of the panel.
TEST_F(DriverWiring, ThePanelsLinkIsTheCarBoardsOled) {
  start_clocks();
  const sim::OledWiring& oled = car::kOled;
  EXPECT_EQ(pins_driven_by(OLED_Init),
            (std::set<int>{oled.clock, oled.data, oled.reset, oled.dc, oled.cs}));
}

// The cameras' lines and channels live in their driver too: what it sets up is the line-camera
// board's wiring of the pair.
TEST_F(DriverWiring, TheCamerasAreTheLineCameraBoards) {
  sim::Simulator cams(sim::Simulator::host_engine, sim::attach_line_camera_board);
  sim::Simulator::Scope use(cams);
  power_on();
  start_clocks();
  const std::set<int> pins = pins_driven_by([] {
    tsl1401_init(5);
    tsl1401_led_en(TSL1401_MAX);
  });
  std::set<int> wired;
  uint32_t channels = 0;
  for (const sim::Tsl1401Wiring& w : sim::line_camera_board::kCameras) {
    wired.insert({w.si, w.clk, w.led});
    channels |= 1u << w.adc_channel;
  }
  EXPECT_EQ(pins, wired);
  // The channels it converts are those whose pins it hands to the converter.
  EXPECT_EQ(sim::peek(ADC_BASE + offsetof(ADC_Type, APCTL1), 4), channels);
}

}  // namespace
