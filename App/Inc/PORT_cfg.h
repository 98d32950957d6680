// Pin assignments of the car: which module and which pins each device of the board uses.
#pragma once

#include "KEA_gpio_cfg.h"
#include "KEA_i2c.h"
#include "common.h"

// ---- Inertial sensor (Bosch BMX055) ---------------------------------------------------------
// I2C0 on its alternative pins: PTA2 / PTA3, its default pair, carry UART0.
constexpr I2Cn_e IMU_I2C = I2C_0;
constexpr PTXn_e IMU_SCL = PTB7;
constexpr PTXn_e IMU_SDA = PTB6;
constexpr uint32 IMU_I2C_MAX_HZ = 400000;  // the sensor's fast mode
// 7-bit addresses with SDO1 and SDO2 tied low. The magnetometer is not used.
constexpr uint8 IMU_ACC_ADDR = 0x18;
constexpr uint8 IMU_GYRO_ADDR = 0x68;
