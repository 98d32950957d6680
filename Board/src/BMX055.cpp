// BMX055 gyroscope and accelerometer. Register facts from Bosch's public BMX055 data sheet:
// CHIP_ID at 0x00, X, Y, Z data LSB first at 0x02..0x07, range at 0x0F, bandwidth at 0x10, and
// the register address increments by itself in a burst read.
//
// Bandwidths for a 5 ms control cycle (200 Hz sampling, 100 Hz Nyquist limit):
// - gyroscope BW 0x03: 400 Hz data rate, 47 Hz filter. The data rate is above the sampling rate,
//   so every read finds a fresh sample, and the filter keeps motor vibration above 100 Hz from
//   folding into the rate. (Codes as in the BMG160 gyroscope's table, which the BMX055 reuses:
//   an assumption; 0x02, 116 Hz, would let vibration alias.)
// - accelerometer PMU_BW 0x0B: 62.5 Hz filter (125 Hz update). The accelerometer only corrects
//   the slow drift of the tilt integrated from the gyroscope, so it is filtered well below the
//   Nyquist limit.
// Read-back compares only the bits these fields use: the others are reserved and may read as
// anything (the gyroscope's BW register is believed to read bit 7 as 1).
#include "BMX055.h"

#include "PORT_cfg.h"

float BMX055_data[6];

