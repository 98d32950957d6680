// I2C0 and I2C1 as bus master, following the Kinetis I2C family's documented behaviour (the
// KEA128's documents leave the divider table and the flag-clear rules unconfirmed; the driver,
// Chip/src/KEA_i2c.cpp, relies on the same):
// - C1.MST 0 -> 1 sends START; when the bus is busy it loses arbitration instead (ARBL, IICIF,
//   MST back to 0). MST 1 -> 0 sends STOP. C1.RSTA (write-only, reads 0) sends a repeated START;
//   asked for while not master it loses arbitration.
// - In transmit mode (C1.TX) a write of D sends the byte; the first byte after a START or repeated
//   START is the address. In receive mode a read of D returns the last byte received and, while
//   master, starts the next one, answered with ACK or, with C1.TXAK set, NACK.
// - A byte takes 9 SCL periods, SCL = bus clock / (MULT x divider(ICR)). At its end TCF and
//   IICIF rise and RXAK holds the acknowledge bit (1 = NACK). TCF falls when the next byte
//   starts; IICIF and ARBL are cleared by writing 1 to them. IICIF with C1.IICIE raises the
//   module's interrupt request.
// - S.BUSY: a START on the wire without its STOP yet, whoever made it.
// The conditions themselves (START, repeated START, STOP) take no time.
//
// Lines held low by the board (a device stuck in the middle of a byte, or stretching the clock):
// - SDA low while the bus is idle is a START on the wire: BUSY rises. A master transmitting a
//   byte loses arbitration at its first 1 bit, one receiving reads 0x00 and loses arbitration at
//   its NACK bit; the devices do not see these bytes.
// - SCL low freezes the byte on the wire, so it never ends.
// - A STOP asked for while a line is held goes onto the wire once both are let go; letting SDA go
//   while no master holds the bus is a STOP on the wire as well.
//
// Trace of the wire: "S" START, "Sr" repeated START, "P" STOP on the wire, "P held" STOP asked
// for while a line is held, "W 30 A" byte 0x30 written and acknowledged ("N": not), "R 12 A"
// byte 0x12 read and acknowledged by the master ("N": NACK), "ARBL" in place of the acknowledge
// (or after "S" / "Sr") for lost arbitration, "SDA low", "SDA released", "SCL low",
// "SCL released".
#include <algorithm>
#include <cstdio>

#include "models.h"

