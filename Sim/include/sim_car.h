// The car's own parts on the simulated board: the drive train (two motors on FTM2's PWM
// channels, their wheels and encoders), the buzzer and the LEDs, the guide-wire sensors, and the
// program flash kept in a file between runs. The car board has the drive train and the signal
// recorder from the simulator's making on; both come back to their power-on state at every
// sim::reset(). These functions reach the parts of the current simulator's board; one without them
// throws sim::Error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// ---- Drive train ----------------------------------------------------------------------------
// Each wheel's motor sees the signed duty of its two PWM channels (forward CnV minus reverse
// CnV, over MOD + 1, within -1..1) and turns the wheel at a speed that follows duty x the no-load
// speed through a first-order lag. The wheel's encoder pulses its clock pin (right PTE0 = FTM0
// TCLK1, left PTE7 = FTM1 TCLK2) once per encoder count and holds its direction pin (right PTH0,
// left PTH1) high while the wheel turns forward. Both lines are undriven after reset until the
// wheel first turns through a pulse. The model steps at most 1 ms of virtual time at
// a time. For now the world is a stand-in: the car is held upright over the wire and the wheels
// turn freely.
enum class Wheel { right = 0, left = 1 };

// Wheel speed at full duty with no load, in encoder pulses per second.
constexpr double kWheelNoLoadPulsesPerSecond = 6000.0;
// Time constant of the motor and wheel's lag, in seconds.
constexpr double kWheelTimeConstantSeconds = 0.08;
// Longest step of the drive train in virtual time, in seconds.
constexpr double kDriveStepSeconds = 0.001;

struct WheelState {
  double duty;          // signed duty the motor sees, -1..1 (positive: forward)
  double pulses_per_s;  // wheel speed in encoder pulses per second (positive: forward)
  uint64_t pulses;      // encoder pulses sent since power-on, either direction
  bool forward;         // the direction pin's level: high = forward
};
WheelState wheel(Wheel w);

// ---- Buzzer and LEDs ------------------------------------------------------------------------
// The buzzer on PTD4 sounds while the pin is driven high; LED0..3 on PTG0..PTG3 light while their
// pins are driven low. Every change is recorded with its virtual time from power-on.
enum class CarSignal { buzzer = 0, led0, led1, led2, led3 };
constexpr int kCarSignals = 5;

struct SignalChange {
  double ms;  // virtual time of the change, in milliseconds since reset
  bool on;    // sounding / lit from then on
  bool operator==(const SignalChange&) const = default;
};
// The changes of a signal since power-on (the newest 65536 at most), oldest first.
std::vector<SignalChange> signal_changes(CarSignal signal);
bool signal_on(CarSignal signal);
// When the signal last went off (the buzzer fell silent, the LED went dark), in ms; -1 when it
// is on now or has never been on.
double signal_off_since_ms(CarSignal signal);
// Forgets the changes recorded so far (the present levels stay).
void signal_clear();

// ---- Guide-wire sensors --------------------------------------------------------------------
// The four pickup coils' front-end on ADC0_SE12..SE15 (sensor i on SE(12 + i)): what each reads,
// in the 10-bit counts of the firmware's conversions. 0 at power-on.
constexpr int kWireSensors = 4;
constexpr int kWireSensorMaxCounts = 1023;
// Sensor 0..3 reads `counts` from now on; sim::Error for another sensor or counts beyond
// 0..kWireSensorMaxCounts.
void wire_sensor_set(int sensor, int counts);
int wire_sensor_counts(int sensor);

// ---- Flash in a file ------------------------------------------------------------------------
// The file keeps the parameter sectors only (sectors 247..252 of 512 bytes: 3072 bytes, the
// raw array contents, lowest address first), not the program image: the emulator's image lives
// in the rest of the array and is loaded from the ELF at every run. Loading an image erases the
// whole array first: load the file after the image (and before the firmware starts); save it
// after the run. sim::reset() keeps the flash, so the order with a reset does not matter.
constexpr uint32_t kFlashFileFirstSector = 247;
constexpr uint32_t kFlashFileLastSector = 252;
constexpr uint32_t kFlashFileBytes = (kFlashFileLastSector - kFlashFileFirstSector + 1) * 512;

// Loads the parameter sectors from `path`. A missing file means an erased flash (the sectors
// are erased, true). A file of any size other than kFlashFileBytes, one that is not a regular
// file, or one that cannot be read, is refused: the flash is left as it was, the reason is in
// *error (when not null), false. Longwords that are not erased count as programmed, as after a
// real program operation.
bool flash_load_file(const std::string& path, std::string* error = nullptr);
// Writes the parameter sectors to `path` whole or not at all (a temporary file renamed over it):
// a failed write leaves the old file. False with the reason when it fails.
bool flash_save_file(const std::string& path, std::string* error = nullptr);
// The same from and to memory: the parameter sectors' kFlashFileBytes bytes, lowest address
// first.
bool flash_load_bytes(std::string_view bytes, std::string* error = nullptr);
std::string flash_file_bytes();

}  // namespace sim
