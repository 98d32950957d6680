// The drive train on the car board: the wheels' speeds from FTM2's PWM duties through the motor's
// lag, and the encoder pulses and direction lines the firmware's counter driver reads.
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KEA_ftm.h"
#include "KEA_gpio.h"
#include "KEA_pit.h"
#include "KEA_port.h"
#include "cortex_m0plus.h"
#include "drive_train.h"
#include "sim_car.h"
#include "simulator.h"
#include "test_support.h"

namespace {

constexpr double kFull = sim::kWheelNoLoadPulsesPerSecond;
constexpr double kTau = sim::kWheelTimeConstantSeconds;

// The car's motor channels at 2 kHz with these duties in thousandths.
void drive(uint32_t right_fwd, uint32_t right_rev, uint32_t left_fwd, uint32_t left_rev) {
  ftm_pwm_init(FTM2, FTM_CH0, 2000, right_fwd);
  ftm_pwm_init(FTM2, FTM_CH1, 2000, right_rev);
  ftm_pwm_init(FTM2, FTM_CH2, 2000, left_fwd);
  ftm_pwm_init(FTM2, FTM_CH3, 2000, left_rev);
}

// Pulses a wheel turns through from rest in t seconds at a constant target speed.
double pulses_from_rest(double target, double t) {
  return target * (t - kTau * (1.0 - std::exp(-t / kTau)));
}

// The drive train's grid: its steps end at whole multiples of the step since reset.
uint64_t step_cycles() {
  return static_cast<uint64_t>(std::llround(sim::kDriveStepSeconds * sim::bus_hz()));
}
uint64_t next_grid_point(uint64_t cycle) { return (cycle / step_cycles() + 1) * step_cycles(); }
uint64_t last_grid_point(uint64_t cycle) { return cycle / step_cycles() * step_cycles(); }

class DriveTrain : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
  }
};

// A car at rest leaves the encoder lines alone: the counter counts nothing and the direction pin
// reads its pull-up.
TEST_F(DriveTrain, AtRestNoPulsesAndTheLinesUndriven) {
  ftm_pulse_init(FTM0, FTM_PS_1, PTE0);
  gpio_init(PTH0, GPI, 0);
  port_pull(PTH0, PULLUP_ENBLE);
  sim::run_ms(100);
  EXPECT_EQ(ftm_pulse_get(FTM0), 0u);
  EXPECT_EQ(gpio_get(PTH0), 1u);
  port_pull(PTH0, PULLUP_DISBLE);
  EXPECT_EQ(gpio_get(PTH0), 0u);
  EXPECT_EQ(sim::wheel(sim::Wheel::right).pulses_per_s, 0.0);
}

struct SteadyCase {
  uint32_t fwd, rev;  // thousandths on the wheel's forward and reverse channels
  double speed;       // steady speed, pulses per second
};

// Both wheels, each on its own channel pair, after 12.5 time constants.
TEST_F(DriveTrain, SteadySpeedIsDutyTimesNoLoadSpeed) {
  const SteadyCase cases[] = {
      {0, 0, 0.0},         {1000, 0, kFull},     {0, 1000, -kFull},
      {500, 0, kFull / 2}, {0, 250, -kFull / 4}, {700, 200, kFull / 2},
  };
  for (const SteadyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "fwd " << c.fwd << " rev " << c.rev);
    power_on();
    start_clocks();
    drive(c.fwd, c.rev, c.rev, c.fwd);  // the left wheel the other way
    sim::run_ms(1000);
    const sim::WheelState right = sim::wheel(sim::Wheel::right);
    const sim::WheelState left = sim::wheel(sim::Wheel::left);
    EXPECT_NEAR(right.duty, c.speed / kFull, 1e-3);
    EXPECT_NEAR(right.pulses_per_s, c.speed, 0.01 * kFull);
    EXPECT_NEAR(left.pulses_per_s, -c.speed, 0.01 * kFull);
  }
}

// After one time constant from rest the speed has covered 1 - 1/e of the way, and the lag is the
// same on the way down.
TEST_F(DriveTrain, SpeedFollowsTheDutyThroughTheLag) {
  drive(1000, 0, 0, 0);
  sim::run_ms(kTau * 1000);
  EXPECT_NEAR(sim::wheel(sim::Wheel::right).pulses_per_s, kFull * (1 - std::exp(-1.0)),
              0.015 * kFull);
  EXPECT_EQ(sim::wheel(sim::Wheel::left).pulses_per_s, 0.0);
  sim::run_ms(1000);
  drive(0, 0, 0, 0);
  sim::run_ms(kTau * 1000);
  EXPECT_NEAR(sim::wheel(sim::Wheel::right).pulses_per_s, kFull * std::exp(-1.0), 0.015 * kFull);
}

