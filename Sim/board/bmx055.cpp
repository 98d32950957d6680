// Board model of the Bosch BMX055 inertial sensor: its accelerometer (7-bit address 0x18, SDO1
// low) and its gyroscope (0x68, SDO2 low) on I2C0, pins PTB7 / PTB6. The magnetometer is not
// fitted in the model.
//
// Each part is a register file behind the byte interface of the bus: after its address with
// write, the first byte sets the register address, every further byte is written there; after
// its address with read, bytes come from there. The register address increments after every byte
// (burst reads and writes); there are no registers above 0x3F: they read 0 and keep nothing.
//
// Data registers follow the readings (sim::imu_set) at the range configured, rounded to the
// nearest count, halves away from zero, and saturated to the range:
// - gyroscope RATE_X/Y/Z at 0x02..0x07: 16-bit two's complement, LSB first, 32768 counts at full
//   scale (RANGE 0x0F: 0 +-2000, 1 +-1000, 2 +-500, 3 +-250, 4 +-125 deg/s);
// - accelerometer ACCD_X/Y/Z at 0x02..0x07: 12-bit two's complement, 2048 counts at full scale,
//   left-justified: the LSB register holds the low four bits in 7:4 and new_data in bit 0, which
//   rises with every new reading and falls when either register of the axis is read (PMU_RANGE
//   0x0F: 0x03 +-2, 0x05 +-4, 0x08 +-8, 0x0C +-16 g).
// Both parts shadow their data as the datasheet describes: reading an axis's LSB register locks
// its MSB register until the MSB is read, so a new reading arriving between the two bytes of a
// burst read cannot tear the axis (its LSB from one reading, its MSB from the next); the MSB then
// follows the newest reading again. Setting shadow_dis (bit 6 of ACCD_HBW / RATE_HBW, 0x13)
// turns that off. Other axes are not locked: a burst read may take X from one reading and Y from
// the next, as on the part. A reading applies at once: no output data rate, filter or noise;
// the bandwidth registers are stored only. Writing 0xB6 to BGW_SOFTRESET (0x14) brings every
// register back to its power-on value; the part answers again at once (its start-up time is not
// modelled). Registers the tables below do not name are plain storage, 0 after reset (assumption):
// interrupts, FIFO, self-test, offset compensation and power modes are not modelled.
#include "bmx055.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "models.h"
#include "sim_imu.h"

namespace sim {

namespace {

constexpr uint8_t kRegisters = 0x40;
constexpr uint8_t kDataReg = 0x02;
constexpr uint8_t kRangeReg = 0x0F;
constexpr uint8_t kSoftResetReg = 0x14;
constexpr uint8_t kSoftResetCode = 0xB6;
constexpr uint8_t kHbwReg = 0x13;
constexpr uint8_t kShadowDis = 0x40;
constexpr int kAxes = 3;

struct SensorRegister {
  uint8_t reg;
  const char* name;
  uint8_t reset;
  uint8_t writable;
  const char* unmodelled = nullptr;
};

constexpr SensorRegister kAccRegisters[] = {
    {0x00, "BGW_CHIPID", 0xFA, 0x00},
    {0x02, "ACCD_X_LSB", 0x00, 0x00},
    {0x03, "ACCD_X_MSB", 0x00, 0x00},
    {0x04, "ACCD_Y_LSB", 0x00, 0x00},
    {0x05, "ACCD_Y_MSB", 0x00, 0x00},
    {0x06, "ACCD_Z_LSB", 0x00, 0x00},
    {0x07, "ACCD_Z_MSB", 0x00, 0x00},
    {0x08, "ACCD_TEMP", 0x00, 0x00, "temperature not modelled: reads 0 (23 deg C)"},
    {0x0F, "PMU_RANGE", 0x03, 0x0F,
     "codes other than 0x03, 0x05, 0x08, 0x0C are taken as +-2 g (assumption)"},
    {0x10, "PMU_BW", 0x0F, 0x1F, "stored only: no filter or output data rate"},
    {0x11, "PMU_LPW", 0x00, 0xFE, "stored only: the part always measures"},
    {0x13, "ACCD_HBW", 0x00, 0xC0, "shadow_dis (bit 6) modelled; data_high_bw stored only"},
    {0x14, "BGW_SOFTRESET", 0x00, 0x00, "0xB6 resets every register"},
};

constexpr SensorRegister kGyroRegisters[] = {
    {0x00, "CHIP_ID", 0x0F, 0x00},
    {0x02, "RATE_X_LSB", 0x00, 0x00},
    {0x03, "RATE_X_MSB", 0x00, 0x00},
    {0x04, "RATE_Y_LSB", 0x00, 0x00},
    {0x05, "RATE_Y_MSB", 0x00, 0x00},
    {0x06, "RATE_Z_LSB", 0x00, 0x00},
    {0x07, "RATE_Z_MSB", 0x00, 0x00},
    {0x0F, "RANGE", 0x00, 0x07, "codes 5..7 (reserved) are taken as +-2000 deg/s (assumption)"},
    {0x10, "BW", 0x80, 0x0F,
     "stored only: no filter or output data rate; bit 7 reads 1 (assumption from the "
     "gyroscope's reset value)"},
    {0x11, "LPM1", 0x00, 0xFF, "stored only: the part always measures"},
    {0x13, "RATE_HBW", 0x00, 0xC0, "shadow_dis (bit 6) modelled; data_high_bw stored only"},
    {0x14, "BGW_SOFTRESET", 0x00, 0x00, "0xB6 resets every register"},
};

// Counts of a reading at full scale `full_scale`, for a converter of `bits` bits: rounded to the
// nearest count and saturated.
int32_t counts(float reading, double full_scale, int bits) {
  const double top = std::ldexp(1.0, bits - 1);  // counts at full scale
  const double scaled = std::clamp(static_cast<double>(reading) * top / full_scale, -top - 1, top);
  return static_cast<int32_t>(
      std::clamp<long>(std::lround(scaled), static_cast<long>(-top), static_cast<long>(top) - 1));
}

}  // namespace

// One part: a register file behind the bus's byte interface.
class Bmx055::Part : public I2cDevice {
 public:
  explicit Part(std::span<const SensorRegister> table) : table_(table) {}

