#include "coil_front_end.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "models.h"

namespace sim {

namespace {

// The ADC model takes each input as a 12-bit level of its full scale; a 10-bit conversion of
// level L reads L / 4, so a reading of c counts is the input c x 4.
constexpr int kTwelveBitShift = 2;

}  // namespace

CoilFrontEnd::CoilFrontEnd(Chip& chip, const CoilFrontEndWiring& wiring)
    : chip_(chip), wiring_(wiring) {
  chip_.adc().set_sampler(this);
  power_on();
}

CoilFrontEnd::~CoilFrontEnd() { chip_.adc().set_sampler(nullptr); }

void CoilFrontEnd::power_on() {
  pending_ = nullptr;  // what the fields were before the reset no longer reaches the inputs
  for (int s = 0; s < kSensors; ++s) store_counts(s, 0);
}

int CoilFrontEnd::level(double microtesla) {
  return static_cast<int>(std::lround(
      std::min(static_cast<double>(kMaxCounts), kGainCountsPerMicrotesla * std::abs(microtesla))));
}

void CoilFrontEnd::set_field(int sensor, double microtesla, double noise_counts) {
  check_sensor(sensor);
  feed_pending();
  if (!std::isfinite(microtesla) || !std::isfinite(noise_counts)) {
    throw Error("wire sensor " + std::to_string(sensor) + ": field or noise not finite");
  }
  const double counts = level(microtesla) + noise_counts;
  store_counts(sensor, static_cast<int>(
                           std::lround(std::clamp(counts, 0.0, static_cast<double>(kMaxCounts)))));
}

void CoilFrontEnd::set_counts(int sensor, int counts) {
  check_sensor(sensor);
  feed_pending();
  store_counts(sensor, counts);
}

void CoilFrontEnd::set_fields_later(WireFieldSource* source) {
  if (source != pending_) feed_pending();
  pending_ = source;
}

void CoilFrontEnd::before_sample(int channel) {
  if (pending_ == nullptr) return;
  for (const int c : wiring_.adc_channels) {
    if (c == channel) {
      feed_pending();
      return;
    }
  }
}

// The source's set_field and set_counts come back here with nothing pending any more.
void CoilFrontEnd::feed_pending() {
  if (WireFieldSource* source = std::exchange(pending_, nullptr); source != nullptr) {
    source->feed_now();
  }
}

void CoilFrontEnd::store_counts(int sensor, int counts) {
  if (counts < 0 || counts > kMaxCounts) {
    throw Error("wire sensor " + std::to_string(sensor) + ": counts beyond 0.." +
                std::to_string(kMaxCounts));
  }
  counts_[static_cast<size_t>(sensor)] = counts;
  chip_.adc().set_input(wiring_.adc_channels[static_cast<size_t>(sensor)],
                        static_cast<uint16_t>(counts << kTwelveBitShift));
}

int CoilFrontEnd::counts(int sensor) {
  check_sensor(sensor);
  feed_pending();
  return counts_[static_cast<size_t>(sensor)];
}

void CoilFrontEnd::check_sensor(int sensor) const {
  if (sensor < 0 || sensor >= kSensors)
    throw Error("wire sensor: no sensor " + std::to_string(sensor));
}

}  // namespace sim
