// The car's drive train: two DC motors driven by FTM2's PWM channels, their wheels and their
// quadrature-less encoders (a pulse line and a direction line each). The motors are read from
// the FTM model's duty registers (CnV against MOD + 1): the runner does not toggle pins at the
// PWM rate. The chip calls the drive train back in virtual time (ClockedPart) on a grid of
// steps (kDriveStepSeconds, or the plant's step) counted in the chip's bus cycles since reset:
// each step moves the wheels' speeds through their lag, or has the plant move them by one of its
// steps, and sends the whole encoder pulses the wheels turned through onto the clock pins. The
// grid's points are whole multiples of the step at the 40 MHz bus the car's firmware sets up
// (kGridBusHz): they fall at the same cycles whatever else the chip does in between, and on
// either engine, also while the bus still runs at its reset clock in the first millisecond, whose
// length in cycles the two engines' start-up code does not share (a step then lasts longer).
// A firmware that set up another bus clock would have the plant's steps come at the wrong rate:
// the grid is the car's, not any board's.
#pragma once

#include <array>
#include <cstdint>

#include "board.h"
#include "plant.h"
#include "sim_car.h"

namespace sim {

struct WheelWiring {
  int forward_channel;  // FTM2 channel of the forward half-bridge
  int reverse_channel;  // FTM2 channel of the reverse half-bridge
  int clock_pin;        // encoder pulses (an FTM external clock input)
  int direction_pin;    // high while the wheel turns forward
};

class DriveTrain : public Device, public ClockedPart, public WheelDrive {
 public:
  static constexpr int kPwmModule = 2;
  static constexpr int kWheels = 2;
  // The bus clock the grid's step is counted at.
  static constexpr double kGridBusHz = 40e6;

  // Most encoder pulses one wheel may turn through in one step: what the encoder's 16-bit counter
  // can tell apart between two readings. A wheel that turns further has left any car's range
  // (the car's wheels turn about 50 pulses in a millisecond at full speed): the plant diverged.
  static constexpr double kMaxPulsesPerStep = 65535.0;

  // Wheels by Wheel (right, left).
  DriveTrain(Chip& chip, const std::array<WheelWiring, kWheels>& wiring);
  ~DriveTrain() override;

  // Wheels at rest, no pulses sent; the encoder lines undriven until the first pulse.
  void power_on() override;
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;
  // A step moves the encoder lines and, through the world, the sensors' readings: an interrupt
  // can follow only from a module that takes inputs, so only while a line other than the
  // periodic timer's is enabled, or from an encoder line wired to the NMI input.
  bool event_may_interrupt(const Interrupts& interrupts) const override;

  WheelState state(Wheel w) const;
  // The grid's step, in bus cycles: its points are the whole multiples of it since reset.
  uint64_t step_cycles() const;
  // WheelDrive.
  void set_dynamics(WheelDynamics* dynamics) override;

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
  uint64_t held_cycles_ = 0;  // handed in since the last point of the grid
};

}  // namespace sim
