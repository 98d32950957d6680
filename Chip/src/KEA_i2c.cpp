// I2C master, polled. The register sequence is the Kinetis I2C family's: MST 0 -> 1 sends START,
// RSTA a repeated START, a write of D transmits a byte, and in receive mode (TX clear) a read of
// D starts the reception of the next byte; TXAK set before the last byte is started makes the
// module answer it with NACK, and clearing MST before the last byte is read sends STOP instead of
// starting another. IICIF marks the end of every byte (acknowledge bit included) and of a lost
// arbitration; it and ARBL are cleared by writing 1. RXAK = 1 is a NACK from the device. The
// KEA128's own documents leave the SCL divider table and these flag-clear rules unconfirmed: the
// driver and the chip model (Sim/chip/i2c_model.cpp) both follow the family's documented
// behaviour.
#include "KEA_i2c.h"

#include "KEA_port.h"
#include "startup.h"

namespace {

// SCL divider by the ICR field of F (Kinetis I2C family table, unconfirmed for the KEA128).
constexpr uint16 kSclDivider[64] = {
    20,  22,  24,  26,   28,   30,   34,   40,   28,   32,   36,   40,   44,   48,   56,   68,
    48,  56,  64,  72,   80,   88,   104,  128,  80,   96,   112,  128,  144,  160,  192,  240,
    160, 192, 224, 256,  288,  320,  384,  480,  320,  384,  448,  512,  576,  640,  768,  960,
    640, 768, 896, 1024, 1152, 1280, 1536, 1920, 1280, 1536, 1792, 2048, 2304, 2560, 3072, 3840,
};
constexpr uint8 kIcrMask = 0x3F;
constexpr unsigned kMultShift = 6;
constexpr uint8 kMultCodes = 3;  // x1, x2, x4; code 3 is reserved
constexpr uint8 kSlowestCode = static_cast<uint8>((2u << kMultShift) | 0x3F);  // x4, 3840
static_assert(kSclDivider[0x16] == 104 && kSclDivider[0x3F] == 3840);

// SCL periods of one byte on the wire: eight data bits and the acknowledge bit.
constexpr uint32 kSclPerByte = 9;
// A wait gives up after this many polls per bus cycle of a byte. A poll takes at least one bus
// cycle, so no wait gives up before two byte times have passed; as a read through the peripheral
// bridge takes a few bus cycles, a wait that fails lasts a handful of byte times.
constexpr uint32 kPollsPerByteCycle = 2;

// Where a module's pins can go: pair [0] with the routing bit clear, [1] with it set.
struct I2cRoute {
  PTXn_e scl;
  PTXn_e sda;
};

// The facts of each module.
struct I2cInstance {
  uint32 base;
  uint32 clock_gate;              // SIM_SCGC bit
  Reg<uint32> SIM_Type::*pinsel;  // the SIM register with its routing bit
  uint32 pinsel_bit;
  I2cRoute routes[2];
};

constexpr I2cInstance kInstances[I2Cn_MAX] = {
    {I2C0_BASE,
     SIM_SCGC_I2C0,
     &SIM_Type::PINSEL0,
     SIM_PINSEL0_I2C0PS,
     {{PTA3, PTA2}, {PTB7, PTB6}}},
    {I2C1_BASE,
     SIM_SCGC_I2C1,
     &SIM_Type::PINSEL1,
     SIM_PINSEL1_I2C1PS,
     {{PTE1, PTE0}, {PTH4, PTH3}}},
};

uint32 bus_hz() { return static_cast<uint32>(bus_clk_khz) * 1000u; }

uint32 divider_of(uint8 f_code) {
  const uint32 mult = 1u << (f_code >> kMultShift);
  return mult * kSclDivider[f_code & kIcrMask];
}

// A module's registers and the polls a wait may take at its current rate.
struct Bus {
  I2C_Type& regs;
  uint32 wait_polls;
};

// The budget comes from the divider the module runs at, read back from F: no copy of it to
// keep in step with the registers.
Bus bus_of(I2Cn_e i2cn) {
  ASSERT(i2cn < I2Cn_MAX);
  I2C_Type& regs = *reg_block<I2C_Type>(kInstances[i2cn].base);
  return {regs, kPollsPerByteCycle * kSclPerByte * divider_of(regs.F.read())};
}

// The route whose pins are scl and sda, or -1.
int route_of(const I2cInstance& instance, PTXn_e scl, PTXn_e sda) {
  for (int r = 0; r < 2; ++r) {
    if (instance.routes[r].scl == scl && instance.routes[r].sda == sda) return r;
  }
  return -1;
}

// Waits until no START without its STOP is on the bus.
bool wait_bus_free(const Bus& bus) {
  for (uint32 left = bus.wait_polls; left != 0; --left) {
    if ((bus.regs.S.poll_read(left) & I2C_S_BUSY) == 0) return true;
  }
  return false;
}

// Waits for the end of the byte on the wire and clears its flags; status is S as it was then.
I2cResult wait_byte(const Bus& bus, uint8& status) {
  for (uint32 left = bus.wait_polls; left != 0; --left) {
    status = bus.regs.S.poll_read(left);
    if ((status & I2C_S_IICIF) == 0) continue;
    bus.regs.S.write(status & (I2C_S_IICIF | I2C_S_ARBL));
    return (status & I2C_S_ARBL) != 0 ? I2cResult::arbitration_lost : I2cResult::ok;
  }
  return I2cResult::timeout;
}

I2cResult wait_byte(const Bus& bus) {
  uint8 status;
  return wait_byte(bus, status);
}

// Transmits one byte; refused is the result when the device answers it with NACK.
I2cResult send(const Bus& bus, uint8 byte, I2cResult refused) {
  bus.regs.D.write(byte);
  uint8 status;
  const I2cResult result = wait_byte(bus, status);
  if (result != I2cResult::ok) return result;
  return (status & I2C_S_RXAK) != 0 ? refused : I2cResult::ok;
}

// START (once the bus is free) and the address byte.
I2cResult start(const Bus& bus, uint8 address_byte) {
  if (!wait_bus_free(bus)) return I2cResult::bus_busy;
  bus.regs.C1.set_bits(I2C_C1_MST | I2C_C1_TX);
  return send(bus, address_byte, I2cResult::no_ack_address);
}

// Ends every transfer: no longer master (STOP, if the module still was), transmit mode and
// acknowledge back to their idle state, and after a failure the flags it left cleared.
I2cResult finish(const Bus& bus, I2cResult result) {
  bus.regs.C1.clear_bits(I2C_C1_MST | I2C_C1_TX | I2C_C1_TXAK);
  if (result != I2cResult::ok) bus.regs.S.write(I2C_S_IICIF | I2C_S_ARBL);
  return result;
}

uint8 address_byte(uint8 address7, bool read) {
  return static_cast<uint8>((address7 << 1) | (read ? 1u : 0u));
}

I2cResult write_sequence(const Bus& bus, uint8 address7, uint8 reg, uint8 value) {
  I2cResult result = start(bus, address_byte(address7, false));
  if (result == I2cResult::ok) result = send(bus, reg, I2cResult::no_ack_data);
  if (result == I2cResult::ok) result = send(bus, value, I2cResult::no_ack_data);
  return result;
}

// Receives count bytes after the read address was acknowledged. Each read of D starts the next
// byte, so the last one is answered with NACK (TXAK set before the read that starts it) and STOP
// is sent before it is read.
I2cResult receive(const Bus& bus, uint8* data, uint8 count) {
  bus.regs.C1.modify(I2C_C1_TX | I2C_C1_TXAK, count == 1 ? I2C_C1_TXAK : 0);
  (void)bus.regs.D.read();  // starts the first byte
  for (uint8 i = 0; i < count; ++i) {
    const I2cResult result = wait_byte(bus);
    if (result != I2cResult::ok) return result;
    if (i + 1 == count) {
      bus.regs.C1.clear_bits(I2C_C1_MST);
    } else if (i + 2 == count) {
      bus.regs.C1.set_bits(I2C_C1_TXAK);
    }
    data[i] = bus.regs.D.read();
  }
  return I2cResult::ok;
}

I2cResult read_sequence(const Bus& bus, uint8 address7, uint8 first_reg, uint8* data, uint8 count) {
  I2cResult result = start(bus, address_byte(address7, false));
  if (result == I2cResult::ok) result = send(bus, first_reg, I2cResult::no_ack_data);
  if (result != I2cResult::ok) return result;
  bus.regs.C1.set_bits(I2C_C1_RSTA);
  result = send(bus, address_byte(address7, true), I2cResult::no_ack_address);
  if (result != I2cResult::ok) return result;
  return receive(bus, data, count);
}

}  // namespace

