// The register-level models of the KEA128's modules. Each declares its register map once (the
// kRegs table in its source) and keeps what the map cannot show as plain state.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "chip.h"
#include "peripheral.h"
#include "sim_probe.h"

namespace sim {

// SIM: clock gates, pin routing, clock dividers. The models that sample pins (FTM) or reach
// devices through them (I2C, SPI) follow the routing; the others do not move with it.
class SimModule : public Peripheral {
 public:
  bool shapes_clocks() const override { return true; }
  explicit SimModule(Chip& chip);
  uint32_t scgc() const;
  uint32_t clkdiv() const;
  // The pin a routing field of PINSEL0/1 selects (kNoPin: a reserved code) ...
  int selected_pin(const PinRoute& route) const;
  // ... and the pin the module reaches through it: kNoPin while a SOPT0 function keeps that pin.
  int routed_pin(const PinRoute& route) const;
  // Whether SOPT0 gives the pin to the function kSopt0Pins names for it (NMI, RESET).
  bool sopt0_holds(int pin) const;

 protected:
  void on_write(int reg, uint32_t v) override;

 private:
  Chip& chip_;
};

// OSC: the crystal oscillator. OSCINIT rises a start-up time after it is enabled with a crystal.
class OscModel : public Peripheral {
 public:
  bool shapes_clocks() const override { return true; }
  explicit OscModel(Chip& chip);
  bool ready() const { return ready_; }
  double frequency() const;  // 0 while not running
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;
  static constexpr double kStartupSeconds = 1e-3;

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override { return on_read(reg); }

 private:
  bool starting() const;
  Chip& chip_;
  bool ready_ = false;
  double startup_left_ = 0;  // seconds
};

// ICS: the FLL and clock source selection.
class IcsModel : public Peripheral {
 public:
  bool shapes_clocks() const override { return true; }
  explicit IcsModel(Chip& chip);
  double output_hz() const;  // ICSOUTCLK
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;
  // The FLL's reference divider for the external clock (RDIV with the oscillator's range).
  static unsigned reference_divider(unsigned rdiv, bool high_range);
  static constexpr double kInternalReferenceHz = 37500.0;
  static constexpr double kFllFactor = 1280.0;
  static constexpr double kLockSeconds = 1e-3;
  // Follows the oscillator: the FLL reference and the clock source switch once it is ready.
  void settle();

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override { return on_read(reg); }

 private:
  Chip& chip_;
  bool external_reference_ = false;  // IREFST = 0
  unsigned clkst_ = 0;
  double lock_left_ = 0;  // seconds until LOCK
};

// PORT: pull-up, filter and high-drive settings. Pull-ups decide what an undriven input reads;
// filters and drive strength are stored only.
class PortModel : public Peripheral {
 public:
  PortModel();
  bool pull_up(int pin) const;
};

// One GPIO block (32 pins; port I fewer).
class GpioModel : public Peripheral {
 public:
  GpioModel(Chip& chip, int block);
  int driven(int bit) const;  // level driven on the pin, -1 when not an output
  uint32_t pdir() const;

 protected:
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override { return on_read(reg); }
  void on_poke(int reg, uint32_t v) override;

 private:
  void changed(uint32_t before_out, uint32_t before_dir);
  Chip& chip_;
  int block_;
};

// The ticks a timer lost since reset: expiries that found the flag of the one before still set
// (its interrupt, or whoever polls it, had not answered it yet). Each timer model counts its own,
// so the count is the same whichever engine runs the firmware.
struct TickLosses {
  uint64_t count = 0;
  uint64_t first_cycle = 0;  // bus cycle of the first lost tick
  uint64_t last_cycle = 0;   // and of the latest
  // `n` ticks lost, the first at bus cycle `first` and the last at `last`.
  void add(uint64_t n, uint64_t first, uint64_t last) {
    if (n == 0) return;
    if (count == 0) first_cycle = first;
    count += n;
    last_cycle = last;
  }
};

// PIT: two 32-bit down-counters of the bus clock.
class PitModel : public Peripheral {
 public:
  explicit PitModel(Chip& chip);
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;
  // Ticks of channel 0 or 1 lost since reset: expiries while its TIF was still set, whether or
  // not its interrupt is enabled.
  uint64_t lost_ticks(int ch) const { return ch_[ch].lost.count; }
  const TickLosses& tick_losses(int ch) const { return ch_[ch].lost; }

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override { return on_read(reg); }
  void on_poke(int reg, uint32_t v) override;

