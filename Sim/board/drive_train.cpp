// The drive train's motors, wheels and encoders. A wheel's speed v follows the motor's target
// d x kWheelNoLoadPulsesPerSecond (d the signed duty) through a first-order lag of time constant
// kWheelTimeConstantSeconds; the duty is taken at the start of a step and held over it, and the
// lag is solved exactly over the step. The
// distance of a step (the mean speed x its length) is added to the wheel's position and every
// whole pulse in it goes out on the clock pin, after the direction pin shows the way it turns.
#include "drive_train.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "models.h"

namespace sim {

DriveTrain::DriveTrain(Chip& chip, const std::array<WheelWiring, kWheels>& wiring)
    : chip_(chip), wiring_(wiring) {
  power_on();
  chip_.add_clocked(*this);
}

DriveTrain::~DriveTrain() { chip_.remove_clocked(*this); }

// The encoder lines are left undriven (the chip's reset leaves every pin so) until the wheel
// first turns through a pulse: a board at rest does not disturb what the pins read.
void DriveTrain::power_on() {
  wheels_ = {};
  held_cycles_ = 0;
}

// The time so far goes to the wheels as they were; the grid's next point follows the new step.
void DriveTrain::set_dynamics(WheelDynamics* dynamics) {
  chip_.sync();
  dynamics_ = dynamics;
  chip_.sync();
}

// The fraction of the PWM period each half-bridge is on; the motor sees their difference.
double DriveTrain::duty_of(const WheelWiring& w) const {
  FtmModel& ftm = chip_.ftm(kPwmModule);
  const double period = ftm.period_counts();
  const auto on = [&](int ch) {
    return std::min(1.0, static_cast<double>(ftm.pwm_duty_counts(ch)) / period);
  };
  return on(w.forward_channel) - on(w.reverse_channel);
}

// Time handed in between two points of the grid (the chip synced every model for another's
// event) only piles up: the wheels move, and the plant is asked, at the grid's points alone; the
// plant's time moves by one of its steps at each point. Over
// each step the motors see the duties as they were at its start (a duty written during a step
// takes effect at the next point, as a buffered PWM update would); then the duties are taken
// for the next step.
void DriveTrain::advance(uint64_t bus_cycles) {
  held_cycles_ += bus_cycles;
  if (chip_.cycles() % step_cycles() != 0) return;
  const double dt = static_cast<double>(held_cycles_) / chip_.clocks().bus;
  held_cycles_ = 0;
  if (dynamics_ == nullptr) {
    free_wheels(dt);
  } else {
    const WheelDynamics::Turn turn =
        dynamics_->advance(dynamics_->step_seconds(), {wheels_[0].duty, wheels_[1].duty});
    for (size_t i = 0; i < wheels_.size(); ++i) {
      wheels_[i].speed = turn.pulses_per_s[i];
      send_pulses(i, turn.pulses[i]);
    }
  }
  for (size_t i = 0; i < wheels_.size(); ++i) wheels_[i].duty = duty_of(wiring_[i]);
}

void DriveTrain::free_wheels(double dt) {
  const double decay = std::exp(-dt / kWheelTimeConstantSeconds);
  for (size_t i = 0; i < wheels_.size(); ++i) {
    WheelModel& m = wheels_[i];
    const double target = m.duty * kWheelNoLoadPulsesPerSecond;
    const double start = m.speed;
    m.speed = target + (start - target) * decay;
    // Distance of the step: the integral of the speed over it.
    send_pulses(i, target * dt + (start - target) * kWheelTimeConstantSeconds * (1.0 - decay));
  }
}

// Adds a turn to the wheel's position and sends every whole pulse in it, after the direction
// pin shows the way the wheel turns. A turn that is not a number, or one beyond what the encoder
// could report, means the plant has diverged: sim::Error, rather than a pin toggled for ever.
void DriveTrain::send_pulses(size_t wheel, double turn) {
  WheelModel& m = wheels_[wheel];
  const WheelWiring& w = wiring_[wheel];
  if (!std::isfinite(turn) || std::fabs(turn) > kMaxPulsesPerStep) {
    char what[160];
    std::snprintf(what, sizeof what,
                  "drive train: the %s wheel turned by %g encoder pulses in one step%s: the plant "
                  "diverged",
                  wheel == 0 ? "right" : "left", turn,
                  std::isfinite(turn) ? ", more than its 16-bit counter can tell apart" : "");
    throw Error(what);
  }
  m.position += turn;
  const double whole = std::trunc(m.position);
  if (whole == 0) return;
  m.position -= whole;
  m.forward = whole > 0;
  Pins& pins = chip_.pins();
  pins.drive(w.direction_pin, m.forward ? 1 : 0);
  pins.drive(w.clock_pin, 0);  // low before the first rising edge
  const auto count = static_cast<uint64_t>(std::fabs(whole));
  for (uint64_t p = 0; p < count; ++p) {
    pins.drive(w.clock_pin, 1);
    pins.drive(w.clock_pin, 0);
  }
  m.pulses += count;
}

uint64_t DriveTrain::step_cycles() const {
  const double step = dynamics_ != nullptr ? dynamics_->step_seconds() : kDriveStepSeconds;
  return std::max<uint64_t>(1, static_cast<uint64_t>(std::llround(step * kGridBusHz)));
}

// The next point of the grid: a whole number of steps since reset.
uint64_t DriveTrain::cycles_to_event() const {
  const uint64_t step = step_cycles();
  return step - chip_.cycles() % step;
}

bool DriveTrain::event_may_interrupt(const Interrupts& interrupts) const {
  for (const WheelWiring& w : wiring_) {
    if (w.clock_pin == kNmiPin || w.direction_pin == kNmiPin) return true;
  }
  uint32_t timer_lines = 0;
  for (const int irq : kPitChannelIrq) timer_lines |= 1u << irq;
  return (interrupts.enabled_lines() & ~timer_lines) != 0;
}

WheelState DriveTrain::state(Wheel w) const {
  const WheelModel& m = wheels_[static_cast<size_t>(w)];
  return {.duty = m.duty, .pulses_per_s = m.speed, .pulses = m.pulses, .forward = m.forward};
}

}  // namespace sim
