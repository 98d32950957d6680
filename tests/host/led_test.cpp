// The four board LEDs: active-low outputs on PTG0..PTG3, one at a time or all four.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "KEA_uart.h"
#include "LED.h"
#include "test_support.h"

namespace {

constexpr int kLedPin[4] = {PTG0, PTG1, PTG2, PTG3};

// Every level change the chip drives on a pin, as (pin, level).
struct PinEvents {
  std::vector<std::pair<int, int>> seen;
  sim::PinObserver observer{[this](int pin, int level) { seen.emplace_back(pin, level); }};
};

// The levels the chip drives on the four LED pins (-1: not an output).
std::vector<int> led_levels() {
  std::vector<int> levels;
  for (const int pin : kLedPin) levels.push_back(sim::pin_output(pin));
  return levels;
}

// Values of the writes to one register name, in order.
std::vector<uint32_t> written(const std::vector<sim::Access>& log, const std::string& name) {
  std::vector<uint32_t> values;
  for (const auto& a : log) {
    if (a.write && sim::register_name(a.address, a.width) == name) values.push_back(a.value);
  }
  return values;
}

class Led : public test::SimTest {};

TEST_F(Led, OneLedDrivesOnlyItsOwnPinActiveLow) {
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("LED" + std::to_string(n));
    sim::reset();
    const auto ledn = static_cast<LED_e>(n);
    const int pin = kLedPin[n];
    std::vector<int> want(4, -1);

    led_init(ledn);
    want[static_cast<size_t>(n)] = 1;  // off
    EXPECT_EQ(led_levels(), want);
    EXPECT_EQ(sim::pin_output(PTG4), -1);

    struct Step {
      const char* what;
      void (*call)(LED_e);
      int level;
    };
    const Step steps[] = {
        {"on", [](LED_e l) { led(l, LED_ON); }, 0},
        {"on again", [](LED_e l) { led(l, LED_ON); }, -1},
        {"off", [](LED_e l) { led(l, LED_OFF); }, 1},
        {"turn", [](LED_e l) { led_turn(l); }, 0},
        {"turn back", [](LED_e l) { led_turn(l); }, 1},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      PinEvents events;
      s.call(ledn);
      // -1: nothing changes
      const std::vector<std::pair<int, int>> seen =
          s.level < 0 ? std::vector<std::pair<int, int>>{} : std::vector{std::pair{pin, s.level}};
      EXPECT_EQ(events.seen, seen);
    }
  }
}

// LED_MAX and any larger value address all four, LED3 first.
TEST_F(Led, AllFourFromLed3Down) {
  for (const auto all : {LED_MAX, static_cast<LED_e>(5), static_cast<LED_e>(255)}) {
    SCOPED_TRACE("ledn " + std::to_string(int{all}));
    sim::reset();
    sim::log_start();
    led_init(all);
    EXPECT_EQ(led_levels(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(written(sim::log_take(), "GPIOB.PDDR"),
              (std::vector<uint32_t>{0x80000, 0xC0000, 0xE0000, 0xF0000}));

    led(all, LED_ON);
    EXPECT_EQ(led_levels(), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(written(sim::log_take(), "GPIOB.PDOR"),
              (std::vector<uint32_t>{0x70000, 0x30000, 0x10000, 0x0}));

    led(LED1, LED_OFF);  // mixed states: each pin toggles from its own level
    led_turn(all);
    EXPECT_EQ(led_levels(), (std::vector<int>{1, 0, 1, 1}));
    led_turn(all);
    EXPECT_EQ(led_levels(), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(written(sim::log_take(), "GPIOB.PTOR"),
              (std::vector<uint32_t>{0x80000, 0x40000, 0x20000, 0x10000, 0x80000, 0x40000, 0x20000,
                                     0x10000}));

    led(all, LED_OFF);
    EXPECT_EQ(led_levels(), (std::vector<int>{1, 1, 1, 1}));
  }
}

TEST_F(Led, UninitialisedLedIsReportedByThePinCheck) {
  start_clocks();
  uart_init(UART0, 115200);
  led_init(LED0);
  led_init(LED1);
  led_init(LED3);
  test::expect_assertion("Chip/src/KEA_gpio.cpp", [] { led(LED2, LED_ON); });
  EXPECT_EQ(sim::pin_output(PTG2), -1);
}

}  // namespace
