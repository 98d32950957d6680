// The TSL1401 linear image sensor: 128 pixels that integrate the light of their scene between
// read-outs and put them out one by one on an analogue line, clocked by SI and CLK (tsl1401.cpp
// tells how; sim_ccd.h is the test surface and states the units).
#pragma once

#include <array>
#include <cstdint>

#include "board.h"
#include "sim_ccd.h"

namespace sim {

// The chip's pins and the ADC channel a sensor is wired to.
struct Tsl1401Wiring {
  int si;
  int clk;
  int adc_channel;
  int led;  // the illumination LED's pin (the LED is lit while the pin drives low)
};

// One sensor. A device of its own, so that a board may carry one anywhere; the line-camera board
// carries the pair as LineCameras.
class Tsl1401 : public Device {
 public:
  Tsl1401(Chip& chip, const Tsl1401Wiring& wiring);
  ~Tsl1401() override;

  // Dark scene, counts 0, no read-out, output 0, the integration starting now.
  void power_on() override;

  void set_scene(const std::vector<double>& brightness);
  bool led_lit() const;
  const CcdCounts& counts() const { return counts_; }
  double last_exposure_ms() const { return last_exposure_s_ * 1e3; }
  const Tsl1401Wiring& wiring() const { return wiring_; }

 private:
  void on_pin(int pin, int level);
  void rising_clock();
  void output(uint16_t raw12);

  Chip& chip_;
  Tsl1401Wiring wiring_;
  int observer_;

  double scene_[kCcdPixels] = {};
  uint16_t taken_[kCcdPixels] = {};  // the pixels of the read-out running, 12-bit levels
  int si_ = 0, clk_ = 0;             // line levels as last driven
  int position_ = -1;                // the pixel on the output during a read-out; -1: none
  double integration_start_s_ = 0;
  double last_exposure_s_ = 0;
  CcdCounts counts_{};
};

// The line-camera pair: two sensors read in parallel, left (0) and right (1) as the driver numbers
// them.
class LineCameras : public Device {
 public:
  LineCameras(Chip& chip, const std::array<Tsl1401Wiring, 2>& wiring);
  void power_on() override;
  // Sensor 0 (left) or 1 (right); sim::Error naming `what` for another number.
  Tsl1401& sensor(int number, const char* what);

 private:
  Tsl1401 sensors_[2];
};

}  // namespace sim
