// The BMX055 inertial sensor on the simulated board: its accelerometer at 0x18 and its
// gyroscope at 0x68 on I2C0, wired to PTB7 (SCL) / PTB6 (SDA), which I2C0 reaches with
// SIM_PINSEL0.I2C0PS set. The car board has it, and it comes back to its power-on state
// (registers, readings 0, no faults) at every sim::reset(). sim::imu_set (sim.h) sets its
// readings. These functions reach the sensor of the current simulator's board; one without a
// sensor throws sim::Error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr uint8_t kImuAccAddress = 0x18;
constexpr uint8_t kImuGyroAddress = 0x68;

// Faults of one part, by its 7-bit address, until changed or sim::reset(). Other addresses
// throw sim::Error.
// The part does not acknowledge its address, as if it were unpowered.
void imu_nack_address(uint8_t address7, bool nack);
// It acknowledges its address but no byte written to it (register address or data).
void imu_nack_data(uint8_t address7, bool nack);
// It acknowledges writes but keeps nothing they carry, as a part still starting up.
void imu_ignore_writes(uint8_t address7, bool ignore);

// The sensor holds SDA low from the end of after_bytes more bytes on the bus (0: at once), as a
// part that lost step in the middle of a byte; false lets it go.
void imu_hold_sda_low(bool held, unsigned after_bytes = 0);
// The sensor holds SCL low, stretching the clock without end; false lets it go.
void imu_hold_scl_low(bool held);

// A register of a part as the bus would read it, without side effects (the accelerometer's
// new_data bits stay).
uint8_t imu_register(uint8_t address7, uint8_t reg);
// Sets a register's stored value directly, read-only ones (the chip ID) too. The data
// registers are computed again at the next reading or range change.
void imu_poke_register(uint8_t address7, uint8_t reg, uint8_t value);
// Both parts back to their power-on registers, as after a brown-out of the sensor. The readings
// and the faults stay.
void imu_power_cycle();

// The wire of I2C0 as the bus model sees it, from imu_bus_trace_start on (see
// Sim/chip/i2c_model.cpp for the entries: "S", "W D0 A", "R 12 N", "P", ...). imu_bus_trace
// takes the entries so far.
void imu_bus_trace_start();
std::vector<std::string> imu_bus_trace();

}  // namespace sim