 private:
  struct Channel {
    bool running = false;
    uint32_t cval = 0;
    TickLosses lost;
  };
  bool enabled(int ch) const;
  void update(int ch);  // start or stop after a control change; request line
  Chip& chip_;
  Channel ch_[2];
};

// SysTick: 24-bit down-counter of the core clock.
class SysTickModel : public Peripheral {
 public:
  explicit SysTickModel(Chip& chip);
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;
  // Expiries with TICKINT set that found the exception still pending (its pending bit is the
  // tick's flag).
  const TickLosses& tick_losses() const { return lost_; }

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override;
  void on_poke(int reg, uint32_t v) override;

 private:
  bool counting() const;
  unsigned core_per_bus() const;
  // The counter reached 0 `times` times, the first `first_core` core clocks after `start` (a bus
  // cycle) and the others `period` core clocks apart.
  void reached_zero(uint64_t start, uint64_t first_core, uint64_t times, uint64_t period);
  Chip& chip_;
  uint32_t current_ = 0;
  bool countflag_ = false;
  TickLosses lost_;
};

// NVIC: the interrupt controller. It owns the controller's state, which the SCB model and the
// engines share through Chip::interrupts().
class NvicModel : public Peripheral {
 public:
  NvicModel();
  Interrupts& interrupts() { return interrupts_; }

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override { return on_read(reg); }
  void on_poke(int reg, uint32_t v) override;

 private:
  Interrupts interrupts_;
};

class ScbModel : public Peripheral {
 public:
  explicit ScbModel(Chip& chip);

 protected:
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override { return on_read(reg); }
  void on_poke(int reg, uint32_t v) override;

 private:
  Chip& chip_;
};

// WDOG: running out of reset; reconfigured only inside the window an unlock opens.
class WdogModel : public Peripheral {
 public:
  explicit WdogModel(Chip& chip);
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;
  bool enabled() const;
  uint16_t timeout() const { return toval_; }
  uint32_t counter() const { return count_; }
  static constexpr uint64_t kConfigWindowCycles = 128;  // bus cycles after an unlock
  static constexpr uint64_t kSequenceGapCycles = 16;    // between the two words of a sequence

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override { return on_read(reg); }

 private:
  bool may_configure() const;
  void counter_word(uint16_t bus_value);
  double tick_hz() const;
  Chip& chip_;
  uint8_t cs1_ = 0, cs2_ = 0;
  uint16_t toval_ = 0, win_ = 0;
  uint32_t count_ = 0;
  double tick_phase_ = 0;       // fraction of a counter tick accumulated
  bool update_allowed_ = true;  // a configuration is still allowed (UPDATE, or none done yet)
  bool unlocked_ = false;
  uint64_t unlock_cycle_ = 0;
  int sequence_ = 0;  // 1: first unlock word seen, 2: first refresh word seen
  uint64_t sequence_cycle_ = 0;
};

// UART: transmitter with a data buffer and a shift register, receiver fed from a queue of bytes
// arriving at the programmed bit rate.
class UartModel : public Peripheral {
 public:
  explicit UartModel(Chip& chip, int index);
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;

  std::string take_sent();
  const std::string& sent() const { return sent_; }
  void erase_sent(size_t from) { sent_.erase(from); }
  void give(const std::string& bytes);
  void set_sink(std::function<void(char)> fn) { sink_ = std::move(fn); }
  uint64_t frame_cycles() const;  // bus cycles of one character at the programmed rate

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override;

 private:
  uint8_t status() const;
  void update_line();
  Chip& chip_;
  int irq_;
  // transmitter
  bool tx_buffer_full_ = false;
  uint8_t tx_buffer_ = 0;
  bool shifting_ = false;
  uint8_t shift_ = 0;
  uint64_t shift_left_ = 0;  // bus cycles until the stop bit is out
  std::string sent_;
  std::function<void(char)> sink_;
  // receiver
  std::deque<uint8_t> line_;
  uint64_t rx_left_ = 0;  // bus cycles until the next byte is in
  bool rdrf_ = false;
  bool overrun_ = false;
  uint8_t rx_data_ = 0;
};

// FTM0..FTM2: a 16-bit counter that runs in virtual time from the timer clock or from edges on
// its external clock pin, edge-aligned PWM channels that boards read, and input capture of pin
// edges. FTM0 and FTM1 have two channels and only the registers the chip gives them.
class FtmModel : public Peripheral {
 public:
  FtmModel(Chip& chip, int index);
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;