  Faults faults;

  bool address(bool read) override {
    if (faults.nack_address) return false;
    expect_pointer_ = !read;
    return true;
  }

  bool write(uint8_t byte) override {
    if (faults.nack_data) return false;
    if (expect_pointer_) {
      pointer_ = byte;
      expect_pointer_ = false;
    } else {
      if (!faults.ignore_writes) store(pointer_, byte);
      ++pointer_;
    }
    return true;
  }

  uint8_t read(bool) override {
    const uint8_t value = load(pointer_);
    shadow(pointer_);
    taken(pointer_);
    ++pointer_;
    return value;
  }

  void stop() override { expect_pointer_ = false; }

  // Power-on: registers to their reset values and no new data; the readings and faults stay.
  void power_on() {
    std::fill(std::begin(regs_), std::end(regs_), uint8_t{0});
    for (const SensorRegister& r : table_) regs_[r.reg] = r.reset;
    pointer_ = 0;
    expect_pointer_ = false;
    std::fill(std::begin(msb_locked_), std::end(msb_locked_), false);
    fresh(false);
    refresh();
  }

  void set_readings(const float values[kAxes]) {
    std::copy(values, values + kAxes, readings_);
    fresh(true);
    refresh();
  }

  // Readings 0 and no faults, as the board is at power-on.
  void clear() {
    std::fill(std::begin(readings_), std::end(readings_), 0.0f);
    faults = Faults{};
  }

  uint8_t load(uint8_t reg) const { return reg < kRegisters ? regs_[reg] : 0; }

  void poke(uint8_t reg, uint8_t value) {
    if (reg >= kRegisters) throw Error("imu_poke_register: no register above 0x3F");
    regs_[reg] = value;
  }

 protected:
  // The data registers from the readings at the range configured.
  virtual void refresh() = 0;
  // A new reading was set (true), or the part powered on (false).
  virtual void fresh(bool) {}
  // A data byte was read by the bus.
  virtual void taken(uint8_t) {}

  // An axis's two data registers from a reading; the MSB waits while it is locked.
  void put_axis(int axis, uint8_t lsb, uint8_t msb) {
    regs_[kDataReg + 2 * axis] = lsb;
    newest_msb_[axis] = msb;
    if (!msb_locked_[axis]) regs_[kDataReg + 2 * axis + 1] = msb;
  }

  uint8_t regs_[kRegisters] = {};
  float readings_[kAxes] = {};

 private:
  // The shadowing: the LSB's read locks the axis's MSB, the MSB's read frees it.
  void shadow(uint8_t reg) {
    if (reg < kDataReg || reg >= kDataReg + 2 * kAxes) return;
    const int axis = (reg - kDataReg) / 2;
    if ((reg - kDataReg) % 2 == 0) {
      msb_locked_[axis] = (regs_[kHbwReg] & kShadowDis) == 0;
    } else if (msb_locked_[axis]) {
      msb_locked_[axis] = false;
      regs_[reg] = newest_msb_[axis];
    }
  }