namespace sim {

namespace {

enum I2cReg { A1, F, C1, S, D, C2, FLT, RA, SMB, A2, SLTH, SLTL };

constexpr uint32_t kIicen = 0x80, kIicie = 0x40, kMst = 0x20, kTx = 0x10, kTxak = 0x08;
constexpr uint32_t kRsta = 0x04;
constexpr uint8_t kTcf = 0x80, kBusy = 0x20, kArbl = 0x10, kIicif = 0x02, kRxak = 0x01;
constexpr uint64_t kSclPerByte = 9;

constexpr RegisterDef kI2cRegs[] = {
    {"A1", 0x0, 1, 0x00, 0xFE, "slave mode not modelled: the own address is stored only"},
    {"F", 0x1, 1, 0x00, 0xFF,
     "divider table of the Kinetis family (unconfirmed); MULT 11 (reserved) taken as x1; SDA "
     "and START/STOP hold times not modelled"},
    {"C1", 0x2, 1, 0x00, 0xFE, "RSTA reads 0; WUEN stored only"},
    {"S", 0x3, 1, 0x80, 0x00,
     "IICIF and ARBL write-1-to-clear (family rule, unconfirmed); slave flags IAAS, SRW and RAM "
     "never set"},
    {"D", 0x4, 1, 0x00, 0x00,
     "a write while a byte is on the wire is lost; writes while not master (slave transmit) are "
     "stored only"},
    {"C2", 0x5, 1, 0x00, 0xDF,
     "stored only: general call, 10-bit addresses, range address match, slave baud control"},
    {"FLT", 0x6, 1, 0x00, 0xAF,
     "stored only: input glitch filter, bus-stop hold, START/STOP detection flags never set"},
    {"RA", 0x7, 1, 0x00, 0xFE, "stored only"},
    {"SMB", 0x8, 1, 0x00, 0xF1,
     "stored only: SMBus fast ACK (FACK), alerts and SCL/SDA timeouts not modelled, their flags "
     "never set"},
    {"A2", 0x9, 1, 0xC2, 0xFE, "stored only"},
    {"SLTH", 0xA, 1, 0x00, 0xFF, "stored only"},
    {"SLTL", 0xB, 1, 0x00, 0xFF, "stored only"},
};

// SCL divider by F.ICR (Kinetis I2C family table; unconfirmed for the KEA128).
constexpr uint16_t kSclDivider[64] = {
    20,  22,  24,  26,   28,   30,   34,   40,   28,   32,   36,   40,   44,   48,   56,   68,
    48,  56,  64,  72,   80,   88,   104,  128,  80,   96,   112,  128,  144,  160,  192,  240,
    160, 192, 224, 256,  288,  320,  384,  480,  320,  384,  448,  512,  576,  640,  768,  960,
    640, 768, 896, 1024, 1152, 1280, 1536, 1920, 1280, 1536, 1792, 2048, 2304, 2560, 3072, 3840,
};

std::string byte_text(char kind, uint8_t byte, const char* end) {
  char text[16];
  std::snprintf(text, sizeof text, "%c %02X %s", kind, byte, end);
  return text;
}

}  // namespace

I2cModel::I2cModel(Chip& chip, int index)
    : Peripheral(kI2cFacts[index].module, 0x0C, kI2cRegs), chip_(chip), facts_(kI2cFacts[index]) {}

void I2cModel::on_reset() {
  wire_busy_ = false;
  sda_held_ = false;
  sda_hold_after_ = 0;
  scl_held_ = false;
  stop_pending_ = false;
  address_next_ = false;
  target_ = nullptr;
  target_reads_ = false;
  shift_ = Shift::none;
  shift_left_ = 0;
  shift_loses_ = false;
  tcf_ = true;
  iicif_ = arbl_ = rxak_ = false;
  data_ = 0;
  tracing_ = false;
  trace_.clear();
}

uint64_t I2cModel::scl_cycles() const {
  const uint32_t f = value(F);
  const uint32_t mult_code = f >> 6;
  const uint64_t mult = mult_code == 3 ? 1 : 1u << mult_code;
  return mult * kSclDivider[f & 0x3Fu];
}

bool I2cModel::enabled() const { return (value(C1) & kIicen) != 0; }
bool I2cModel::master() const { return enabled() && (value(C1) & kMst) != 0; }

uint8_t I2cModel::status() const {
  uint8_t s = 0;
  if (tcf_) s |= kTcf;
  if (wire_busy_) s |= kBusy;
  if (arbl_) s |= kArbl;
  if (iicif_) s |= kIicif;
  if (rxak_) s |= kRxak;
  return s;
}

void I2cModel::update_line() {
  chip_.interrupts().set_line(facts_.module.irq, iicif_ && (value(C1) & kIicie) != 0);
}

void I2cModel::note(const std::string& what) {
  if (tracing_) trace_.push_back(what);
}

// Only devices wired to the pin pair the module is routed to hear it.
I2cDevice* I2cModel::device_at(uint8_t address7) const {
  const int scl = chip_.sim().routed_pin(facts_.scl);
  for (const Attached& a : devices_) {
    if (a.address == address7 && a.scl_pin == scl) return a.device;
  }
  return nullptr;
}

// ---- Bus side -----------------------------------------------------------------------------

uint32_t I2cModel::on_read(int reg) {
  if (reg == S) return status();
  if (reg != D) return value(reg);
  const uint8_t byte = data_;
  if ((value(C1) & kTx) == 0) {
    tcf_ = false;
    if (master() && shift_ == Shift::none) begin(Shift::receive, 0);
  }
  return byte;
}

void I2cModel::on_write(int reg, uint32_t v) {
  switch (reg) {
    case C1:
      write_c1(v);
      break;
    case S:
      if (v & kIicif) iicif_ = false;
      if (v & kArbl) arbl_ = false;
      break;
    case D:
      data_ = static_cast<uint8_t>(v);
      if (master() && (value(C1) & kTx) && shift_ == Shift::none) {
        begin(Shift::transmit, data_);
      }
      break;
    default:
      store(reg, v);
  }
  update_line();
}

void I2cModel::write_c1(uint32_t v) {
  const bool was_enabled = enabled();
  const bool was_master = master();
  store(C1, v & ~kRsta);
  if (was_enabled && !enabled()) {
    // Off: the module lets go of both lines (assumption: a master's transfer simply ends, which
    // the devices see as a STOP).
    shift_ = Shift::none;
    if (was_master) stop_request();
    return;
  }
  if (!was_master && master()) {
    start();
  } else if (was_master && !master()) {
    stop_request();
  }
  if ((v & kRsta) && enabled()) repeated_start();
}

void I2cModel::start() {
  if (wire_busy_) {
    lose_arbitration("S ARBL");
    return;
  }
  wire_busy_ = true;
  address_next_ = true;
  target_ = nullptr;
  note("S");
}

void I2cModel::repeated_start() {
  if (!master()) {
    lose_arbitration("Sr ARBL");
    return;
  }
  shift_ = Shift::none;  // a byte on the wire is cut short (not modelled further)
  address_next_ = true;
  target_ = nullptr;
  note("Sr");
}

void I2cModel::stop_request() {
  shift_ = Shift::none;  // a byte on the wire is cut short (not modelled further)
  address_next_ = false;
  target_ = nullptr;
  if (!wire_busy_) return;
  if (sda_held_ || scl_held_) {
    stop_pending_ = true;
    note("P held");
    return;
  }
  wire_stop();
}

void I2cModel::wire_stop() {
  wire_busy_ = false;
  stop_pending_ = false;
  for (const Attached& a : devices_) a.device->stop();
  note("P");
}

void I2cModel::lose_arbitration(const std::string& what) {
  arbl_ = true;
  iicif_ = true;
  value(C1) &= ~kMst;
  shift_ = Shift::none;
  address_next_ = false;
  target_ = nullptr;
  note(what);
}

void I2cModel::begin(Shift kind, uint8_t byte) {
  shift_ = kind;
  shift_byte_ = byte;
  tcf_ = false;
  shift_loses_ = false;
  uint64_t periods = kSclPerByte;
  if (sda_held_ && kind == Shift::transmit) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (byte & (0x80u >> bit)) {
        shift_loses_ = true;  // the first 1 bit finds SDA low
        periods = bit + 1;
        break;
      }
    }
  } else if (sda_held_ && (value(C1) & kTxak)) {
    shift_loses_ = true;  // the NACK bit finds SDA low
  }
  shift_left_ = periods * scl_cycles();
}

