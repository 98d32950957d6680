// Pin assignments of the car: which module and which pins each device of the board uses.
#pragma once

#include "KEA_gpio_cfg.h"
#include "KEA_i2c.h"
#include "KEA_spi.h"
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

// ---- Radio (Nordic nRF24L01) ----------------------------------------------------------------
// SPI1 on PTD0 (SCK) / PTD1 (MOSI) / PTD2 (MISO), SIM_PINSEL1.SPI1PS clear. Chip select is a
// GPIO pin (a command lasts from its fall to its rise, over several bytes); CE switches the
// radio between standby and transmitting or listening; IRQ is its active-low flag output.
constexpr SPIn_e NRF_SPI = SPI_1;
constexpr PTXn_e NRF_SCK = PTD0;  // selects the route (spi_init): MOSI and MISO come with it
constexpr PTXn_e NRF_MOSI = PTD1;
constexpr PTXn_e NRF_MISO = PTD2;
constexpr PTXn_e NRF_CSN = PTD3;
constexpr PTXn_e NRF_CE = PTE6;
constexpr PTXn_e NRF_IRQ = PTE4;
constexpr uint32 NRF_SPI_MAX_HZ = 8000000;  // the radio's SPI limit; 6.67 MHz from a 40 MHz bus
