// The Bosch BMX055 inertial sensor: its accelerometer and its gyroscope as two parts on an I2C
// bus (bmx055.cpp tells how they answer). sim_imu.h and sim::imu_set are its test surface.
#pragma once

#include <cstdint>
#include <memory>

#include "board.h"
#include "plant.h"

namespace sim {

class I2cModel;

class Bmx055 : public Device, public InertialSensorInput {
 public:
  // The sensor on I2C module `bus`, wired to its pin pair whose SCL pin is `scl_pin`.
  Bmx055(Chip& chip, int bus, int scl_pin);
  ~Bmx055() override;

  // No faults, readings 0, both parts at their power-on registers.
  void power_on() override;
  I2cModel& bus() { return bus_; }

  // Angular rate in degrees per second and acceleration in g, X Y Z in the sensor's axes.
  void set_readings(const float gyro_dps[3], const float acc_g[3]) override;

  // Faults of a part, until changed or the board's power-on.
  struct Faults {
    bool nack_address = false;   // no acknowledge of its address, as if unpowered
    bool nack_data = false;      // no acknowledge of a byte written to it
    bool ignore_writes = false;  // acknowledges writes but keeps nothing
  };
  // The part at `address7` (kImuAccAddress, kImuGyroAddress); sim::Error naming `what` for
  // another address.
  Faults& faults(uint8_t address7, const char* what);
  // A register as the bus would read it, without side effects.
  uint8_t register_value(uint8_t address7, uint8_t reg, const char* what);
  void poke_register(uint8_t address7, uint8_t reg, uint8_t value, const char* what);
  // Both parts back to their power-on registers, as after a brown-out; readings and faults stay.
  void power_cycle();

 private:
  class Part;
  class Accelerometer;
  class Gyroscope;
  Part& part(uint8_t address7, const char* what);

  I2cModel& bus_;
  std::unique_ptr<Accelerometer> acc_;
  std::unique_ptr<Gyroscope> gyro_;
};

}  // namespace sim