  int channels() const { return channels_; }
  // CnV of a channel that is an edge-aligned PWM output of a running counter, else 0.
  uint32_t pwm_duty_counts(int ch) const;
  // Counts of one counter period.
  uint32_t period_counts() const;
  // The pin FTMnCLKPS selects as the external clock (TCLK0 PTA5, TCLK1 PTE0, TCLK2 PTE7), whether
  // or not the module reaches it.
  int selected_clock_pin() const;
  // A pin's external level changed (before: its previous level, -1 when undriven).
  void pin_changed(int pin, int before);
  // Overflows with TOIE set that found TOF still set. A counter whose overflow interrupt is off
  // (a free-running pulse counter) loses no ticks: nobody waits for them.
  const TickLosses& tick_losses() const { return lost_; }

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override;
  void on_poke(int reg, uint32_t v) override;

 private:
  struct Range {
    uint32_t start;  // value after an overflow
    uint32_t top;    // last value before it
  };
  Range range() const;
  bool gated() const;
  unsigned clock_source() const;  // SC.CLKS
  bool capturing(int ch) const;
  bool pwm_output(int ch) const;
  int channel_pin(int ch) const;
  int clock_pin() const;
  int input_level(int pin, int external) const;
  uint64_t counts_to_overflow() const;
  // Counter clock edges before the prescaler; at(k): the bus cycle of the k-th edge (1-based).
  void count(uint64_t ticks, const std::function<uint64_t(uint64_t)>& at);
  void step(uint64_t increments, const std::function<uint64_t(uint64_t)>& at);
  uint32_t status() const;
  void update_line();

  Chip& chip_;
  const FtmFacts& facts_;
  int channels_;
  // Register indices in this module's map (-1: the module does not have it).
  int sc_, cnt_, mod_, cntin_, status_, mode_;
  int cnsc_[6], cnv_[6];
  uint32_t count_ = 0;
  uint32_t prescale_ = 0;  // counter clock edges toward the next increment
  double residual_ = 0;    // fraction of a timer clock edge carried between advances
  bool tof_ = false;
  uint32_t chf_ = 0;  // CHF by channel
  // Flags read as set since the last write: only those a following write of 0 clears.
  bool tof_armed_ = false;
  uint32_t chf_armed_ = 0;
  TickLosses lost_;
};

// What drives some of the ADC's inputs and brings them up to date only when one is sampled.
class AnalogSampler {
 public:
  virtual ~AnalogSampler() = default;
  virtual void before_sample(int channel) = 0;
};

// ADC0: a conversion starts with a write of SC1, takes a conversion time of bus cycles and ends
// with COCO; its result comes from the channel's steady input or its queue of results.
class AdcModel : public Peripheral {
 public:
  explicit AdcModel(Chip& chip);
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;
  // A conversion's end raises the ADC's request line only.
  bool event_may_interrupt(const Interrupts& interrupts) const override {
    return interrupts.enabled(kAdcFacts.irq);
  }
  uint64_t conversion_cycles() const;  // at the current SC3 setting

  void set_input(int channel, uint16_t raw12);
  void queue(int channel, const std::vector<uint16_t>& results);
  // Called before each conversion takes its channel's input (nullptr: none). Board wiring: it
  // outlives reset.
  void set_sampler(AnalogSampler* sampler) { sampler_ = sampler; }
  static constexpr int kChannels = 32;

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override;
  void on_poke(int reg, uint32_t v) override;

 private:
  void start();
  void complete();
  uint16_t sample(unsigned channel, unsigned mode);
  void update_line();

  Chip& chip_;
  bool converting_ = false;
  uint64_t left_ = 0;  // bus cycles until COCO
  bool coco_ = false;
  uint16_t result_ = 0;
  uint16_t input_[kChannels] = {};
  std::deque<uint16_t> queue_[kChannels];
  AnalogSampler* sampler_ = nullptr;
};

// Program flash: 128 KB read by the bus. The host keeps the resident service component's entry
// points in it at their fixed addresses. Stores fault: the flash is programmed through its
// controller (FtmreModel), with NOR semantics: programming only clears bits, an erase sets a
// whole sector to 0xFF, and a longword may be programmed once between erases. Contents and the
// programmed state survive reset.
class FlashModel : public Peripheral {
 public:
  FlashModel();
  uint32_t bus_read(uint32_t offset, unsigned width) override;
  void bus_write(uint32_t offset, unsigned width, uint32_t value) override;
  uint32_t peek(uint32_t offset, unsigned width) override;
  void poke(uint32_t offset, unsigned width, uint32_t value) override;
  std::string register_name(uint32_t offset, unsigned width) const override;
  std::vector<uint8_t>& bytes() { return bytes_; }
  static constexpr uint32_t kSize = kFlashBytes;
  static constexpr uint32_t kSectorSize = 512;

