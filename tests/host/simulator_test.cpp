// The simulator that owns a chip, a board and an engine: a second one beside the process's own,
// made current for a while, with an engine of another kind and a board of another configuration.
#include <memory>
#include <string>
#include <vector>

#include "KEA_gpio.h"
#include "bmx055.h"
#include "kea128_regs.h"
#include "models.h"
#include "oled_panel.h"
#include "sim_imu.h"
#include "simulator.h"
#include "test_support.h"

namespace {

// An engine that runs nothing: it only shows what the simulator asks of it.
class RecordingEngine : public sim::Engine {
 public:
  explicit RecordingEngine(std::vector<std::string>& calls) : calls_(calls) {}
  void reset() override { calls_.push_back("reset"); }
  std::string boot() override {
    calls_.push_back("boot");
    return "booted";
  }
  void run_for(double) override { calls_.push_back("run"); }
  bool primask() const override { return true; }
  std::vector<int> active_exceptions() const override { return {15}; }
  uint64_t exceptions_taken(int) const override { return 7; }
  void set_time_limit(double) override { calls_.push_back("time limit"); }
  void set_pass_limit(uint64_t) override {}
  uint64_t foreground_passes() const override { return 0; }
  void log_start() override {}
  std::vector<sim::Access> log_take() override { return {}; }
  void log_stop() override {}

 private:
  std::vector<std::string>& calls_;
};

// A device that counts the board's power-ons.
class CountingDevice : public sim::Device {
 public:
  CountingDevice(sim::Chip&, int& power_ons) : power_ons_(power_ons) { power_on(); }
  void power_on() override { ++power_ons_; }

 private:
  int& power_ons_;
};

class SecondSimulator : public test::SimTest {
 protected:
  std::vector<std::string> calls;
  sim::Simulator other{[this](sim::Chip&) { return std::make_unique<RecordingEngine>(calls); }};
};

constexpr uint32_t kScgc = SIM_BASE + 0x14;
constexpr uint32_t kPdor = 0x400FF040u;  // GPIO block B: ports E to H

TEST_F(SecondSimulator, HasAChipAndABoardOfItsOwn) {
  EXPECT_EQ(calls, (std::vector<std::string>{"reset"})) << "made after a power-on reset";
  sim::Simulator& own = sim::Simulator::current();
  ASSERT_NE(&own, &other);
  EXPECT_NE(&own.chip(), &other.chip());

  other.chip().poke(kScgc, 4, 0xFFFFFFFFu);
  EXPECT_EQ(sim::peek(kScgc, 4), 0x3000u) << "the current chip keeps its reset value";

  // The car board: a panel that hears only its own chip's pins.
  auto& panel = other.board().get<sim::OledPanel>("test");
  ASSERT_NE(&panel, &own.board().get<sim::OledPanel>("test"));
  other.chip().poke(kPdor + 0x14, 4, 0x0F0002u);  // PTE1 and PTG0..3 outputs, all low
  for (int bit = 0; bit < 8; ++bit) {             // clock 0xA5 in as a data byte
    const uint32_t data = (0xA5u >> (7 - bit)) & 1u;
    // Reset and data/command high, chip select low; the clock falls, then rises.
    other.chip().poke(kPdor, 4, 0x60000u | (data << 16));
    other.chip().poke(kPdor, 4, 0x60002u | (data << 16));
  }
  ASSERT_EQ(panel.link().size(), 1u);
  EXPECT_EQ(panel.link()[0], (sim::OledByte{true, 0xA5}));
  EXPECT_TRUE(sim::oled_link().empty()) << "the current simulator's panel saw nothing";
}

TEST_F(SecondSimulator, ScopeMakesItTheOneTheSurfaceReaches) {
  {
    sim::Simulator::Scope use(other);
    EXPECT_EQ(&sim::Simulator::current(), &other);
    sim::poke(kScgc, 4, 0x3020u);
    EXPECT_EQ(other.chip().peek(kScgc, 4), 0x3020u);
    EXPECT_TRUE(sim::primask());
    EXPECT_EQ(sim::active_exceptions(), std::vector<int>{15});
    EXPECT_EQ(sim::exceptions_taken(16), 7u);
    sim::run_ms(1);
    EXPECT_EQ(sim::boot(0.5), "booted");
    EXPECT_EQ(calls, (std::vector<std::string>{"reset", "run", "reset", "time limit", "boot"}));
  }
  EXPECT_NE(&sim::Simulator::current(), &other);
  EXPECT_EQ(sim::peek(kScgc, 4), 0x3000u) << "the process's own chip was not touched";
}

TEST_F(SecondSimulator, FirmwareOnTheHostNeedsTheHostEngine) {
  sim::Simulator::Scope use(other);
  EXPECT_THROW(gpio_init(PTA0, GPO, 1), sim::Error);
  EXPECT_THROW(sim::catch_halt([] {}), sim::Error);
}

TEST_F(SecondSimulator, OneAttachCallPutsADeviceOnTheBoard) {
  int power_ons = 0;
  sim::Simulator bare([this](sim::Chip&) { return std::make_unique<RecordingEngine>(calls); },
                      [&](sim::Board& board) { board.attach<CountingDevice>(power_ons); });
  EXPECT_EQ(power_ons, 2) << "made, then the simulator's power-on reset";
  bare.reset();
  EXPECT_EQ(power_ons, 3);
  EXPECT_EQ(bare.board().find<sim::OledPanel>(), nullptr);
  sim::Simulator::Scope use(bare);
  EXPECT_THROW(sim::oled_gddram(), sim::Error) << "this board has no panel";
  EXPECT_THROW(sim::imu_power_cycle(), sim::Error) << "nor an inertial sensor";
}

TEST_F(SecondSimulator, DevicesUnwireFromTheChipWithTheirBoard) {
  auto chip = std::make_unique<sim::Chip>();
  {
    sim::Board board(*chip);
    board.attach<sim::Bmx055>(0, sim::pin('B', 7));
    board.attach<sim::OledPanel>(sim::OledWiring{1, 2, 3, 4, 5});
    EXPECT_TRUE(chip->pins().observed());
  }
  EXPECT_FALSE(chip->pins().observed());
}

}  // namespace
