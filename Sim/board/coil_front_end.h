// The guide-wire sensors' electronics: four pickup coils, each tuned with a capacitor to the
// wire's 20 kHz, amplified and rectified into a DC level on an ADC0 input.
//
// A coil of N turns and area A in a field of amplitude B at angular frequency w has an EMF of
// amplitude w N A (B . axis); the LC tank at resonance multiplies it by its Q, the amplifier by
// its gain, and the rectifier and filter turn the amplitude into a proportional DC level that the
// firmware converts with 10 bits. All of that is linear up to the converter's full scale, so
//
//   reading = min(1023, gain x |B . axis|)      B in microtesla, gain in counts per microtesla
//
// rounded to whole counts; the sign of B . axis (the phase) is lost in the rectifier. The
// amplifier's noise, in counts, is added to the rounded level and the sum clamped to 0..1023
// and rounded again. Where the coils sit and which way they point is the car's mechanics
// (Sim/world/coils.h); the field along each coil's axis comes in through set_field.
#pragma once

#include <array>
#include <cstdint>

#include "board.h"
#include "models.h"
#include "plant.h"
#include "sim_car.h"

namespace sim {

// The ADC0 channel of each sensor, by the firmware's sensor number.
struct CoilFrontEndWiring {
  std::array<int, kWireSensors> adc_channels;
};

class CoilFrontEnd : public Device, public WireSensorInput, public AnalogSampler {
 public:
  static constexpr int kSensors = kWireSensors;
  static constexpr int kMaxCounts = kWireSensorMaxCounts;  // full scale of a 10-bit conversion
  // About 1490 counts per microtesla, the same for the four circuits: trimmed so that a coil 7 cm
  // above a straight wire and 10 cm beside it, its axis across the wire, reads 140 counts (the
  // car's outer coils over a centred wire, 0.094 uT; wire_field_test holds the world's coils to
  // it). The firmware takes a roundabout's junction as one outer coil above 380 with the others
  // below 300, and leaves its roundabout state when both outer coils read below 180: the centre
  // value must lie below 180 (with room for the car's sway) so that the state ends once the car
  // is back over one wire, and a second wire under an outer coil (about 3.2 times the centre
  // value, 450 counts) must lift it well above 380.
  static constexpr double kGainCountsPerMicrotesla = 1489.9999991888803;

  CoilFrontEnd(Chip& chip, const CoilFrontEndWiring& wiring);
  ~CoilFrontEnd() override;
  CoilFrontEnd(const CoilFrontEnd&) = delete;
  CoilFrontEnd& operator=(const CoilFrontEnd&) = delete;

  // Every sensor reads 0.
  void power_on() override;

  // The rectified level of a field of `microtesla` along a coil's axis, in whole counts, without
  // noise: min(1023, gain x |B . axis|), rounded.
  static int level(double microtesla);

  // WireSensorInput. sim::Error for a sensor other than 0..3 or counts beyond 0..1023. A field
  // or reading set here comes after any fields still to be worked out (those are worked out
  // first).
  void set_field(int sensor, double microtesla, double noise_counts) override;
  void set_counts(int sensor, int counts) override;
  void set_fields_later(WireFieldSource* source) override;

  // AnalogSampler: a conversion of one of the sensors' channels works out pending fields.
  void before_sample(int channel) override;

  // What sensor 0..3 reads now, in 10-bit counts.
  int counts(int sensor);

 private:
  void check_sensor(int sensor) const;
  void feed_pending();
  void store_counts(int sensor, int counts);

  Chip& chip_;
  CoilFrontEndWiring wiring_;
  std::array<int, kSensors> counts_{};
  WireFieldSource* pending_ = nullptr;  // fields to work out before the next reading
};

}  // namespace sim