struct PulseCase {
  uint32_t right_fwd, right_rev, left_fwd, left_rev;
  int right_dir, left_dir;  // direction pins PTH0, PTH1 after the run
};

// The firmware's pulse counters on FTM0 (PTE0) and FTM1 (PTE7) count what the wheels turned,
// in either direction; the direction pins tell which way. The motors see a duty from the first
// point of the drive train's grid after it is set, and the pulses of a step go out at its end:
// the counters hold the turn between those two points of the grid.
TEST_F(DriveTrain, EncodersPulseTheCountersAndShowTheDirection) {
  const PulseCase cases[] = {
      {1000, 0, 0, 1000, 1, 0},
      {0, 600, 600, 0, 0, 1},
  };
  const double t = 0.2;
  for (const PulseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "right " << c.right_fwd << "/" << c.right_rev);
    power_on();
    start_clocks();
    ftm_pulse_init(FTM0, FTM_PS_1, PTE0);
    ftm_pulse_init(FTM1, FTM_PS_1, PTE7);
    gpio_init(PTH0, GPI, 0);
    gpio_init(PTH1, GPI, 0);
    drive(c.right_fwd, c.right_rev, c.left_fwd, c.left_rev);
    const uint64_t driven_from = next_grid_point(sim::now_cycles());
    sim::run_ms(t * 1000);
    const double driven =
        static_cast<double>(last_grid_point(sim::now_cycles()) - driven_from) / sim::bus_hz();
    const double right_duty = (static_cast<double>(c.right_fwd) - c.right_rev) / 1000;
    const double left_duty = (static_cast<double>(c.left_fwd) - c.left_rev) / 1000;
    const double right = std::fabs(pulses_from_rest(right_duty * kFull, driven));
    const double left = std::fabs(pulses_from_rest(left_duty * kFull, driven));
    EXPECT_NEAR(ftm_pulse_get(FTM0), right, 1);
    EXPECT_NEAR(ftm_pulse_get(FTM1), left, 1);
    EXPECT_EQ(ftm_pulse_get(FTM0), sim::wheel(sim::Wheel::right).pulses);
    EXPECT_EQ(ftm_pulse_get(FTM1), sim::wheel(sim::Wheel::left).pulses);
    EXPECT_EQ(gpio_get(PTH0), c.right_dir);
    EXPECT_EQ(gpio_get(PTH1), c.left_dir);
  }
}

// The drive train steps at most every millisecond: a counter read 1 ms apart sees the wheel move.
TEST_F(DriveTrain, PulsesArriveEveryMillisecond) {
  ftm_pulse_init(FTM0, FTM_PS_1, PTE0);
  drive(1000, 0, 0, 0);
  sim::run_ms(500);  // near full speed: about 6 pulses a millisecond
  for (int i = 0; i < 10; ++i) {
    const uint16 before = ftm_pulse_get(FTM0);
    sim::run_ms(1);
    const int moved = ftm_pulse_get(FTM0) - before;
    EXPECT_GE(moved, 4);
    EXPECT_LE(moved, 8);
  }
}

// A plant that turns the right wheel by a fixed number of pulses in every step of 1 ms.
class FixedTurn : public sim::WheelDynamics {
 public:
  explicit FixedTurn(double pulses) : pulses_(pulses) {}
  Turn advance(double, const std::array<double, 2>&) override {
    Turn t;
    t.pulses[0] = pulses_;
    return t;
  }
  double step_seconds() const override { return 0.001; }

 private:
  double pulses_;
};