  bool msb_locked_[kAxes] = {};
  uint8_t newest_msb_[kAxes] = {};

  void store(uint8_t reg, uint8_t value) {
    if (reg >= kRegisters) return;
    if (reg == kSoftResetReg) {
      if (value == kSoftResetCode) power_on();
      return;
    }
    const SensorRegister* known = nullptr;
    for (const SensorRegister& r : table_) {
      if (r.reg == reg) known = &r;
    }
    const uint8_t writable = known != nullptr ? known->writable : 0xFF;
    regs_[reg] = static_cast<uint8_t>((regs_[reg] & ~writable) | (value & writable));
    if (reg == kRangeReg) refresh();
  }

  std::span<const SensorRegister> table_;
  uint8_t pointer_ = 0;
  bool expect_pointer_ = false;
};

class Bmx055::Gyroscope : public Part {
 public:
  Gyroscope() : Part(kGyroRegisters) {}

 protected:
  void refresh() override {
    static constexpr double kFullScale[8] = {2000, 1000, 500, 250, 125, 2000, 2000, 2000};
    const double full_scale = kFullScale[regs_[kRangeReg] & 0x07];
    for (int axis = 0; axis < kAxes; ++axis) {
      const auto raw = static_cast<uint16_t>(counts(readings_[axis], full_scale, 16));
      put_axis(axis, static_cast<uint8_t>(raw & 0xFF), static_cast<uint8_t>(raw >> 8));
    }
  }
};

class Bmx055::Accelerometer : public Part {
 public:
  Accelerometer() : Part(kAccRegisters) {}

 protected:
  void refresh() override {
    const double full_scale = range_g(regs_[kRangeReg] & 0x0F);
    for (int axis = 0; axis < kAxes; ++axis) {
      const auto raw = static_cast<uint16_t>(counts(readings_[axis], full_scale, 12) * 16);
      put_axis(axis, static_cast<uint8_t>((raw & 0xF0) | (new_data_[axis] ? kNewData : 0)),
               static_cast<uint8_t>(raw >> 8));
    }
  }

  void fresh(bool is_new) override {
    std::fill(std::begin(new_data_), std::end(new_data_), is_new);
  }

  void taken(uint8_t reg) override {
    if (reg < kDataReg || reg >= kDataReg + 2 * kAxes) return;
    const int axis = (reg - kDataReg) / 2;
    new_data_[axis] = false;
    regs_[kDataReg + 2 * axis] &= static_cast<uint8_t>(~kNewData);
  }

 private:
  static constexpr uint8_t kNewData = 0x01;
  static double range_g(unsigned code) {
    switch (code) {
      case 0x05:
        return 4;
      case 0x08:
        return 8;
      case 0x0C:
        return 16;
      default:
        return 2;
    }
  }
  bool new_data_[kAxes] = {};
};

Bmx055::Bmx055(Chip& chip, int bus, int scl_pin)
    : bus_(chip.i2c(bus)),
      acc_(std::make_unique<Accelerometer>()),
      gyro_(std::make_unique<Gyroscope>()) {
  bus_.attach(kImuAccAddress, scl_pin, *acc_);
  bus_.attach(kImuGyroAddress, scl_pin, *gyro_);
  power_on();
}

Bmx055::~Bmx055() {
  bus_.detach(kImuAccAddress);
  bus_.detach(kImuGyroAddress);
}

void Bmx055::power_on() {
  for (Part* p : {static_cast<Part*>(acc_.get()), static_cast<Part*>(gyro_.get())}) {
    p->clear();
    p->power_on();
  }
}

void Bmx055::set_readings(const float gyro_dps[3], const float acc_g[3]) {
  gyro_->set_readings(gyro_dps);
  acc_->set_readings(acc_g);
}

Bmx055::Part& Bmx055::part(uint8_t address7, const char* what) {
  if (address7 == kImuAccAddress) return *acc_;
  if (address7 == kImuGyroAddress) return *gyro_;
  throw Error(std::string(what) + ": no part of the sensor at that address");
}

Bmx055::Faults& Bmx055::faults(uint8_t address7, const char* what) {
  return part(address7, what).faults;
}

uint8_t Bmx055::register_value(uint8_t address7, uint8_t reg, const char* what) {
  return part(address7, what).load(reg);
}

void Bmx055::poke_register(uint8_t address7, uint8_t reg, uint8_t value, const char* what) {
  part(address7, what).poke(reg, value);
}

void Bmx055::power_cycle() {
  acc_->power_on();
  gyro_->power_on();
}

}  // namespace sim