  // The controller's side. `bytes` from the start of the sector are erased (a whole sector, or
  // the part a power cut let through); their longwords count as not programmed.
  void erase(uint32_t sector, uint32_t bytes = kSectorSize);
  // Clears the bits that are 0 in `value` in the longword at `address` (a multiple of 4) and
  // marks it programmed.
  void program(uint32_t address, uint32_t value);
  // Raises Error when the longword at address was programmed since its last erase.
  void check_programmable(uint32_t address) const;
  bool programmed(uint32_t address) const { return programmed_[address / 4]; }
  uint32_t longword(uint32_t address) const;
  // While a command runs the array cannot be read.
  void set_busy(bool busy) { busy_ = busy; }
  // Contents kept outside (a file between runs) put back from `offset` on: every longword that
  // is not erased counts as programmed, as the program operation that wrote it left it.
  void restore(uint32_t offset, const std::vector<uint8_t>& contents);

 protected:
  void on_reset() override { busy_ = false; }

 private:
  uint32_t read(uint32_t offset, unsigned width, const char* what) const;
  std::vector<uint8_t> bytes_;
  std::vector<bool> programmed_;  // by longword, since the last erase of its sector
  bool busy_ = false;
};

// FTMRE: the flash controller. Runs sector erase and program commands on the flash array in
// virtual time; a power cut can be placed in any of them (sim::flash_cut_after).
class FtmreModel : public Peripheral {
 public:
  FtmreModel(Chip& chip, FlashModel& flash);
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;

  // Durations in flash clock cycles (1 us at the 1 MHz flash clock). Unconfirmed for the KEA128:
  // values of this controller family, chosen for the model.
  static constexpr uint64_t kEraseSectorClocks = 5000;
  static constexpr uint64_t kProgramOneClocks = 120;
  static constexpr uint64_t kProgramTwoClocks = 200;
  static constexpr double kFlashClockMinHz = 0.8e6;
  static constexpr double kFlashClockMaxHz = 1.05e6;

  bool power_failed() const { return power_failed_; }
  void cut_after(int operations) { cut_countdown_ = operations > 0 ? operations : 0; }
  const std::vector<FlashOperation>& operations() const { return operations_; }
  void mark() { operations_.clear(); }

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override { return on_peek(reg); }
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override;
  void on_poke(int reg, uint32_t v) override;

 private:
  void launch();
  bool accept(uint64_t flash_clocks);  // starts the decoded command; false: ACCERR was set
  void complete();
  void fail_power();  // the cut: half of the operation done, the controller stops for good
  void update_line();

  Chip& chip_;
  FlashModel& flash_;
  uint16_t fccob_[8] = {};
  bool busy_ = false;
  uint64_t left_ = 0;  // bus cycles until the running command ends (or the power fails)
  bool erase_ = false;
  uint32_t address_ = 0;
  unsigned longwords_ = 0;
  uint32_t data_[2] = {};
  bool cut_this_ = false;
  bool power_failed_ = false;
  int cut_countdown_ = 0;
  std::vector<FlashOperation> operations_;
};

// A device on a simulated SPI bus, as the bus sees it byte by byte. Board models implement it.
class SpiDevice {
 public:
  virtual ~SpiDevice() = default;
  // Whether the device's chip select is asserted: only a selected device takes part in a byte.
  virtual bool selected() const = 0;
  // One byte exchanged: the master shifted out mosi while the device shifted out the byte it
  // returns. mode is the clock mode, CPOL x 2 + CPHA; bits are in the order the device takes
  // them (most significant first). at_cycle is the bus cycle at which the byte ended.
  virtual uint8_t exchange(uint8_t mosi, int mode, uint64_t at_cycle) = 0;
  // The device's own time: it catches up to bus cycle `cycle`, and tells the absolute bus cycle
  // of its next change by itself (kNoEvent: none). The bus model it is attached to plans it.
  virtual void advance_to(uint64_t cycle) { (void)cycle; }
  virtual uint64_t next_event() const { return kNoEvent; }
};

// SPI0, SPI1 as bus master: bytes of 8 bit periods at the rate BR sets, exchanged with the
// selected device attached to the route the module is on; the flag, match and interrupt rules of
// spi_model.cpp. Slave mode, the SS output and single-wire mode are not modelled.
class SpiModel : public Peripheral {
 public:
  SpiModel(Chip& chip, int index);
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;
  uint64_t bit_cycles() const;  // bus cycles of one bit at the BR setting

  // A device on the route whose SCK pin is `sck_pin` (see kSpiFacts). Attachments are board
  // wiring: they outlive reset.
  void attach(int sck_pin, SpiDevice& device);
  void detach(SpiDevice& device);

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override;
  void on_poke(int reg, uint32_t v) override;

