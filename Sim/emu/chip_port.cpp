// The emulator's one connection to the simulator's internals: the process-wide chip model of the
// host build (sim::Chip::get()) with the board devices attached to it, and the test surface
// (sim.h) for the board's inputs and the UARTs' output. Nothing else under Sim/emu includes a
// header of Sim/src.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "chip.h"
#include "chip_port.h"
#include "cortex_m0plus.h"
#include "kea128_regs.h"
#include "models.h"
#include "sim.h"
#include "sim_probe.h"

namespace emu {

namespace {

constexpr int kIrq0 = sim::Interrupts::kFirstIrq;

// The timers whose interrupt requests the image runner watches for lost ticks, by the driver
// side's register layout and interrupt numbers.
constexpr TimerLine kTimers[] = {
    {"PIT0", kIrq0 + PIT_CH0_IRQn, PIT_BASE + offsetof(PIT_Type, CHANNEL[0].CVAL), true},
    {"PIT1", kIrq0 + PIT_CH1_IRQn, PIT_BASE + offsetof(PIT_Type, CHANNEL[1].CVAL), true},
    {"FTM0", kIrq0 + FTM0_IRQn, FTM0_BASE + offsetof(FTM_Type, CNT), false},
    {"FTM1", kIrq0 + FTM1_IRQn, FTM1_BASE + offsetof(FTM_Type, CNT), false},
    {"FTM2", kIrq0 + FTM2_IRQn, FTM2_BASE + offsetof(FTM_Type, CNT), false},
    {"SysTick", sim::Interrupts::kSysTick, SysTick_BASE + offsetof(SysTick_Type, CVR), true},
};

class BoardPort final : public ChipPort {
 public:
  // The host build writes its stand-in for the resident service table into flash the first
  // time its CPU stand-in is used; that happens here, before the flash is taken over, so that it
  // cannot overwrite an image loaded later.
  BoardPort() : chip_((static_cast<void>(sim::now_cycles()), sim::Chip::get())) {
    saved_flash_ = chip_.flash().bytes();
  }
  ~BoardPort() override {
    for (auto& uart : sinks_) sim::uart_sink(uart, nullptr);
    erase_flash();
    std::copy(saved_flash_.begin(), saved_flash_.end(), chip_.flash().bytes().begin());
  }

  void reset() override { sim::reset(); }

  uint32_t read(uint32_t address, unsigned width) override { return chip_.read(address, width); }
  void write(uint32_t address, unsigned width, uint32_t value) override {
    chip_.write(address, width, value);
  }
  uint32_t peek(uint32_t address, unsigned width) override { return chip_.peek(address, width); }
  void poke(uint32_t address, unsigned width, uint32_t value) override {
    chip_.poke(address, width, value);
  }
  unsigned access_cost(uint32_t address) const override { return chip_.access_cost(address); }

  void advance(uint64_t bus_cycles) override { chip_.advance(bus_cycles); }
  uint64_t cycles() const override { return chip_.cycles(); }
  uint64_t cycles_to_event() const override { return chip_.cycles_to_event(); }
  void sync() override { chip_.sync(); }
  double seconds() const override { return chip_.seconds(); }
  uint64_t seconds_to_cycles(double s) const override { return chip_.seconds_to_cycles(s); }
  ClockRates clocks() const override { return {chip_.clocks().core, chip_.clocks().bus}; }
  std::string reset_request() const override { return chip_.reset_request(); }

  int next_exception(bool primask, int running_priority) const override {
    return chip_.interrupts().next(primask, running_priority);
  }
  void enter_exception(int exception) override { chip_.interrupts().enter(exception); }
  void leave_exception(int exception) override { chip_.interrupts().leave(exception); }
  int priority(int exception) const override { return chip_.interrupts().priority(exception); }
  uint64_t pending() const override {
    const sim::Interrupts& in = chip_.interrupts();
    return (static_cast<uint64_t>(in.pending_) << kIrq0) |
           (in.systick_pending_ ? uint64_t{1} << sim::Interrupts::kSysTick : 0);
  }
  uint32_t lines() const override { return chip_.interrupts().lines_; }
  uint32_t vtor() const override { return chip_.interrupts().vtor_; }
  std::span<const TimerLine> timers() const override { return kTimers; }

  std::span<uint8_t> flash() override { return chip_.flash().bytes(); }
  void erase_flash() override {
    sim::FlashModel& flash = chip_.flash();
    for (uint32_t sector = 0; sector < sim::FlashModel::kSize / sim::FlashModel::kSectorSize;
         ++sector) {
      flash.erase(sector);
    }
  }

  void imu_set(const float gyro_dps[3], const float acc_g[3]) override {
    sim::imu_set(gyro_dps, acc_g);
  }
  void adc_set(int channel, uint16_t raw12) override { sim::adc_set(channel, raw12); }
  std::string uart_take(int uart) override { return sim::uart_take(uart); }
  void uart_sink(int uart, std::function<void(char)> fn) override {
    if (fn) {
      if (std::find(sinks_.begin(), sinks_.end(), uart) == sinks_.end()) sinks_.push_back(uart);
    } else {
      std::erase(sinks_, uart);
    }
    sim::uart_sink(uart, std::move(fn));
  }

 private:
  sim::Chip& chip_;
  std::vector<uint8_t> saved_flash_;
  std::vector<int> sinks_;
};

}  // namespace

std::unique_ptr<ChipPort> make_board_port() { return std::make_unique<BoardPort>(); }

}  // namespace emu