namespace {

constexpr uint8 kRegChipId = 0x00;
constexpr uint8 kRegData = 0x02;  // X LSB, X MSB, Y LSB, Y MSB, Z LSB, Z MSB
constexpr uint8 kRegRange = 0x0F;
constexpr uint8 kRegBandwidth = 0x10;  // right after the range: both are read back in one burst
constexpr uint8 kAxes = 3;
constexpr uint8 kDataBytes = 2 * kAxes;
static_assert(kRegBandwidth == kRegRange + 1);

// Gyroscope: 16-bit two's complement.
int16 decode_gyro(uint8 lsb, uint8 msb) { return static_cast<int16>((msb << 8) | lsb); }

// Accelerometer: 12 bits left-justified in the two bytes; bits 3:0 of the LSB are not data
// (bit 0 is new_data). The arithmetic shift keeps the sign.
int16 decode_acc(uint8 lsb, uint8 msb) {
  return static_cast<int16>(static_cast<int16>((msb << 8) | lsb) >> 4);
}

struct PartFacts {
  uint8 address;
  uint8 chip_id;
  uint8 range_code;
  uint8 range_mask;
  uint8 bandwidth_code;
  uint8 bandwidth_mask;
  uint8 first_entry;  // of its X reading in the data array
  int16 (*decode)(uint8 lsb, uint8 msb);
};

// The gyroscope comes first: after a reset of the sensor it is the slower part to answer again
// (tens of milliseconds against a few for the accelerometer: an assumption from the parts' data
// sheets), so its failure has the accelerometer configured again within the same call.
constexpr PartFacts kParts[BMX055_PARTS] = {
    // gyroscope: RANGE 0x01 = +-1000 deg/s, 32.8 counts per deg/s
    {IMU_GYRO_ADDR, 0x0F, 0x01, 0x07, 0x03, 0x0F, 0, decode_gyro},
    // accelerometer: PMU_RANGE 0x05 = +-4 g, 512 counts per g
    {IMU_ACC_ADDR, 0xFA, 0x05, 0x0F, 0x0B, 0x1F, 3, decode_acc},
};
static_assert(kParts[BMX055_ACC].first_entry == kAxes);

bool bus_ready;  // i2c_init done since start-up or since a failure of the bus
BMX055_PartStatus parts[BMX055_PARTS];

// Records how a transfer of the part ended; true if it went through.
bool went_through(BMX055_PartStatus& status, I2cResult result) {
  status.last_transfer = result;
  return result == I2cResult::ok;
}

BMX055_Fault check_chip(const PartFacts& part, BMX055_PartStatus& status) {
  uint8 id = 0;
  if (!went_through(status, i2c_read_regs(IMU_I2C, part.address, kRegChipId, &id, 1))) {
    return BMX055_Fault::bus;
  }
  return id == part.chip_id ? BMX055_Fault::none : BMX055_Fault::wrong_chip;
}

BMX055_Fault configure(const PartFacts& part, BMX055_PartStatus& status) {
  if (!went_through(status, i2c_write_reg(IMU_I2C, part.address, kRegRange, part.range_code)) ||
      !went_through(status,
                    i2c_write_reg(IMU_I2C, part.address, kRegBandwidth, part.bandwidth_code))) {
    return BMX055_Fault::bus;
  }
  uint8 kept[2] = {};
  if (!went_through(status, i2c_read_regs(IMU_I2C, part.address, kRegRange, kept, 2))) {
    return BMX055_Fault::bus;
  }
  const bool range_kept = (kept[0] & part.range_mask) == part.range_code;
  const bool bandwidth_kept = (kept[1] & part.bandwidth_mask) == part.bandwidth_code;
  return range_kept && bandwidth_kept ? BMX055_Fault::none : BMX055_Fault::config_rejected;
}

// Makes the part ready to be read: its ID checked when asked or when it is not configured, and
// its configuration written when it is not.
BMX055_Fault prepare(const PartFacts& part, BMX055_PartStatus& status, bool check_id) {
  if (check_id || !status.configured) {
    const BMX055_Fault fault = check_chip(part, status);
    if (fault != BMX055_Fault::none) return fault;
  }
  if (!status.configured) {
    const BMX055_Fault fault = configure(part, status);
    if (fault != BMX055_Fault::none) return fault;
    status.configured = true;
  }
  return BMX055_Fault::none;
}

// One burst read of the data registers; the readings change only when all six bytes came.
BMX055_Fault read_part(const PartFacts& part, BMX055_PartStatus& status, float (&data)[6]) {
  uint8 raw[kDataBytes];
  if (!went_through(status, i2c_read_regs(IMU_I2C, part.address, kRegData, raw, kDataBytes))) {
    return BMX055_Fault::bus;
  }
  for (uint8 axis = 0; axis < kAxes; ++axis) {
    const int16 counts = part.decode(raw[2 * axis], raw[2 * axis + 1]);
    data[part.first_entry + axis] = static_cast<float>(counts);
  }
  return BMX055_Fault::none;
}

// A failure of the bus as a whole rather than of one device's answer.
bool bus_failed(I2cResult result) {
  return result == I2cResult::bus_busy || result == I2cResult::arbitration_lost ||
         result == I2cResult::timeout;
}

// Both parts are configured again once they answer: they share one package and one supply, so
// a part that failed may have been reset together with the other, which then answers at its
// power-on ranges.
void note_failure(BMX055_PartStatus& status) {
  if (status.failures != 0xFFFF) ++status.failures;
  for (BMX055_PartStatus& part : parts) part.configured = false;
}

}  // namespace

void BMX055_DataRead(float (*data)[6], int flag) {
  ASSERT(data != nullptr);
  if (!bus_ready) {
    i2c_init(IMU_I2C, IMU_SCL, IMU_SDA, IMU_I2C_MAX_HZ);
    bus_ready = true;
  }
  const bool startup = flag == 0;
  for (uint8 p = 0; p < BMX055_PARTS; ++p) {
    const PartFacts& part = kParts[p];
    BMX055_PartStatus& status = parts[p];
    BMX055_Fault fault = prepare(part, status, startup);
    if (fault == BMX055_Fault::none) fault = read_part(part, status, *data);
    status.fault = fault;
    if (fault == BMX055_Fault::none) continue;
    note_failure(status);
    if (bus_failed(status.last_transfer)) {
      // The other part would wait for the same bus. The module is set up afresh next time,
      // which drops whatever state it was left in.
      bus_ready = false;
      return;
    }
  }
}

const BMX055_PartStatus& BMX055_status(BMX055_Part part) {
  ASSERT(part < BMX055_PARTS);
  return parts[part];
}

void BMX055_Restart() {
  bus_ready = false;
  for (BMX055_PartStatus& status : parts) status = BMX055_PartStatus{};
  for (float& reading : BMX055_data) reading = 0.0f;
}
