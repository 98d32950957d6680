// Pin assignments of the car: which module and which pins each device of the board uses.
#pragma once

#include "KEA_adc.h"
#include "KEA_ftm.h"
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

// ---- Buzzer ---------------------------------------------------------------------------------
// An active buzzer behind a transistor: high sounds it. Start-up chirps it twice.
constexpr PTXn_e BEEP_PIN = PTD4;
// Two outputs start-up drives low and the car does not use afterwards.
constexpr PTXn_e SPARE_OUT0 = PTH6;
constexpr PTXn_e SPARE_OUT1 = PTH7;

// ---- Motors (two H-bridges on FlexTimer 2, 2000 Hz) -----------------------------------------
// Each wheel has two PWM inputs: the forward one carries the duty while the other stays at 0,
// and the other way round backwards. The channels are routed to PTF0, PTF1, PTG4 and PTG5.
constexpr FTM_CHn_e MOTOR_RIGHT_FWD = FTM_CH0;  // PTF0
constexpr FTM_CHn_e MOTOR_RIGHT_REV = FTM_CH1;  // PTF1
constexpr FTM_CHn_e MOTOR_LEFT_FWD = FTM_CH2;   // PTG4
constexpr FTM_CHn_e MOTOR_LEFT_REV = FTM_CH3;   // PTG5
constexpr uint32 MOTOR_PWM_HZ = 2000;

// ---- Wheel encoders (quadrature encoders with a pulse and a direction output) ---------------
// The pulse output of each encoder clocks a FlexTimer as its external clock (FTM0 and FTM1 have
// no other job on this car); the direction output reads high while the wheel turns forward.
constexpr uint32 ENCODER_RIGHT_FTM_BASE = FTM0_BASE;
constexpr PTXn_e ENCODER_RIGHT_PULSE = PTE0;  // TCLK1
constexpr PTXn_e ENCODER_RIGHT_DIR = PTH0;
constexpr uint32 ENCODER_LEFT_FTM_BASE = FTM1_BASE;
constexpr PTXn_e ENCODER_LEFT_PULSE = PTE7;  // TCLK2
constexpr PTXn_e ENCODER_LEFT_DIR = PTH1;

// ---- Guide-wire sensors (four pickup coils, each tuned, amplified and rectified) -------------
// Sensor i (0 left outer, 1 left inner, 2 right inner, 3 right outer) is read on ADC0 channel
// WIRE_SENSOR_ADC0 + i: SE12..SE15.
constexpr ADCn_Ch_e WIRE_SENSOR_ADC0 = ADC0_SE12;
