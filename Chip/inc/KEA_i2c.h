// I2C0 / I2C1 as bus master: polled register writes and burst reads of devices with 7-bit
// addresses. No interrupts, slave mode, SMBus or 10-bit addresses.
//
// Every wait is bounded, so that a device that does not answer, or a bus held low, costs a few
// byte times and never hangs the caller. A failed transfer returns why and leaves the bus
// released: the module is no longer master (a STOP was requested if it was), and its flags are
// cleared.
#pragma once

#include "KEA_gpio_cfg.h"
#include "common.h"
#include "kea128_regs.h"

// The two modules.
enum I2Cn_e : uint8 {
  I2C_0,  // I2C0: SCL PTA3 / SDA PTA2, or PTB7 / PTB6
  I2C_1,  // I2C1: SCL PTE1 / SDA PTE0, or PTH4 / PTH3
  I2Cn_MAX,
};

// How a transfer ended.
enum class I2cResult : uint8 {
  ok,
  bus_busy,          // the bus did not become free (a device holds a line low)
  no_ack_address,    // nobody acknowledged the address
  no_ack_data,       // the device refused a register address or data byte
  arbitration_lost,  // a line was low when the module drove it high
  timeout,           // a byte did not complete in time (SCL held low)
};

// Routes the module to the pin pair scl / sda (which must be one of its two), gates its clock
// and enables it as master at the fastest SCL rate not above max_rate_hz that the divider
// reaches from the bus clock. Returns that rate in Hz.
uint32 i2c_init(I2Cn_e i2cn, PTXn_e scl, PTXn_e sda, uint32 max_rate_hz);

// The F register value (MULT and ICR) for the fastest SCL rate not above max_rate_hz at the
// current bus clock; the slowest setting when even that is too fast.
uint8 i2c_divider_code(uint32 max_rate_hz);
// The SCL rate in Hz that an F register value gives at the current bus clock.
uint32 i2c_rate_hz(uint8 f_code);

// START, address + write, reg, value, STOP.
I2cResult i2c_write_reg(I2Cn_e i2cn, uint8 address7, uint8 reg, uint8 value);
// START, address + write, first_reg, repeated START, address + read, count bytes into data (the
// device's register address increments by itself), STOP. A count of 0 reads nothing.
I2cResult i2c_read_regs(I2Cn_e i2cn, uint8 address7, uint8 first_reg, uint8* data, uint8 count);
