// The test surface of the car's parts on the current simulator's board (sim_car.h): the drive
// train, the buzzer and LED recorder, the guide-wire sensors, and the parameter sectors of the
// flash kept in a file.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "car_signals.h"
#include "coil_front_end.h"
#include "drive_train.h"
#include "files.h"
#include "models.h"
#include "sim_car.h"
#include "surface.h"

namespace sim {

namespace {

DriveTrain& drive_train() { return Simulator::current().board().get<DriveTrain>("drive train"); }
CoilFrontEnd& wire_sensors() {
  return Simulator::current().board().get<CoilFrontEnd>("guide-wire sensors");
}
CarSignals& car_signals() {
  return Simulator::current().board().get<CarSignals>("buzzer and LEDs");
}

// The range check is needed because a cast can put any integer in the enum. The sync comes before
// the caller reads, so the record reaches up to the present.
const CarSignals& signals_now(CarSignal s) {
  if (static_cast<int>(s) < 0 || static_cast<int>(s) >= kCarSignals) {
    throw Error("car signal: no such signal");
  }
  CarSignals& c = car_signals();
  current_chip().sync();
  return c;
}

constexpr uint32_t kFlashFileOffset = kFlashFileFirstSector * FlashModel::kSectorSize;
// Both end sectors belong to the file, hence the + 1: a range 3..5 would be three sectors.
static_assert(kFlashFileBytes ==
              (kFlashFileLastSector - kFlashFileFirstSector + 1) * FlashModel::kSectorSize);

// Returns false in every case, so a failing path can set the message and leave in one statement. A
// null `error` drops the message.
bool refuse(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  return false;
}

}  // namespace

WheelState wheel(Wheel w) {
  if (w != Wheel::right && w != Wheel::left) throw Error("wheel: no such wheel");
  DriveTrain& d = drive_train();
  current_chip().sync();
  return d.state(w);
}

std::vector<SignalChange> signal_changes(CarSignal signal) {
  const auto& changes = signals_now(signal).changes(signal);
  return {changes.begin(), changes.end()};
}

bool signal_on(CarSignal signal) { return signals_now(signal).on(signal); }

// Gives the time of the last change, not a duration. -1 covers both a signal that is on now and
// one with no recorded change, which also keeps back() off an empty list.
double signal_off_since_ms(CarSignal signal) {
  const CarSignals& c = signals_now(signal);
  if (c.on(signal) || c.changes(signal).empty()) return -1;
  return c.changes(signal).back().ms;
}

void signal_clear() { car_signals().clear(); }

void wire_sensor_set(int sensor, int counts) { wire_sensors().set_counts(sensor, counts); }

int wire_sensor_counts(int sensor) { return wire_sensors().counts(sensor); }

bool flash_load_bytes(std::string_view bytes, std::string* error) {
  if (bytes.size() != kFlashFileBytes) {
    return refuse(error, std::to_string(bytes.size()) + " bytes, not the " +
                             std::to_string(kFlashFileBytes) + " of flash sectors " +
                             std::to_string(kFlashFileFirstSector) + ".." +
                             std::to_string(kFlashFileLastSector));
  }
  current_chip().sync();
  current_chip().flash().restore(
      kFlashFileOffset,
      std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                           reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size()));
  return true;
}

std::string flash_file_bytes() {
  current_chip().sync();
  const std::vector<uint8_t>& bytes = current_chip().flash().bytes();
  return {reinterpret_cast<const char*>(bytes.data() + kFlashFileOffset), kFlashFileBytes};
}

bool flash_load_file(const std::string& path, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) && !ec) {
    // No file yet: the parameter sectors start erased.
    current_chip().sync();
    FlashModel& flash = current_chip().flash();
    for (uint32_t s = kFlashFileFirstSector; s <= kFlashFileLastSector; ++s) flash.erase(s);
    return true;
  }
  std::string why;
  const std::optional<std::string> contents = read_file(path, kFlashFileBytes, why);
  if (!contents) return refuse(error, why);
  if (!flash_load_bytes(*contents, &why)) return refuse(error, path + ": " + why + "; left unused");
  return true;
}

bool flash_save_file(const std::string& path, std::string* error) {
  std::string why;
  if (!write_file_atomically(path, flash_file_bytes(), why)) return refuse(error, why);
  return true;
}

}  // namespace sim
