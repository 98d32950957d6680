// Board model of the TSL1401 linear image sensor.
//
// Integration: every pixel collects the light of its scene from the start of one read-out to the
// start of the next; its charge is brightness x milliseconds of integration, as a fraction of
// full scale, saturating at 1 (sim_ccd.h). Power-on starts the first integration.
//
// Read-out: SI is sampled at each rising CLK edge. SI high there starts a read-out: all 128
// charges are taken at once and a new integration begins, and that edge puts pixel 0 on the
// analogue output; each later rising edge puts out the next pixel, and the 129th rising edge of
// the read-out puts the output back to 0. SI high again during a read-out starts a new one. The
// output is the steady input of the sensor's ADC channel: a conversion that ends after an edge
// reads the level that edge put out.
//
// Not modelled: the sensor's settling time on the output, the hold time SI needs after the edge,
// the minimum integration time and the dark current; the illumination LED adds no light.
#include "tsl1401.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "models.h"

namespace sim {

Tsl1401::Tsl1401(Chip& chip, const Tsl1401Wiring& wiring)
    : chip_(chip),
      wiring_(wiring),
      observer_(chip.pins().add_observer([this](int pin, int level) { on_pin(pin, level); },
                                         pin_set({wiring.si, wiring.clk}))) {
  power_on();
}

Tsl1401::~Tsl1401() { chip_.pins().remove_observer(observer_); }

void Tsl1401::power_on() {
  std::fill(std::begin(scene_), std::end(scene_), 0.0);
  std::fill(std::begin(taken_), std::end(taken_), uint16_t{0});
  si_ = clk_ = 0;
  position_ = -1;
  integration_start_s_ = chip_.seconds();
  last_exposure_s_ = 0;
  counts_ = {};
  output(0);
}

void Tsl1401::set_scene(const std::vector<double>& brightness) {
  if (brightness.size() != static_cast<size_t>(kCcdPixels)) {
    throw Error("ccd_scene: " + std::to_string(kCcdPixels) + " pixels expected");
  }
  if (std::any_of(brightness.begin(), brightness.end(), [](double b) { return !(b >= 0); })) {
    throw Error("ccd_scene: brightness below 0");
  }
  std::copy(brightness.begin(), brightness.end(), scene_);
}

bool Tsl1401::led_lit() const { return chip_.pin_driven(wiring_.led) == 0; }

void Tsl1401::on_pin(int pin, int level) {
  if (pin == wiring_.si) {
    if (level != 0 && si_ == 0) ++counts_.si_pulses;
    si_ = level;
  } else if (pin == wiring_.clk) {
    if (level != 0 && clk_ == 0) rising_clock();
    clk_ = level;
  }
}

void Tsl1401::rising_clock() {
  ++counts_.clk_edges;
  if (si_ != 0) {
    const double now = chip_.seconds();
    last_exposure_s_ = now - integration_start_s_;
    integration_start_s_ = now;
    const double ms = last_exposure_s_ * 1e3;
    for (int n = 0; n < kCcdPixels; ++n) taken_[n] = ccd_level(scene_[n] * ms);
    ++counts_.readouts;
    position_ = 0;
    output(taken_[0]);
    return;
  }
  if (position_ < 0) return;
  if (++position_ < kCcdPixels) {
    output(taken_[position_]);
  } else {
    position_ = -1;
    output(0);
  }
}

void Tsl1401::output(uint16_t raw12) { chip_.adc().set_input(wiring_.adc_channel, raw12); }

LineCameras::LineCameras(Chip& chip, const std::array<Tsl1401Wiring, 2>& wiring)
    : sensors_{{chip, wiring[0]}, {chip, wiring[1]}} {}

void LineCameras::power_on() {
  for (Tsl1401& s : sensors_) s.power_on();
}

Tsl1401& LineCameras::sensor(int number, const char* what) {
  if (number < 0 || number >= static_cast<int>(std::size(sensors_))) {
    throw Error(std::string(what) + ": no such line sensor");
  }
  return sensors_[number];
}

}  // namespace sim