// A plant that notes when it is asked to move, and what for.
class Recorder : public sim::WheelDynamics {
 public:
  Turn advance(double seconds, const std::array<double, 2>& duty) override {
    calls.push_back({sim::now_cycles(), seconds, duty[0]});
    return {};
  }
  double step_seconds() const override { return 0.00025; }
  struct Call {
    uint64_t cycle;
    double seconds, duty;
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> calls;
};

// The plant is asked at whole multiples of its step since reset, each time for one step, with
// the duty as it was at the step's start; other events of the chip in between (here calls at odd
// cycles, as a firmware's accesses make on either engine) move none of that.
TEST_F(DriveTrain, ThePlantStepsOnAGridThatOtherEventsDoNotMove) {
  sim::DriveTrain& train = sim::Simulator::current().board().get<sim::DriveTrain>("drive train");
  auto run = [&](bool disturbed) {
    power_on();
    start_clocks();
    Recorder plant;
    train.set_dynamics(&plant);
    std::vector<std::unique_ptr<sim::TimedCall>> disturbances;
    if (disturbed) {
      for (uint64_t at = 12345; at < 200000; at += 7777) {
        disturbances.push_back(std::make_unique<sim::TimedCall>(at, [] {}));
      }
    }
    sim::run_ms(1.0);
    drive(500, 0, 0, 0);
    const uint64_t set_at = sim::now_cycles();
    sim::run_ms(3.0);
    train.set_dynamics(nullptr);
    for (size_t i = 0; i < plant.calls.size(); ++i) {
      const Recorder::Call& c = plant.calls[i];
      EXPECT_EQ(c.cycle % 10000, 0u) << c.cycle;
      if (i > 0) {  // the first covers the time since the plant took over
        EXPECT_DOUBLE_EQ(c.seconds, 0.00025) << c.cycle;
      }
      EXPECT_NEAR(c.duty, c.cycle - 10000 >= set_at ? 0.5 : 0.0, 1e-4) << c.cycle;
    }
    return plant.calls;
  };
  const std::vector<Recorder::Call> quiet = run(false);
  EXPECT_GE(quiet.size(), 12u);
  const std::vector<Recorder::Call> disturbed = run(true);
  ASSERT_EQ(disturbed.size(), quiet.size());
  for (size_t i = 0; i < quiet.size(); ++i) {
    EXPECT_EQ(disturbed[i].cycle, quiet[i].cycle) << i;
    EXPECT_EQ(disturbed[i].seconds, quiet[i].seconds) << i;
    EXPECT_EQ(disturbed[i].duty, quiet[i].duty) << i;
  }
}

// A plant that diverged (a turn that is not a number, or beyond anything the encoder's 16-bit
// counter can tell apart) stops the run with an error that says so, instead of toggling the
// encoder's pin for ever; the largest turn the counter can tell apart still goes out whole.
TEST_F(DriveTrain, ATurnBeyondTheEncodersRangeIsAnErrorNotAHang) {
  struct Case {
    double pulses;
    const char* error;  // what the error says; nullptr: none
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {65535.0, nullptr},
      {std::nan(""), "right wheel turned by nan"},
      {inf, "right wheel turned by inf"},
      {-inf, "right wheel turned by -inf"},
      {65536.0, "more than its 16-bit counter can tell apart"},
      {-1e12, "more than its 16-bit counter can tell apart"},
  };
  sim::DriveTrain& train = sim::Simulator::current().board().get<sim::DriveTrain>("drive train");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pulses);
    power_on();
    start_clocks();
    ftm_pulse_init(FTM0, FTM_PS_1, PTE0);
    FixedTurn plant(c.pulses);
    train.set_dynamics(&plant);
    try {
      sim::run_ms(1.0);  // one point of the plant's 1 ms grid
      EXPECT_EQ(c.error, nullptr) << "no error";
      EXPECT_EQ(ftm_pulse_get(FTM0), 65535u);
    } catch (const sim::Error& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("the plant diverged"), std::string::npos) << e.what();
    }
    train.set_dynamics(nullptr);
  }
}

// The drive train's steps fall every 0.25 ms but raise no interrupt by themselves: an engine may
// run code across them. The events it must stop for are the timer's while only the timer's lines
// are enabled, and every event once a module that takes inputs has its line enabled; the I2C and
// ADC models' events count only while their own line is enabled.
TEST_F(DriveTrain, OnlyEventsThatMayInterruptBoundWhatAnEngineRunsWhole) {
  sim::Chip& chip = sim::Simulator::current().chip();
  pit_init(PIT0, 40000 * 5);  // 5 ms at the 40 MHz bus
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  sim::run_ms(1);
  chip.sync();
  const uint64_t to_expiry = chip.cycles_to_interrupting_event();
  EXPECT_LE(chip.cycles_to_event(), step_cycles());
  EXPECT_GT(to_expiry, step_cycles()) << "a wheel's step counted as an interrupting event";
  EXPECT_LE(to_expiry, uint64_t{40000 * 5});
  const uint64_t expiry_at = chip.cycles() + to_expiry;

  struct Line {
    IRQn_Type irq;
    const sim::Peripheral* model;  // whose own events count only with this line (or none)
  };
  const Line lines[] = {
      {UART0_IRQn, nullptr},  // a module that takes inputs: the wheels' steps count
      {ADC_IRQn, &chip.adc()},
      {I2C0_IRQn, &chip.i2c(0)},
  };
  for (const Line& line : lines) {
    if (line.model != nullptr) {
      EXPECT_FALSE(line.model->event_may_interrupt(chip.interrupts())) << line.irq;
    }
    NVIC_EnableIRQ(line.irq);
    EXPECT_EQ(chip.cycles_to_interrupting_event(), chip.cycles_to_event()) << line.irq;
    if (line.model != nullptr) {
      EXPECT_TRUE(line.model->event_may_interrupt(chip.interrupts())) << line.irq;
    }
    NVIC_DisableIRQ(line.irq);
    EXPECT_EQ(chip.cycles() + chip.cycles_to_interrupting_event(), expiry_at) << line.irq;
  }
}

}  // namespace