 private:
  struct Attached {
    int sck_pin;
    SpiDevice* device;
  };
  bool running() const;  // enabled as master
  uint8_t status() const;
  void begin();
  void complete(uint64_t at_cycle);
  void stop();
  void update_line();

  Chip& chip_;
  const SpiFacts& facts_;
  std::vector<Attached> devices_;
  bool buffer_full_ = false;  // a written byte waits for the shifter
  uint8_t buffer_ = 0;
  bool shifting_ = false;
  uint8_t shift_out_ = 0;
  uint64_t shift_left_ = 0;  // bus cycles until the byte ends
  uint8_t received_ = 0;
  bool sprf_ = false, spmf_ = false;
  bool sptef_seen_ = false, sprf_seen_ = false, spmf_seen_ = false;  // S read with the flag set
};

// A device on a simulated I2C bus, as the bus sees it byte by byte. Board models implement it.
class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  // The device's address after a START or repeated START; read is the R/W bit. Returns whether
  // the device acknowledges.
  virtual bool address(bool read) = 0;
  // A byte the master writes after the address; returns whether the device acknowledges it.
  virtual bool write(uint8_t byte) = 0;
  // The byte the device sends next; master_ack: the master acknowledges it, asking for another.
  virtual uint8_t read(bool master_ack) = 0;
  // A STOP on the wire.
  virtual void stop() = 0;
};

// I2C0, I2C1 as bus master: START, repeated START and STOP, bytes of 9 SCL periods at the rate F
// sets, acknowledges from the devices attached at 7-bit addresses, and lines held low by the
// board. Slave mode, SMBus, 10-bit addresses and the input filter are not modelled.
class I2cModel : public Peripheral {
 public:
  I2cModel(Chip& chip, int index);
  void advance(uint64_t bus_cycles) override;
  uint64_t cycles_to_event() const override;
  // A byte's end raises the module's request line only.
  bool event_may_interrupt(const Interrupts& interrupts) const override;
  uint64_t scl_cycles() const;  // bus cycles of one SCL period at the F setting

  // A device on the pin pair whose SCL pin is `scl_pin` (one of the module's two pairs, see
  // kI2cFacts). Attachments are board wiring: they outlive reset.
  void attach(uint8_t address7, int scl_pin, I2cDevice& device);
  void detach(uint8_t address7);
  // The board holds SDA low (low = true) from the end of after_bytes more bytes on the wire, or
  // lets it go; the same for SCL, at once. Power-on reset lets both go.
  void hold_sda(bool low, unsigned after_bytes = 0);
  void hold_scl(bool low);
  bool busy() const { return wire_busy_; }
  // What happened on the wire, as text (see i2c_model.cpp), from trace_start on.
  void trace_start();
  std::vector<std::string> trace_take();

 protected:
  void on_reset() override;
  uint32_t on_read(int reg) override;
  void on_write(int reg, uint32_t v) override;
  uint32_t on_peek(int reg) override;
  void on_poke(int reg, uint32_t v) override;

 private:
  enum class Shift { none, transmit, receive };
  struct Attached {
    uint8_t address;
    int scl_pin;
    I2cDevice* device;
  };
  bool enabled() const;
  bool master() const;
  uint8_t status() const;
  I2cDevice* device_at(uint8_t address7) const;
  void write_c1(uint32_t v);
  void start();
  void repeated_start();
  void stop_request();
  void wire_stop();
  void lose_arbitration(const std::string& what);
  void begin(Shift kind, uint8_t byte);
  void complete();
  void sda_goes_low();
  void lines_released();
  void note(const std::string& what);
  void update_line();

  Chip& chip_;
  const I2cFacts& facts_;
  std::vector<Attached> devices_;
  // The wire.
  bool wire_busy_ = false;  // a START without its STOP
  bool sda_held_ = false;
  unsigned sda_hold_after_ = 0;  // bytes until a requested hold of SDA begins; 0: none pending
  bool scl_held_ = false;
  bool stop_pending_ = false;  // asked for while a line is held
  // The master's transfer.
  bool address_next_ = false;  // the next byte transmitted is an address
  I2cDevice* target_ = nullptr;
  bool target_reads_ = false;
  Shift shift_ = Shift::none;
  uint8_t shift_byte_ = 0;
  uint64_t shift_left_ = 0;   // bus cycles until the byte ends
  bool shift_loses_ = false;  // the byte ends in lost arbitration
  // Status and data.
  bool tcf_ = true, iicif_ = false, arbl_ = false, rxak_ = false;
  uint8_t data_ = 0;
  bool tracing_ = false;
  std::vector<std::string> trace_;
};

}  // namespace sim
