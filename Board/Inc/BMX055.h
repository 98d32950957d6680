// Bosch BMX055 inertial sensor on I2C (pins and addresses in PORT_cfg.h): its gyroscope and its
// accelerometer. The magnetometer is not used.
//
// The readings are raw counts in the sensor's own axes, stored as floats; the caller scales them:
// the gyroscope runs at +-1000 deg/s full scale (32768 counts = 1000 deg/s, 32.8 counts per
// deg/s), the accelerometer at +-4 g (12 bits, 512 counts per g).
#pragma once

#include "KEA_i2c.h"
#include "common.h"

// [0], [1], [2]: gyroscope X, Y, Z; [3], [4], [5]: accelerometer X, Y, Z.
extern float BMX055_data[6];

// Reads both parts and stores their readings into *data. Never hangs: every bus wait is bounded.
//
// flag 0 (start-up phase, the first calls after power-on): the chip ID of each part is checked
// at every call, and a part not yet configured gets its range and bandwidth written and read
// back. A part may still be starting when the first calls come; the calls after it is up
// configure it.
// Any other flag (normal reading): only the data registers are read; a part that lost its
// configuration is configured again first (ID check, write, read-back).
//
// A part whose transfer fails keeps its previous readings. After a failure of either part both
// are configured again once they answer: the failure may come from a reset of the sensor, which
// brings back its power-on ranges. A failure of the bus itself (a line held low, a byte that does
// not end) ends the call at once: the other part sits on the same bus.
void BMX055_DataRead(float (*data)[6], int flag);

// The two parts, as the status reports them.
enum BMX055_Part : uint8 {
  BMX055_GYRO,
  BMX055_ACC,
  BMX055_PARTS,
};

enum class BMX055_Fault : uint8 {
  none,
  bus,              // a transfer failed; last_transfer says how
  wrong_chip,       // the chip ID is not the part's
  config_rejected,  // the range or bandwidth read back is not what was written
};

struct BMX055_PartStatus {
  bool configured;          // ID seen, range and bandwidth written and read back
  BMX055_Fault fault;       // of the last call that reached the part
  I2cResult last_transfer;  // how its last transfer ended
  uint16 failures;          // calls in which the part failed, up to 65535
};

// What the driver knows about a part, for diagnostics.
const BMX055_PartStatus& BMX055_status(BMX055_Part part);

// Forgets the bus set-up, the parts' configuration, the failure counts and the readings (all 0):
// the next call starts as after power-on.
void BMX055_Restart();