void I2cModel::complete() {
  const Shift kind = shift_;
  shift_ = Shift::none;
  tcf_ = true;
  if (shift_loses_) {
    lose_arbitration(kind == Shift::transmit ? byte_text('W', shift_byte_, "ARBL")
                                             : byte_text('R', 0x00, "ARBL"));
  } else if (kind == Shift::transmit) {
    bool ack = false;
    if (sda_held_) {
      ack = true;  // the held line reads as an acknowledge
    } else if (address_next_) {
      I2cDevice* device = device_at(shift_byte_ >> 1);
      target_reads_ = (shift_byte_ & 1u) != 0;
      ack = device != nullptr && device->address(target_reads_);
      target_ = ack ? device : nullptr;
    } else {
      ack = target_ != nullptr && !target_reads_ && target_->write(shift_byte_);
    }
    address_next_ = false;
    rxak_ = !ack;
    iicif_ = true;
    note(byte_text('W', shift_byte_, ack ? "A" : "N"));
  } else {
    const bool master_ack = (value(C1) & kTxak) == 0;
    uint8_t byte = 0xFF;  // nobody drives SDA: the pull-ups make it 1
    if (sda_held_) {
      byte = 0x00;
    } else if (target_ != nullptr && target_reads_) {
      byte = target_->read(master_ack);
    }
    data_ = byte;
    rxak_ = !master_ack;
    iicif_ = true;
    note(byte_text('R', byte, master_ack ? "A" : "N"));
  }
  if (sda_hold_after_ > 0 && --sda_hold_after_ == 0) sda_goes_low();
  update_line();
}

void I2cModel::advance(uint64_t bus_cycles) {
  if (shift_ == Shift::none || scl_held_) return;
  if (bus_cycles < shift_left_) {
    shift_left_ -= bus_cycles;
    return;
  }
  shift_left_ = 0;
  complete();
}

bool I2cModel::event_may_interrupt(const Interrupts& interrupts) const {
  return interrupts.enabled(facts_.module.irq);
}

uint64_t I2cModel::cycles_to_event() const {
  if (shift_ == Shift::none || scl_held_) return kNoEvent;
  return std::max<uint64_t>(1, shift_left_);
}

// ---- Test and board side ------------------------------------------------------------------

uint32_t I2cModel::on_peek(int reg) {
  if (reg == S) return status();
  if (reg == D) return data_;
  return value(reg);
}

void I2cModel::on_poke(int reg, uint32_t v) {
  if (reg == S) {
    tcf_ = (v & kTcf) != 0;
    arbl_ = (v & kArbl) != 0;
    iicif_ = (v & kIicif) != 0;
    rxak_ = (v & kRxak) != 0;
  } else if (reg == D) {
    data_ = static_cast<uint8_t>(v);
  } else {
    value(reg) = v;
  }
  update_line();
}

void I2cModel::attach(uint8_t address7, int scl_pin, I2cDevice& device) {
  detach(address7);
  devices_.push_back({address7, scl_pin, &device});
}

void I2cModel::detach(uint8_t address7) {
  std::erase_if(devices_, [address7](const Attached& a) { return a.address == address7; });
}

void I2cModel::sda_goes_low() {
  if (sda_held_) return;
  sda_held_ = true;
  note("SDA low");
  // SDA falling while SCL is high is a START to everyone on the bus.
  if (!wire_busy_ && !scl_held_) wire_busy_ = true;
}

void I2cModel::hold_sda(bool low, unsigned after_bytes) {
  sda_hold_after_ = 0;
  if (low && after_bytes > 0) {
    sda_hold_after_ = after_bytes;
  } else if (low) {
    sda_goes_low();
  } else if (sda_held_) {
    sda_held_ = false;
    note("SDA released");
    lines_released();
  }
}

void I2cModel::hold_scl(bool low) {
  if (low == scl_held_) return;
  scl_held_ = low;
  note(low ? "SCL low" : "SCL released");
  if (!low) lines_released();
}

// With both lines free again, SDA rises while SCL is high: a STOP on the wire, unless a master
// still holds the bus between its bytes.
void I2cModel::lines_released() {
  if (sda_held_ || scl_held_) return;
  if (stop_pending_ || (wire_busy_ && !master())) wire_stop();
}

void I2cModel::trace_start() {
  trace_.clear();
  tracing_ = true;
}

std::vector<std::string> I2cModel::trace_take() {
  std::vector<std::string> out;
  out.swap(trace_);
  return out;
}

}  // namespace sim
