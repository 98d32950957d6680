// The test surface of the inertial sensor on the current simulator's board (sim_imu.h, and
// sim::imu_set of sim.h).
#include <cmath>
#include <string>

#include "bmx055.h"
#include "models.h"
#include "sim.h"
#include "sim_imu.h"
#include "surface.h"

namespace sim {

namespace {

// Plays the surroundings of the inertial sensor for a test: readings, bus faults, register values
// and power cuts are applied through on_board, so the chip is synced before and after each change.
// The calls that read a register or take the trace sync first and then ask the device.
Bmx055& imu() { return Simulator::current().board().get<Bmx055>("BMX055"); }

void check_finite(const float values[3], const char* what) {
  for (int axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(values[axis])) throw Error(std::string(what) + ": reading not finite");
  }
}

}  // namespace

// ---- sim.h --------------------------------------------------------------------------------

void imu_set(const float gyro_dps[3], const float acc_g[3]) {
  // Both vectors are checked before either is applied, so a NaN or infinity in the second cannot
  // leave the first one changed.
  check_finite(gyro_dps, "imu_set");
  check_finite(acc_g, "imu_set");
  on_board([&] { imu().set_readings(gyro_dps, acc_g); });
}

// ---- sim_imu.h ----------------------------------------------------------------------------

void imu_nack_address(uint8_t address7, bool nack) {
  on_board([&] { imu().faults(address7, "imu_nack_address").nack_address = nack; });
}

void imu_nack_data(uint8_t address7, bool nack) {
  on_board([&] { imu().faults(address7, "imu_nack_data").nack_data = nack; });
}

void imu_ignore_writes(uint8_t address7, bool ignore) {
  on_board([&] { imu().faults(address7, "imu_ignore_writes").ignore_writes = ignore; });
}

// Acts on the bus and takes no device address, unlike the nack calls, which pick their target by
// its 7-bit address.
void imu_hold_sda_low(bool held, unsigned after_bytes) {
  on_board([&] { imu().bus().hold_sda(held, after_bytes); });
}

void imu_hold_scl_low(bool held) {
  on_board([&] { imu().bus().hold_scl(held); });
}

uint8_t imu_register(uint8_t address7, uint8_t reg) {
  // Without the sync the value could miss register writes that the chip's models have yet to carry
  // out up to the present.
  current_chip().sync();
  return imu().register_value(address7, reg, "imu_register");
}

void imu_poke_register(uint8_t address7, uint8_t reg, uint8_t value) {
  on_board([&] { imu().poke_register(address7, reg, value, "imu_poke_register"); });
}

void imu_power_cycle() {
  on_board([] { imu().power_cycle(); });
}

void imu_bus_trace_start() { imu().bus().trace_start(); }

std::vector<std::string> imu_bus_trace() {
  // The trace is taken after the sync, so it includes the bus traffic up to the present.
  current_chip().sync();
  return imu().bus().trace_take();
}

}  // namespace sim
