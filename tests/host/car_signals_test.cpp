// The buzzer and LED recorder on the car board: each change of the levels the chip drives, with
// its virtual time, and when a signal last went off.
#include "KEA_gpio.h"
#include "sim_car.h"
#include "test_support.h"

namespace {

using sim::CarSignal;

class CarSignals : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
  }
  static double now_ms() { return sim::now_seconds() * 1000.0; }
};

struct SignalCase {
  CarSignal signal;
  PTXn_e pin;
  uint8 on_level;
};

// The buzzer sounds on a high pin, the LEDs light on a low one; a chirp and a blink are recorded
// with their times, and the time the signal went off is reported once it is off.
TEST_F(CarSignals, RecordsChangesWithTheirTimes) {
  const SignalCase cases[] = {
      {CarSignal::buzzer, PTD4, 1}, {CarSignal::led0, PTG0, 0}, {CarSignal::led3, PTG3, 0}};
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.signal));
    power_on();
    start_clocks();
    const auto off = static_cast<uint8>(1 - c.on_level);
    gpio_init(c.pin, GPO, off);
    sim::signal_clear();  // the driver may pass through the on level while it sets the pin up
    sim::run_ms(10);
    gpio_set(c.pin, c.on_level);
    const double on_at = now_ms();
    EXPECT_TRUE(sim::signal_on(c.signal));
    EXPECT_EQ(sim::signal_off_since_ms(c.signal), -1);
    sim::run_ms(50);
    gpio_set(c.pin, off);
    const double off_at = now_ms();
    sim::run_ms(5);
    // A change is stamped at its register write, before the access's own time is spent.
    const std::vector<sim::SignalChange> changes = sim::signal_changes(c.signal);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].on);
    EXPECT_NEAR(changes[0].ms, on_at, 0.001);
    EXPECT_FALSE(changes[1].on);
    EXPECT_NEAR(changes[1].ms, off_at, 0.001);
    EXPECT_FALSE(sim::signal_on(c.signal));
    EXPECT_EQ(sim::signal_off_since_ms(c.signal), changes[1].ms);
    EXPECT_NEAR(off_at - on_at, 50, 0.1);
  }
}

// Other signals and other pins leave a signal's record alone; a reset clears it.
TEST_F(CarSignals, OnlyItsOwnPinAndResetClears) {
  gpio_init(PTD5, GPO, 1);
  gpio_init(PTG1, GPO, 0);
  EXPECT_TRUE(sim::signal_changes(CarSignal::buzzer).empty());
  EXPECT_TRUE(sim::signal_on(CarSignal::led1));
  EXPECT_FALSE(sim::signal_on(CarSignal::led2));
  power_on();
  EXPECT_TRUE(sim::signal_changes(CarSignal::led1).empty());
  EXPECT_FALSE(sim::signal_on(CarSignal::led1));
}

}  // namespace
