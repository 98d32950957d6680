// Board model of the Nordic nRF24L01 radio on an SPI bus and three pins (CSN, CE, IRQ).
//
// SPI: a command is everything between a fall and the next rise of CSN, clocked in mode 0, most
// significant bit first. While the command byte shifts in, STATUS shifts out. Commands:
// R_REGISTER 000A_AAAA (the register's bytes follow, low byte first), W_REGISTER 001A_AAAA (the
// bytes written follow), R_RX_PAYLOAD 0x61 (the oldest received packet follows; it leaves the RX
// FIFO when CSN rises), W_TX_PAYLOAD 0xA0 (up to 32 bytes follow; the packet enters the TX FIFO
// when CSN rises, unless the FIFO is full), R_RX_PL_WID 0x60, FLUSH_TX 0xE1, FLUSH_RX 0xE2, NOP
// 0xFF. Other command bytes (REUSE_TX_PL, ACTIVATE, the ACK and NOACK payloads, unknown codes)
// do nothing and are listed as unmodelled; so are writes to the registers marked below. Bytes
// clocked in another SPI mode are ignored and counted. A data byte beyond a register's width
// reads 0 (assumption), as does a payload byte read from an empty RX FIFO.
//
// Modes follow CONFIG.PWR_UP, CONFIG.PRIM_RX and CE: power down, standby, transmit (PRIM_RX 0,
// CE high, a packet in the TX FIFO), receive (PRIM_RX 1, CE high). Powering up takes no time
// (the part needs 1.5 ms; the driver waits for it).
//
// The air, in the chip's virtual time: a packet takes 32 x 8 bits at the RF_SETUP.RF_DR rate
// (2 or 1 Mbit/s). A transmission takes 130 us of settling and the packet; with auto-acknowledge
// on pipe 0 (EN_AA bit 0) and the peer not hearing it, it is retried SETUP_RETR.ARC times,
// ARD (250 us x (code + 1)) and the packet each, and then MAX_RT rises, the packet stays at the
// head of the TX FIFO and nothing more is sent until MAX_RT is cleared. Otherwise the packet
// leaves the FIFO, reaches the peer (when the peer listens) and TX_DS rises. A packet in the TX
// FIFO is sent while CE stays high; one on the air when CE falls is finished, one on the air when
// PWR_UP falls or PRIM_RX rises is cut off and stays in the FIFO.
// In receive mode with pipe 0 enabled (EN_RXADDR bit 0) at a width of 32 (RX_PW_P0), the peer's
// packets enter the RX FIFO one air time apart while it has room, and RX_DR rises with each.
// Only pipe 0 receives; the peer follows the radio's channel, address width and address.
//
// STATUS: RX_DR 6, TX_DS 5, MAX_RT 4 (write 1 to clear), RX_P_NO 3:1 (0 with a packet in the RX
// FIFO, 7 when empty), TX_FULL 0. IRQ is driven low while a flag is set whose CONFIG mask bit
// (MASK_RX_DR 6, MASK_TX_DS 5, MASK_MAX_RT 4) is clear, high otherwise.
#include "nrf24l01.h"

#include <algorithm>
#include <iterator>

