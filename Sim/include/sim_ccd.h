// The two TSL1401 line sensors of the line-camera board (sim::attach_line_camera_board, made
// current with a sim::Simulator::Scope): left sensor SI PTC0, CLK PTC1, output on ADC0_SE0, LED
// PTC6; right sensor SI PTF0, CLK PTF1, output on ADC0_SE2, LED PTC7. Sensors are numbered as the
// driver's TSL1401_e: 0 left, 1 right. These functions reach the sensors of the current
// simulator's board; a board without them, or another sensor number, throws sim::Error.
//
// Light: a pixel's brightness is the fraction of the sensor's full scale its charge reaches in
// one millisecond of integration (1.0: full scale after 1 ms, 0.2: after 5 ms). A pixel
// integrates from one start of a read-out to the next and saturates at full scale; full scale
// on the output is the ADC's reference, so a 12-bit conversion reads ccd_level(charge) and an
// 8-bit one ccd_level(charge) >> 4. The illumination LEDs add no light: the scene is all there is.
//
// Timing: SI high at a rising CLK edge starts a read-out (and ends the integration); that edge
// puts pixel 0 on the output, each further rising edge the next pixel, and the 129th rising edge
// of the read-out puts the output back to 0. All 128 pixels are taken at the start of the
// read-out. Outside a read-out the output is 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace sim {

constexpr int kCcdPixels = 128;

// The 12-bit output level of a charge given as a fraction of full scale, saturated to 0..1.
inline uint16_t ccd_level(double charge) {
  const double clamped = charge < 0 ? 0 : (charge > 1 ? 1 : charge);
  return static_cast<uint16_t>(std::lround(clamped * 4095.0));
}

// The scene one sensor sees from now on: kCcdPixels brightness values, pixel 0 first, none
// negative. sim::reset() makes every scene dark (0).
void ccd_scene(int sensor, const std::vector<double>& brightness);

// Whether the sensor's illumination LED is lit: its pin is an output driven low.
bool ccd_led_lit(int sensor);

// What the sensor saw on its lines since sim::reset().
struct CcdCounts {
  uint64_t si_pulses;  // rising edges of SI
  uint64_t clk_edges;  // rising edges of CLK
  uint64_t readouts;   // read-outs started (SI high at a rising CLK edge)
};
CcdCounts ccd_counts(int sensor);

// The integration time of the last read-out started, in milliseconds: from the start of the
// read-out before it (or from sim::reset()) to its own start. 0 before the first.
double ccd_last_exposure_ms(int sensor);

}  // namespace sim