uint8 i2c_divider_code(uint32 max_rate_hz) {
  if (max_rate_hz == 0) return kSlowestCode;
  const uint32 hz = bus_hz();
  const uint32 least_divider = hz / max_rate_hz + (hz % max_rate_hz != 0 ? 1u : 0u);
  // MULT x1 whenever it reaches the rate: some Kinetis parts cannot send a repeated START with
  // MULT above x1 (a family erratum, unconfirmed for the KEA128), and the burst reads need one.
  for (uint8 mult = 0; mult < kMultCodes; ++mult) {
    uint8 best = 0;
    uint32 best_divider = 0;
    for (uint8 icr = 0; icr <= kIcrMask; ++icr) {
      const uint32 divider = (1u << mult) * kSclDivider[icr];
      if (divider >= least_divider && (best_divider == 0 || divider < best_divider)) {
        best = icr;
        best_divider = divider;
      }
    }
    if (best_divider != 0) return static_cast<uint8>((mult << kMultShift) | best);
  }
  return kSlowestCode;
}

uint32 i2c_rate_hz(uint8 f_code) {
  if ((f_code >> kMultShift) >= kMultCodes) return 0;  // reserved multiplier: no defined rate
  return bus_hz() / divider_of(f_code);
}

uint32 i2c_init(I2Cn_e i2cn, PTXn_e scl, PTXn_e sda, uint32 max_rate_hz) {
  ASSERT(i2cn < I2Cn_MAX);
  const I2cInstance& instance = kInstances[i2cn];
  const int route = route_of(instance, scl, sda);
  ASSERT(route >= 0);
  SIM->SCGC.set_bits(instance.clock_gate);
  Reg<uint32>& pinsel = SIM->*instance.pinsel;
  if (route == 1) {
    pinsel.set_bits(instance.pinsel_bit);
  } else {
    pinsel.clear_bits(instance.pinsel_bit);
  }
  // The board's pull-ups hold the lines; the internal ones keep them high should they be
  // missing (too weak for 400 kHz on their own).
  port_pull(scl, PULLUP_ENBLE);
  port_pull(sda, PULLUP_ENBLE);
  I2C_Type& regs = *reg_block<I2C_Type>(instance.base);
  regs.C1.write(0);  // off while the divider changes; drops whatever was left in progress
  const uint8 f_code = i2c_divider_code(max_rate_hz);
  regs.F.write(f_code);
  regs.C1.write(I2C_C1_IICEN);
  return i2c_rate_hz(f_code);
}

I2cResult i2c_write_reg(I2Cn_e i2cn, uint8 address7, uint8 reg, uint8 value) {
  const Bus bus = bus_of(i2cn);
  return finish(bus, write_sequence(bus, address7, reg, value));
}

I2cResult i2c_read_regs(I2Cn_e i2cn, uint8 address7, uint8 first_reg, uint8* data, uint8 count) {
  const Bus bus = bus_of(i2cn);
  if (count == 0) return I2cResult::ok;
  return finish(bus, read_sequence(bus, address7, first_reg, data, count));
}
