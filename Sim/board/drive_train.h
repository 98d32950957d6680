// The car's drive train: two DC motors driven by FTM2's PWM channels, their wheels and their
// quadrature-less encoders (a pulse line and a direction line each). The motors are read from
// the FTM model's duty registers (CnV against MOD + 1): the runner does not toggle pins at the
// PWM rate. The chip calls the drive train back in virtual time (ClockedPart) at most every
// kDriveStepSeconds; each step moves the wheels' speeds through their lag and sends the whole
// encoder pulses the wheels turned through onto the clock pins.
#pragma once

#include <array>
#include <cstdint>

#include "board.h"
#include "sim_car.h"

namespace sim {

struct WheelWiring {
  int forward_channel;  // FTM2 channel of the forward half-bridge
  int reverse_channel;  // FTM2 channel of the reverse half-bridge
  int clock_pin;        // encoder pulses (an FTM external clock input)
  int direction_pin;    // high while the wheel turns forward
};

// What turns the wheels when the car stands in a world of its own (Sim/world): the drive train
// hands it the duties the motors see and sends on the encoder pulses it reports. Without one,
// the wheels turn freely through the first-order lag above.
class WheelDynamics {
 public:
  struct Turn {
    std::array<double, 2> pulses{};        // each wheel's turn over the step, in encoder pulses
    std::array<double, 2> pulses_per_s{};  // each wheel's speed at the step's end
  };
  virtual ~WheelDynamics() = default;
  // The motors see `duty` (right, left; -1..1) for `seconds` of virtual time.
  virtual Turn advance(double seconds, const std::array<double, 2>& duty) = 0;
  // The longest the drive train may wait before handing in time: the encoder pulses go out at
  // the end of each step.
  virtual double step_seconds() const = 0;
};

class DriveTrain : public Device, public ClockedPart {
 public:
  static constexpr int kPwmModule = 2;
  static constexpr int kWheels = 2;

  // The car's wiring: right wheel on CH0/CH1, PTE0, PTH0; left on CH2/CH3, PTE7, PTH1.
  explicit DriveTrain(Chip& chip);
  DriveTrain(Chip& chip, const std::array<WheelWiring, kWheels>& wiring);
  ~DriveTrain() override;

  // Wheels at rest, no pulses sent; the encoder lines undriven until the first pulse.
  void power_on() override;
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;

  WheelState state(Wheel w) const;
  // Hands the wheels to `dynamics` (nullptr: back to the free wheels). The caller keeps it alive
  // while it is set; pulses already sent stay counted.
  void set_dynamics(WheelDynamics* dynamics) { dynamics_ = dynamics; }

 private:
  struct WheelModel {
    double duty = 0;
    double speed = 0;     // pulses per second
    double position = 0;  // pulses turned through not yet sent, fraction of one
    uint64_t pulses = 0;
    bool forward = true;
  };
  double duty_of(const WheelWiring& w) const;
  void free_wheels(double dt);
  void send_pulses(size_t wheel, double turn);

  Chip& chip_;
  std::array<WheelWiring, kWheels> wiring_;
  std::array<WheelModel, kWheels> wheels_{};
  WheelDynamics* dynamics_ = nullptr;
};

}  // namespace sim