namespace sim {

namespace {

enum : uint8_t {
  kConfig = 0x00,
  kEnAa = 0x01,
  kEnRxAddr = 0x02,
  kSetupRetr = 0x04,
  kRfSetup = 0x06,
  kStatus = 0x07,
  kRxPwP0 = 0x11,
  kFifoStatus = 0x17,
};

constexpr uint8_t kPrimRx = 0x01, kPwrUp = 0x02;
constexpr uint8_t kRxDr = 0x40, kTxDs = 0x20, kMaxRt = 0x10, kFlags = 0x70;
constexpr uint8_t kRfDr = 0x08;

struct RadioRegister {
  uint8_t reg;
  const char* name;
  uint8_t width;  // bytes
  uint8_t reset;  // every byte
  uint8_t writable;
  const char* unmodelled = nullptr;
};

constexpr RadioRegister kRegisters[] = {
    // CONFIG's CRC bits (EN_CRC 3, CRCO 2) are kept without effect: the air has no errors.
    {0x00, "CONFIG", 1, 0x08, 0x7F},
    {0x01, "EN_AA", 1, 0x3F, 0x3F},
    {0x02, "EN_RXADDR", 1, 0x03, 0x3F},
    {0x03, "SETUP_AW", 1, 0x03, 0x03, "stored only: the peer follows any address width"},
    {0x04, "SETUP_RETR", 1, 0x03, 0xFF},
    {0x05, "RF_CH", 1, 0x02, 0x7F, "stored only: the peer follows the channel"},
    {0x06, "RF_SETUP", 1, 0x0F, 0x1F, "RF_DR sets the air time; RF_PWR and LNA_HCUR stored only"},
    {0x07, "STATUS", 1, 0x0E, 0x70},
    {0x08, "OBSERVE_TX", 1, 0x00, 0x00, "PLOS_CNT and ARC_CNT read 0"},
    {0x09, "CD", 1, 0x00, 0x00, "carrier detect reads 0"},
    {0x0A, "RX_ADDR_P0", 5, 0xE7, 0xFF, "stored only: the peer follows the address"},
    {0x0B, "RX_ADDR_P1", 5, 0xC2, 0xFF, "stored only: pipes 1..5 never receive"},
    {0x0C, "RX_ADDR_P2", 1, 0xC3, 0xFF, "stored only: pipes 1..5 never receive"},
    {0x0D, "RX_ADDR_P3", 1, 0xC4, 0xFF, "stored only: pipes 1..5 never receive"},
    {0x0E, "RX_ADDR_P4", 1, 0xC5, 0xFF, "stored only: pipes 1..5 never receive"},
    {0x0F, "RX_ADDR_P5", 1, 0xC6, 0xFF, "stored only: pipes 1..5 never receive"},
    {0x10, "TX_ADDR", 5, 0xE7, 0xFF, "stored only: the peer follows the address"},
    {0x11, "RX_PW_P0", 1, 0x00, 0x3F},
    {0x12, "RX_PW_P1", 1, 0x00, 0x3F, "stored only: pipes 1..5 never receive"},
    {0x13, "RX_PW_P2", 1, 0x00, 0x3F, "stored only: pipes 1..5 never receive"},
    {0x14, "RX_PW_P3", 1, 0x00, 0x3F, "stored only: pipes 1..5 never receive"},
    {0x15, "RX_PW_P4", 1, 0x00, 0x3F, "stored only: pipes 1..5 never receive"},
    {0x16, "RX_PW_P5", 1, 0x00, 0x3F, "stored only: pipes 1..5 never receive"},
    {0x17, "FIFO_STATUS", 1, 0x11, 0x00},
    {0x1C, "DYNPD", 1, 0x00, 0x3F, "stored only: payloads have a static width"},
    {0x1D, "FEATURE", 1, 0x00, 0x07, "stored only: no dynamic or ACK payloads"},
};

const RadioRegister* find_register(uint8_t reg) {
  for (const RadioRegister& r : kRegisters) {
    if (r.reg == reg) return &r;
  }
  return nullptr;  // 0x18..0x1B and above: reserved
}

constexpr double kSettleSeconds = 130e-6;
constexpr double kRetryStepSeconds = 250e-6;

}  // namespace

Nrf24l01::Nrf24l01(Chip& chip, const NrfWiring& wiring)
    : chip_(chip),
      wiring_(wiring),
      observer_(chip.pins().add_observer([this](int pin, int level) { on_pin(pin, level); },
                                         pin_set({wiring.csn, wiring.ce}))) {
  chip_.spi(wiring_.spi).attach(wiring_.sck, *this);
  power_on();
}

Nrf24l01::~Nrf24l01() {
  chip_.spi(wiring_.spi).detach(*this);
  chip_.pins().remove_observer(observer_);
}

void Nrf24l01::power_on() {
  for (const RadioRegister& r : kRegisters) {
    std::fill(std::begin(regs_[r.reg]), std::end(regs_[r.reg]), r.reset);
  }
  tx_fifo_.clear();
  rx_fifo_.clear();
  air_.clear();
  peer_received_.clear();
  peer_ack_ = true;
  peer_misses_ = 0;
  unmodelled_.clear();
  spi_mode_errors_ = 0;
  csn_ = 1;  // undriven lines: deselected, not enabled
  ce_ = 0;
  command_ = Command::none;
  tx_done_at_ = kNoEvent;
  rx_due_at_ = kNoEvent;
  now_ = chip_.cycles();
  drive_irq();
}

uint64_t Nrf24l01::cycles(double seconds) const { return chip_.seconds_to_cycles(seconds); }

uint64_t Nrf24l01::air_cycles() const {
  const double rate = (regs_[kRfSetup][0] & kRfDr) != 0 ? 2e6 : 1e6;
  return cycles(kPayloadBytes * 8 / rate);
}

void Nrf24l01::note(uint8_t command, const char* what) { unmodelled_.push_back({command, what}); }

// ---- Pins and SPI -------------------------------------------------------------------------

void Nrf24l01::on_pin(int pin, int level) {
  if (pin != wiring_.csn && pin != wiring_.ce) return;
  advance_to(chip_.cycles());
  if (pin == wiring_.csn) {
    const int before = csn_;
    csn_ = level;
    if (before == 0 && level != 0) end_command();
    if (before != 0 && level == 0) command_ = Command::none;
  } else {
    ce_ = level;
  }
  update();
  chip_.sync();  // the radio's next event may have moved
}

uint8_t Nrf24l01::exchange(uint8_t mosi, int mode, uint64_t at_cycle) {
  advance_to(at_cycle);
  if (mode != 0) {
    ++spi_mode_errors_;
    return 0xFF;
  }
  uint8_t reply = 0;
  if (command_ == Command::none) {
    reply = status();
    begin_command(mosi);
  } else {
    data_byte(mosi, reply);
  }
  update();
  return reply;
}

void Nrf24l01::begin_command(uint8_t byte) {
  command_byte_ = byte;
  data_index_ = 0;
  if (byte < 0x20) {
    command_ = Command::read_register;
  } else if (byte < 0x40) {
    command_ = Command::write_register;
  } else if (byte == 0x61) {
    command_ = Command::read_payload;
    payload_read_ = false;
  } else if (byte == 0xA0) {
    command_ = Command::write_payload;
    payload_.clear();
  } else if (byte == 0x60) {
    command_ = Command::payload_width;
  } else {
    command_ = Command::other;
    if (byte == 0xE1) {
      tx_fifo_.clear();
      tx_done_at_ = kNoEvent;
    } else if (byte == 0xE2) {
      rx_fifo_.clear();
    } else if (byte != 0xFF) {
      note(byte, byte == 0xE3   ? "REUSE_TX_PL not modelled"
                 : byte == 0x50 ? "ACTIVATE not modelled"
                                : "command not modelled");
    }
  }
}

void Nrf24l01::data_byte(uint8_t mosi, uint8_t& reply) {
  const int index = data_index_++;
  switch (command_) {
    case Command::read_register: {
      const uint8_t reg = command_byte_ & 0x1F;
      const RadioRegister* r = find_register(reg);
      if (r == nullptr || index >= r->width) break;
      reply = reg == kStatus ? status() : reg == kFifoStatus ? fifo_status() : regs_[reg][index];
      break;
    }
    case Command::write_register:
      write_register(command_byte_ & 0x1F, index, mosi);
      break;
    case Command::read_payload:
      if (!rx_fifo_.empty() && index < static_cast<int>(rx_fifo_.front().size())) {
        reply = rx_fifo_.front()[static_cast<size_t>(index)];
        payload_read_ = true;
      }
      break;
    case Command::write_payload:
      if (payload_.size() < kPayloadBytes) payload_.push_back(mosi);
      break;
    case Command::payload_width:
      if (index == 0 && !rx_fifo_.empty()) reply = static_cast<uint8_t>(rx_fifo_.front().size());
      break;
    default:
      break;
  }
}

void Nrf24l01::write_register(uint8_t reg, int index, uint8_t value) {
  const RadioRegister* r = find_register(reg);
  if (r == nullptr || index >= r->width) return;
  if (reg == kStatus) {
    regs_[kStatus][0] = static_cast<uint8_t>(regs_[kStatus][0] & ~(value & kFlags));
    return;
  }
  if (r->writable == 0) return;
  regs_[reg][index] =
      static_cast<uint8_t>((regs_[reg][index] & ~r->writable) | (value & r->writable));
  if (r->unmodelled != nullptr && index == 0) note(static_cast<uint8_t>(0x20 | reg), r->unmodelled);
}

void Nrf24l01::end_command() {
  if (command_ == Command::read_payload && payload_read_ && !rx_fifo_.empty()) {
    rx_fifo_.pop_front();
  } else if (command_ == Command::write_payload && !payload_.empty() &&
             tx_fifo_.size() < kFifoDepth) {
    tx_fifo_.push_back(payload_);
  }
  command_ = Command::none;
}

// ---- State --------------------------------------------------------------------------------

uint8_t Nrf24l01::status() const {
  uint8_t s = regs_[kStatus][0] & kFlags;
  s |= rx_fifo_.empty() ? 0x0E : 0x00;
  if (tx_fifo_.size() >= kFifoDepth) s |= 0x01;
  return s;
}

uint8_t Nrf24l01::fifo_status() const {
  uint8_t s = 0;
  if (tx_fifo_.size() >= kFifoDepth) s |= 0x20;
  if (tx_fifo_.empty()) s |= 0x10;
  if (rx_fifo_.size() >= kFifoDepth) s |= 0x02;
  if (rx_fifo_.empty()) s |= 0x01;
  return s;
}

RadioMode Nrf24l01::mode() const {
  const uint8_t config = regs_[kConfig][0];
  if ((config & kPwrUp) == 0) return RadioMode::power_down;
  if (ce_ != 0 && (config & kPrimRx) != 0) return RadioMode::receive;
  if ((ce_ != 0 && !tx_fifo_.empty() && (regs_[kStatus][0] & kMaxRt) == 0) ||
      tx_done_at_ != kNoEvent) {
    return RadioMode::transmit;
  }
  return RadioMode::standby;
}

void Nrf24l01::update() {
  const uint8_t config = regs_[kConfig][0];
  const bool powered = (config & kPwrUp) != 0;
  const bool prim_rx = (config & kPrimRx) != 0;
  // Transmitter.
  if (tx_done_at_ != kNoEvent && (!powered || prim_rx || tx_fifo_.empty())) {
    tx_done_at_ = kNoEvent;  // cut off
  }
  if (tx_done_at_ == kNoEvent && powered && !prim_rx && ce_ != 0 && !tx_fifo_.empty() &&
      (regs_[kStatus][0] & kMaxRt) == 0) {
    const uint8_t retr = regs_[kSetupRetr][0];
    const bool auto_ack = (regs_[kEnAa][0] & 0x01) != 0;
    tx_missed_ = !peer_ack_ || peer_misses_ > 0;
    tx_fails_ = auto_ack && tx_missed_;
    uint64_t time = cycles(kSettleSeconds) + air_cycles();
    if (tx_fails_) {
      const uint64_t retry = cycles(kRetryStepSeconds * ((retr >> 4) + 1)) + air_cycles();
      time += (retr & 0x0Fu) * retry;
    }
    tx_done_at_ = now_ + time;
  }
  // Receiver.
  const bool listening = powered && prim_rx && ce_ != 0 && (regs_[kEnRxAddr][0] & 0x01) != 0 &&
                         regs_[kRxPwP0][0] == kPayloadBytes;
  if (!listening || air_.empty() || rx_fifo_.size() >= kFifoDepth) {
    rx_due_at_ = kNoEvent;
  } else if (rx_due_at_ == kNoEvent) {
    rx_due_at_ = now_ + air_cycles();
  }
  drive_irq();
}

void Nrf24l01::drive_irq() {
  const uint8_t masked = static_cast<uint8_t>(regs_[kConfig][0] & kFlags);
  const bool active = (regs_[kStatus][0] & kFlags & ~masked) != 0;
  chip_.pins().drive(wiring_.irq, active ? 0 : 1);
}

void Nrf24l01::advance_to(uint64_t cycle) {
  for (;;) {
    const uint64_t next = std::min(tx_done_at_, rx_due_at_);
    if (next == kNoEvent || next > cycle) break;
    now_ = std::max(now_, next);
    if (next == tx_done_at_) {
      tx_done_at_ = kNoEvent;
      if (tx_missed_ && peer_misses_ > 0) --peer_misses_;
      if (tx_fails_) {
        regs_[kStatus][0] |= kMaxRt;
      } else {
        if (!tx_missed_) peer_received_.push_back(tx_fifo_.front());
        tx_fifo_.pop_front();
        regs_[kStatus][0] |= kTxDs;
      }
    } else {
      rx_due_at_ = kNoEvent;
      rx_fifo_.push_back(air_.front());
      air_.pop_front();
      regs_[kStatus][0] |= kRxDr;
    }
    update();
  }
  now_ = std::max(now_, cycle);
}

uint64_t Nrf24l01::next_event() const { return std::min(tx_done_at_, rx_due_at_); }

// ---- The peer -----------------------------------------------------------------------------

void Nrf24l01::peer_send(const std::vector<uint8_t>& packet) {
  advance_to(chip_.cycles());
  air_.push_back(packet);
  update();
}

std::vector<std::vector<uint8_t>> Nrf24l01::peer_take() {
  advance_to(chip_.cycles());
  std::vector<Packet> out;
  out.swap(peer_received_);
  return out;
}

RadioState Nrf24l01::state() const {
  RadioState s{};
  s.mode = mode();
  s.config = regs_[kConfig][0];
  s.status = status();
  s.fifo_status = fifo_status();
  s.tx_fifo = static_cast<int>(tx_fifo_.size());
  s.rx_fifo = static_cast<int>(rx_fifo_.size());
  s.ce = ce_;
  s.csn = csn_;
  s.irq = chip_.pins().external(wiring_.irq);
  s.spi_mode_errors = spi_mode_errors_;
  return s;
}

std::vector<uint8_t> Nrf24l01::register_bytes(uint8_t reg) const {
  const RadioRegister* r = find_register(reg);
  if (r == nullptr) return {};
  if (reg == kStatus) return {status()};
  if (reg == kFifoStatus) return {fifo_status()};
  return std::vector<uint8_t>(regs_[reg], regs_[reg] + r->width);
}

}  // namespace sim
