// The pin layer (GPIO and port control drivers) against the GPIO and PORT models, and the model
// behaviours that the drivers and the board models build on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "KEA_gpio.h"
#include "KEA_port.h"
#include "KEA_uart.h"
#include "test_support.h"

namespace {

// Register addresses as the chip documents them, independent of the drivers' tables.
constexpr uint32_t kGpioBase[3] = {0x400FF000u, 0x400FF040u, 0x400FF080u};
// Byte offsets inside one GPIO block. The blocks lie 0x40 apart, so gpio_reg(1, kPdir) is
// 0x400FF040 + 0x10 = 0x400FF050.
constexpr uint32_t kPdor = 0x00, kPsor = 0x04, kPcor = 0x08, kPtor = 0x0C, kPdir = 0x10,
                   kPddr = 0x14, kPidr = 0x18;
// One pull-up register per block, indexed by the same block number and with the same bit numbers
// as kGpioBase.
constexpr uint32_t kPue[3] = {0x40049008u, 0x4004900Cu, 0x40049010u};
constexpr uint32_t kHdrve = 0x40049014u;

// The block must be 0 to 2; nothing here checks it, and another value would index past the end of
// kGpioBase.
uint32_t gpio_reg(int block, uint32_t offset) {
  return kGpioBase[static_cast<size_t>(block)] + offset;
}
uint32_t peek32(uint32_t address) { return sim::peek(address, 4); }
void poke32(uint32_t address, uint32_t value) { sim::poke(address, 4, value); }
// A firmware-side access through the register layer, for exercising the model directly.
void write32(uint32_t address, uint32_t value) { reg_block<Reg<uint32_t>>(address)->write(value); }
uint32_t read32(uint32_t address) { return reg_block<Reg<uint32_t>>(address)->read(); }

// The access log as "R NAME" and "W NAME=0xVALUE" lines, in order.
std::vector<std::string> trace(const std::vector<sim::Access>& log) {
  std::vector<std::string> out;
  for (const auto& a : log) {
    std::string line = (a.write ? "W " : "R ") + sim::register_name(a.address, a.width);
    if (a.write) {
      // The longest text is "=0x" with eight hex digits and the terminator, 12 characters, so 16
      // are enough for a 32-bit value.
      char value[16];
      std::snprintf(value, sizeof value, "=0x%X", a.value);
      line += value;
    }
    out.push_back(line);
  }
  return out;
}

int write_count(const std::vector<sim::Access>& log) {
  int n = 0;
  for (const auto& a : log) n += a.write ? 1 : 0;
  return n;
}

// Every level change the chip drives, as (pin, level).
struct PinEvents {
  // The vector must be declared before the observer: members are built in order and destroyed in
  // reverse, so the callback has a live vector for as long as it is registered. The callback also
  // holds this object's address, so a copied or moved PinEvents would still write into the first
  // one.
  std::vector<std::pair<int, int>> seen;
  sim::PinObserver observer{[this](int pin, int level) { seen.emplace_back(pin, level); }};
};

using GpioPins = test::SimTest;

// ---- Pin numbers to blocks and bits ---------------------------------------------------------

struct PinPlace {
  PTXn_e pin;
  int block;
  int bit;
};
// Eight pins per port counted from port A, 32 to a block: PTG3 is 6 * 8 + 3 = 51, which gives
// block 51 / 32 = 1 and bit 51 - 32 = 19. The rows take in the first and last pin of each block.
constexpr PinPlace kPlaces[] = {
    {PTA0, 0, 0},  {PTB4, 0, 12}, {PTD7, 0, 31}, {PTE0, 1, 0},
    {PTG3, 1, 19}, {PTH7, 1, 31}, {PTI0, 2, 0},  {PTI6, 2, 6},
};

TEST_F(GpioPins, OutputInitTouchesOnlyThePinsBitInItsBlock) {
  for (const PinPlace& p : kPlaces) {
    SCOPED_TRACE("pin " + std::to_string(p.pin));
    // Without a reset the bits of the pins already visited would still be set, and the zero
    // expected elsewhere would fail.
    sim::reset();
    gpio_init(p.pin, GPO, 1);
    const uint32_t mask = 1u << p.bit;
    for (int block = 0; block < 3; ++block) {
      const bool mine = block == p.block;
      EXPECT_EQ(peek32(gpio_reg(block, kPddr)), mine ? mask : 0u) << "block " << block;
      EXPECT_EQ(peek32(gpio_reg(block, kPdor)), mine ? mask : 0u) << "block " << block;
      // The input disable bits are all one after reset, so initialising a pin shows as a single
      // cleared bit, in contrast to the two registers above.
      EXPECT_EQ(peek32(gpio_reg(block, kPidr)), mine ? ~mask : 0xFFFFFFFFu) << "block " << block;
    }
    EXPECT_EQ(sim::pin_output(p.pin), 1);
  }
}

TEST_F(GpioPins, InputReadsTheBitOfItsOwnPin) {
  for (const PinPlace& p : kPlaces) {
    SCOPED_TRACE("pin " + std::to_string(p.pin));
    sim::reset();
    gpio_init(p.pin, GPI, 0);
    // Both levels are tried on the same pin, so a read of a wrong bit that happens to sit at one
    // level fails on the other.
    sim::pin_input(p.pin, 1);
    EXPECT_EQ(gpio_get(p.pin), 1);
    sim::pin_input(p.pin, 0);
    EXPECT_EQ(gpio_get(p.pin), 0);
  }
}

// ---- gpio_init ------------------------------------------------------------------------------

// Each case runs over registers preset all-zero and all-one, so that a write that disturbs any
// other bit, or misses the pin's own, shows in one of the two.
TEST_F(GpioPins, InitChangesExactlyThePinsBitsOfDirectionLevelAndInputEnable) {
  struct Case {
    GPIO_CFG cfg;
    uint8 data;
    int pddr;  // the pin's bit afterwards
    int pdor;  // -1: left as it was
  };
  const Case cases[] = {
      {GPO, 1, 1, 1},
      {GPO, 0, 1, 0},
      {GPO, 0x80, 1, 1},                    // any non-zero level is high
      {static_cast<GPIO_CFG>(2), 1, 1, 1},  // any direction but GPI is an output
      {GPI, 1, 0, -1},
      {GPI, 0, 0, -1},
  };
  for (const PinPlace& p : kPlaces) {
    for (const Case& c : cases) {
      for (const uint32_t preset : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("pin " + std::to_string(p.pin) + " cfg " + std::to_string(c.cfg) + " data " +
                     std::to_string(c.data) + " preset " + std::to_string(preset));
        sim::reset();
        for (const uint32_t offset : {kPdor, kPddr, kPidr})
          poke32(gpio_reg(p.block, offset), preset);
        // The starting values are read back rather than taken from the preset, because block 2 has
        // seven pins and does not hold all 32 bits in each register.
        const uint32_t pdor = peek32(gpio_reg(p.block, kPdor));
        const uint32_t pddr = peek32(gpio_reg(p.block, kPddr));
        const uint32_t pidr = peek32(gpio_reg(p.block, kPidr));
        const uint32_t mask = 1u << p.bit;

        gpio_init(p.pin, c.cfg, c.data);

        EXPECT_EQ(peek32(gpio_reg(p.block, kPidr)), pidr & ~mask);
        EXPECT_EQ(peek32(gpio_reg(p.block, kPddr)), c.pddr ? pddr | mask : pddr & ~mask);
        // The test for a negative value has to come first, since -1 would otherwise count as true
        // and expect a high latch. For an input the latch must stay as it was, whatever level was
        // passed.
        const uint32_t want_pdor = c.pdor < 0 ? pdor : c.pdor ? pdor | mask : pdor & ~mask;
        EXPECT_EQ(peek32(gpio_reg(p.block, kPdor)), want_pdor);
      }
    }
  }
}

TEST_F(GpioPins, InitSetsDirectionBeforeLevelEachByReadModifyWrite) {
  sim::log_start();
  // PTE0 is bit 0 of the second block, hence GPIOB and a mask of 0x1.
  gpio_init(PTE0, GPO, 1);
  const std::vector<std::string> output = {
      "R GPIOB.PIDR", "W GPIOB.PIDR=0xFFFFFFFE", "R GPIOB.PDDR", "W GPIOB.PDDR=0x1",
      "R GPIOB.PDOR", "W GPIOB.PDOR=0x1",
  };
  EXPECT_EQ(trace(sim::log_take()), output);

  // The log keeps running after log_take, and the chip is not reset, so the values build on PTE0:
  // PIDR goes from 0xFFFFFFFE to 0xFFFFFFFC, and PDDR is written back as 0x1 although the bit of
  // PTE1 was already clear. An input must not touch PDOR at all.
  gpio_init(PTE1, GPI, 1);
  const std::vector<std::string> input = {
      "R GPIOB.PIDR",
      "W GPIOB.PIDR=0xFFFFFFFC",
      "R GPIOB.PDDR",
      "W GPIOB.PDDR=0x1",
  };
  EXPECT_EQ(trace(sim::log_take()), input);
}

// ---- gpio_ddr -------------------------------------------------------------------------------

TEST_F(GpioPins, DdrChangesOnlyTheDirectionBit) {
  // The low half starts as outputs so that clearing and setting both show: PTE0 clears bit 0
  // (0xFFFE), PTG7 sets bit 23 (0x80FFFE), and PTH0 sets bit 24 (0x180FFFE), as 5 is not GPI and
  // so means output.
  poke32(gpio_reg(1, kPddr), 0x0000FFFFu);
  sim::log_start();
  gpio_ddr(PTE0, GPI);
  gpio_ddr(PTG7, GPO);
  gpio_ddr(PTH0, static_cast<GPIO_CFG>(5));
  const std::vector<std::string> want = {
      "R GPIOB.PDDR",          "W GPIOB.PDDR=0xFFFE", "R GPIOB.PDDR",
      "W GPIOB.PDDR=0x80FFFE", "R GPIOB.PDDR",        "W GPIOB.PDDR=0x180FFFE",
  };
  EXPECT_EQ(trace(sim::log_take()), want);
}

// ---- gpio_set, gpio_turn, gpio_get ----------------------------------------------------------

TEST_F(GpioPins, SetDrivesOnlyItsPinThroughTheDataOutputRegister) {
  struct Case {
    uint8 data;
    int level;
  };
  const Case cases[] = {{1, 1}, {0, 0}, {0x80, 1}, {0xFF, 1}};
  for (const Case& c : cases) {
    for (const uint32_t preset : {0u, 0xFFFFFFFFu}) {
      SCOPED_TRACE("data " + std::to_string(c.data) + " preset " + std::to_string(preset));
      sim::reset();
      // gpio_set asserts that its pin is an output, so the direction has to be in place first. The
      // log starts after these pokes, which leaves the driver's own accesses in it.
      poke32(gpio_reg(0, kPddr), 0xFFFFFFFFu);
      poke32(gpio_reg(0, kPdor), preset);
      sim::log_start();
      gpio_set(PTD7, c.data);
      const auto log = sim::log_take();
      const uint32_t mask = 1u << 31;
      EXPECT_EQ(peek32(gpio_reg(0, kPdor)), c.level ? preset | mask : preset & ~mask);
      EXPECT_EQ(sim::pin_output(PTD7), c.level);
      // One write in the whole log, together with two accesses to PDOR, rules out a write to PSOR,
      // PCOR or another block.
      ASSERT_EQ(write_count(log), 1);
      EXPECT_EQ(test::accesses_to(log, gpio_reg(0, kPdor)).size(), 2u);  // read, then write
    }
  }
}

TEST_F(GpioPins, TurnTogglesWithOneWriteOfTheMask) {
  gpio_init(PTI3, GPO, 0);
  // 0x65 has bit 3 clear, so the first turn gives 0x65 ^ 0x08 = 0x6D and the second returns to
  // 0x65. The other high bits would change if the driver wrote more than its mask.
  poke32(gpio_reg(2, kPdor), 0x65u);  // PTI3 low among others high
  sim::log_start();
  gpio_turn(PTI3);
  EXPECT_EQ(test::writes(sim::log_take()), std::vector<std::string>{"GPIOC.PTOR=0x8"});
  EXPECT_EQ(peek32(gpio_reg(2, kPdor)), 0x6Du);
  gpio_turn(PTI3);
  EXPECT_EQ(peek32(gpio_reg(2, kPdor)), 0x65u);
  EXPECT_EQ(sim::pin_output(PTI3), 0);
}

TEST_F(GpioPins, GetReadsOutsideLevelOrPullUpAsZeroOrOne) {
  gpio_init(PTD7, GPI, 0);
  gpio_init(PTE0, GPI, 0);
  EXPECT_EQ(gpio_get(PTD7), 0);  // undriven, no pull-up
  port_pull(PTD7, PULLUP_ENBLE);
  EXPECT_EQ(gpio_get(PTD7), 1);  // undriven, pulled up
  sim::pin_input(PTD7, 0);
  EXPECT_EQ(gpio_get(PTD7), 0);  // driven low against the pull-up
  sim::pin_input(PTE0, 1);
  EXPECT_EQ(gpio_get(PTE0), 1);
  // PTD7 is read again after PTE0 went high, to show that an outside level on bit 0 of one block
  // does not leak into another pin.
  EXPECT_EQ(gpio_get(PTD7), 0);
}

// Clocks and UART0 up, so that assertion reports go out.
class GpioChecks : public test::SimTest {
 protected:
  void SetUp() override { restart(); }
  // Kept apart from SetUp so that a test can start each case on a fresh chip, clear of what the
  // assertion before it left behind.
  void restart() {
    // The call must name the base class: a plain SetUp() would reach the override above, which
    // calls restart again without end.
    test::SimTest::SetUp();
    start_clocks();
    uart_init(UART0, 115200);
  }
};

TEST_F(GpioChecks, WrongDirectionIsReportedBeforeAnyPinChanges) {
  struct Case {
    const char* what;
    void (*call)();
  };
  const Case cases[] = {
      {"set on an input", [] { gpio_set(PTB1, 1); }},
      {"turn on an input", [] { gpio_turn(PTB1); }},
      {"get on an output", [] { gpio_get(PTB2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    // PTB1 is an input for the set and turn cases, PTB2 an output for the get case, so each call
    // meets the wrong direction.
    gpio_init(PTB1, GPI, 0);
    gpio_init(PTB2, GPO, 0);
    const uint32_t pdor = peek32(gpio_reg(0, kPdor));
    sim::log_start();
    test::expect_assertion("Chip/src/KEA_gpio.cpp", c.call);
    for (const auto& a : sim::log_take()) {
      // Sending the report writes registers too, so the check is limited to the three GPIO blocks,
      // 3 * 0x40 = 0xC0 bytes from the first base.
      EXPECT_FALSE(a.write && a.address >= kGpioBase[0] && a.address < kGpioBase[0] + 0xC0)
          << sim::register_name(a.address, a.width);
    }
    EXPECT_EQ(peek32(gpio_reg(0, kPdor)), pdor);
  }
}

// Port I ends at PTI6: a pin number beyond it is no pin.
TEST_F(GpioChecks, PinsBeyondPti6AreRefused) {
  // By the same count this is pin 71, block 2 and bit 7: a valid register and a valid shift, so
  // nothing but an explicit range check can refuse it.
  const auto beyond = static_cast<PTXn_e>(PTI6 + 1);
  struct Case {
    const char* unit;
    void (*call)(PTXn_e);
  };
  const Case cases[] = {
      {"Chip/src/KEA_gpio.cpp", [](PTXn_e p) { gpio_init(p, GPO, 1); }},
      {"Chip/src/KEA_gpio.cpp", [](PTXn_e p) { gpio_ddr(p, GPO); }},
      {"Chip/src/KEA_gpio.cpp", [](PTXn_e p) { (void)gpio_is_output(p); }},
      {"Chip/src/KEA_port.cpp", [](PTXn_e p) { port_pull(p, PULLUP_ENBLE); }},
  };
  for (const Case& c : cases) {
    restart();
    sim::log_start();
    test::expect_assertion(c.unit, [&] { c.call(beyond); });
    for (const auto& a : sim::log_take()) {
      EXPECT_FALSE(a.write && a.address >= kGpioBase[0]) << sim::register_name(a.address, a.width);
    }
  }
  // The model refuses the same number by throwing, separately from the driver's assertion.
  EXPECT_THROW(sim::pin_input(beyond, 1), sim::Error);
  EXPECT_THROW((void)sim::pin_output(beyond), sim::Error);
}

// ---- Port control ---------------------------------------------------------------------------

using GpioPort = test::SimTest;

TEST_F(GpioPort, PullSwitchesOnlyThePinsPullUpBit) {
  struct Case {
    PTXn_e pin;
    char cfg;
    int block;
    int bit;
    int want;  // the bit afterwards
  };
  const Case cases[] = {
      {PTA0, PULLUP_ENBLE, 0, 0, 1},   {PTD7, PULLUP_ENBLE, 0, 31, 1},
      {PTC4, PULLUP_DISBLE, 0, 20, 0}, {PTE0, PULLUP_ENBLE, 1, 0, 1},
      {PTH7, PULLUP_DISBLE, 1, 31, 0}, {PTI6, PULLUP_ENBLE, 2, 6, 1},
      {PTI0, PULLUP_DISBLE, 2, 0, 0},
  };
  for (const Case& c : cases) {
    for (const uint32_t preset : {0u, 0xFFFFFFFFu}) {
      SCOPED_TRACE("pin " + std::to_string(c.pin) + " cfg " + std::to_string(int{c.cfg}) +
                   " preset " + std::to_string(preset));
      sim::reset();
      for (const uint32_t pue : kPue) poke32(pue, preset);
      std::array<uint32_t, 3> before{};
      // As with the GPIO registers, the value is read back because the third register need not
      // keep bits that have no pin.
      for (size_t i = 0; i < 3; ++i) before[i] = peek32(kPue[i]);
      port_pull(c.pin, c.cfg);
      const uint32_t mask = 1u << c.bit;
      for (size_t i = 0; i < 3; ++i) {
        // Three outcomes: another block's register is unchanged, the pin's own register gains the
        // bit, or it loses it. For PTC4 the bit is 2 * 8 + 4 = 20.
        const uint32_t want = static_cast<int>(i) != c.block ? before[i]
                              : c.want                       ? before[i] | mask
                                                             : before[i] & ~mask;
        EXPECT_EQ(peek32(kPue[i]), want) << "PUE" << i;
      }
    }
  }
}

TEST_F(GpioPort, PullWithAnyOtherSettingWritesNothing) {
  // The last two values need a cast because they do not fit a signed char, and braces would reject
  // the narrowing. They are negative where char is signed and large where it is not.
  for (const char cfg : {char{2}, char{0x7F}, static_cast<char>(0xFF), static_cast<char>(0x81)}) {
    SCOPED_TRACE("cfg " + std::to_string(int{cfg}));
    sim::log_start();
    // PTC4 has its pull-up on after reset and the other two have theirs off, so a setting wrongly
    // taken as "disable" shows on the first and one taken as "enable" shows on the others.
    port_pull(PTA0, cfg);
    port_pull(PTC4, cfg);
    port_pull(PTE0, cfg);
    EXPECT_EQ(write_count(sim::log_take()), 0);
    EXPECT_EQ(peek32(kPue[0]), 0x00100000u);  // only the reset pull-up of PTC4
    EXPECT_EQ(peek32(kPue[1]), 0u);
  }
}

TEST_F(GpioPort, HighDriveSwitchesTheBitOfEachOfTheEightPins) {
  // The order matters: the index of a pin is its bit number in HDRVE, from PTB4 at bit 0 to PTH1
  // at bit 7.
  const PTXn_e pins[8] = {PTB4, PTB5, PTD0, PTD1, PTE0, PTE1, PTH0, PTH1};
  for (unsigned bit = 0; bit < 8; ++bit) {
    SCOPED_TRACE("pin " + std::to_string(pins[bit]));
    poke32(kHdrve, 0);
    EXPECT_EQ(port_hdrve(pins[bit], 1), 1);
    EXPECT_EQ(peek32(kHdrve), 1u << bit);
    poke32(kHdrve, 0);
    EXPECT_EQ(port_hdrve(pins[bit], static_cast<char>(0x80)), 1);  // any non-zero switches on
    EXPECT_EQ(peek32(kHdrve), 1u << bit);
    poke32(kHdrve, 0xFF);
    // The result 1 says that the pin has a high-drive bit, not what the bit now is, so switching
    // off returns 1 as well.
    EXPECT_EQ(port_hdrve(pins[bit], 0), 1);
    EXPECT_EQ(peek32(kHdrve), 0xFFu & ~(1u << bit));
  }
}

TEST_F(GpioPort, HighDriveOnAnyOtherPinReturnsZeroAndWritesNothing) {
  // 0x5A mixes set and clear bits, so a stray write of either kind would show.
  poke32(kHdrve, 0x5A);
  sim::log_start();
  // The list includes direct neighbours of the pins that qualify, such as PTB3, PTB6, PTD2, PTE2
  // and PTH2, to catch a range that is one too wide.
  for (const PTXn_e pin : {PTA0, PTB3, PTB6, PTC4, PTD2, PTE2, PTG0, PTH2, PTI0, PTI6}) {
    for (const char cfg : {char{0}, char{1}}) {
      EXPECT_EQ(port_hdrve(pin, cfg), 0) << "pin " << pin << " cfg " << int{cfg};
    }
  }
  EXPECT_EQ(write_count(sim::log_take()), 0);
  EXPECT_EQ(peek32(kHdrve), 0x5Au);
}

// ---- The GPIO model -------------------------------------------------------------------------

using GpioChipModel = test::SimTest;

TEST_F(GpioChipModel, SetClearAndToggleRegistersActOnTheOutputLatch) {
  struct Case {
    uint32_t offset;
    uint32_t before;
    uint32_t written;
    uint32_t after;
  };
  // Each row can be worked by hand. Clear: 0x0000FFFF & ~0x0F0F0F0F = 0x0000F0F0. Toggle:
  // 0x0000FFFF ^ 0x00FF00FF = 0x00FFFF00. The last row shows that writing zero leaves the latch
  // alone.
  const Case cases[] = {
      {kPsor, 0x0000FFFFu, 0x00FF00FFu, 0x00FFFFFFu},
      {kPcor, 0x0000FFFFu, 0x0F0F0F0Fu, 0x0000F0F0u},
      {kPtor, 0x0000FFFFu, 0x00FF00FFu, 0x00FFFF00u},
      {kPsor, 0x12345678u, 0u, 0x12345678u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " value " + std::to_string(c.written));
    for (int block = 0; block < 2; ++block) {
      poke32(gpio_reg(block, kPdor), c.before);
      write32(gpio_reg(block, c.offset), c.written);
      EXPECT_EQ(peek32(gpio_reg(block, kPdor)), c.after) << "block " << block;
    }
    // Port I has seven pins: the others have no latch.
    poke32(gpio_reg(2, kPdor), c.before & 0x7Fu);
    write32(gpio_reg(2, c.offset), c.written);
    // The three operations work bit by bit, so masking the expected result is enough: for the
    // clear row 0x7F & ~0x0F = 0x70, which equals 0xF0F0 & 0x7F.
    EXPECT_EQ(peek32(gpio_reg(2, kPdor)), c.after & 0x7Fu);
  }
}

TEST_F(GpioChipModel, DataInputShowsOutputsLatchAndInputsOutsideLevelOrPullUp) {
  // PIDR resets to all ones, which disables the inputs, so it is cleared before PDIR is read.
  write32(gpio_reg(1, kPidr), 0);
  write32(gpio_reg(1, kPddr), 0x000000FFu);  // PTE0..7 outputs, the rest inputs
  write32(gpio_reg(1, kPdor), 0x0000F00Fu);  // latch of PTE0..3 high; PTF4..7 not outputs
  sim::pin_input(PTE1, 0);                   // outside level does not win over an output
  sim::pin_input(PTF0, 1);
  sim::pin_input(PTF1, 0);
  write32(kPue[1], 0x00030000u | (1u << 9));  // PTG0, PTG1 undriven; PTF1 driven low
  // The sum is 0x3010F: the four high latches (PTE1 among them, despite its low outside level),
  // PTF0 driven high, and the pulled-up PTG0 and PTG1. PTF1 is low against its pull-up, and PTF4
  // to PTF7 read 0 because an input does not show its latch.
  const uint32_t want = 0x0000000Fu | (1u << 8) | (3u << 16);
  EXPECT_EQ(read32(gpio_reg(1, kPdir)), want);
  EXPECT_EQ(sim::pin_output(PTE0), 1);
  EXPECT_EQ(sim::pin_output(PTE7), 0);
  EXPECT_EQ(sim::pin_output(PTF4), -1);  // latch high, but an input
  EXPECT_EQ(sim::pin_output(PTG0), -1);
}

TEST_F(GpioChipModel, WritesToPortIKeepTheBitsWithoutPins) {
  gpio_init(PTI6, GPI, 0);
  // Bit 6 alone is cleared. The 25 bits without pins stay one in PIDR, whereas in PDDR and PDOR
  // they read zero.
  EXPECT_EQ(peek32(gpio_reg(2, kPidr)), 0xFFFFFFBFu);
  gpio_init(PTI0, GPO, 1);
  EXPECT_EQ(peek32(gpio_reg(2, kPidr)), 0xFFFFFFBEu);
  EXPECT_EQ(peek32(gpio_reg(2, kPddr)), 0x1u);
  write32(gpio_reg(2, kPdor), 0xFFFFFFFFu);
  EXPECT_EQ(peek32(gpio_reg(2, kPdor)), 0x7Fu);
}

TEST_F(GpioChipModel, PortIHasNoEighthPin) {
  PinEvents events;
  write32(gpio_reg(2, kPidr), 0);
  // The latch is loaded before the direction, so the pins become outputs already high and each
  // reports one event. In the other order they would first be reported low.
  write32(gpio_reg(2, kPdor), 0xFFu);
  write32(gpio_reg(2, kPddr), 0xFFu);
  EXPECT_EQ(peek32(gpio_reg(2, kPddr)), 0x7Fu);
  EXPECT_EQ(peek32(gpio_reg(2, kPdor)), 0x7Fu);
  EXPECT_EQ(read32(gpio_reg(2, kPdir)), 0x7Fu);
  std::vector<std::pair<int, int>> driven;
  for (int pin = PTI0; pin <= PTI6; ++pin) driven.emplace_back(pin, 1);
  EXPECT_EQ(events.seen, driven) << "PTI0..PTI6 driven high, nothing beyond";
  write32(gpio_reg(2, kPddr), 0);
  write32(kPue[2], 0xFFu);
  EXPECT_EQ(read32(gpio_reg(2, kPdir)), 0x7Fu) << "pulled up: seven inputs";
}

TEST_F(GpioChipModel, ObserverSeesExactlyTheChangesOfDrivenLevels) {
  struct Step {
    const char* what;
    uint32_t address;
    uint32_t value;
    std::vector<std::pair<int, int>> seen;
  };
  write32(gpio_reg(0, kPidr), 0);
  write32(kPue[0], 1u << 3);  // PTA3 pulled up
  // The steps run on one chip without a reset, so each depends on the state the earlier ones left.
  // The toggle, for example, meets the latch at 0x1C and leaves 0x1A, so PTA1 rises and PTA2
  // falls. PTA3 is reported on becoming an output although its pull-up already held it high.
  const std::vector<Step> steps = {
      {"latch of inputs", gpio_reg(0, kPdor), 0x0000000Cu, {}},
      {"PTA2, PTA3 become outputs",
       gpio_reg(0, kPddr),
       0x0000000Eu,
       {{PTA1, 0}, {PTA2, 1}, {PTA3, 1}}},
      {"same direction again", gpio_reg(0, kPddr), 0x0000000Eu, {}},
      {"set an output already high", gpio_reg(0, kPsor), 0x00000004u, {}},
      {"set an input", gpio_reg(0, kPsor), 0x00000010u, {}},
      {"toggle two outputs", gpio_reg(0, kPtor), 0x00000006u, {{PTA1, 1}, {PTA2, 0}}},
      {"clear", gpio_reg(0, kPcor), 0x0000000Au, {{PTA1, 0}, {PTA3, 0}}},
      {"PTA3 released reads its pull-up", gpio_reg(0, kPddr), 0x00000006u, {{PTA3, 1}}},
      {"input enable only", gpio_reg(0, kPidr), 0xFFFFFFFFu, {}},
      {"other block", gpio_reg(2, kPddr), 0x00000040u, {{PTI6, 0}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // A new recorder for each step keeps the comparison to the events of that step.
    PinEvents events;
    write32(s.address, s.value);
    EXPECT_EQ(events.seen, s.seen);
  }
  PinEvents events;
  // PTA2 is still an output here and PTB0 is an input, so both kinds of pin are covered.
  sim::pin_input(PTA2, 1);  // driven from outside: not the chip's level
  sim::pin_input(PTB0, 0);
  EXPECT_TRUE(events.seen.empty());
}

TEST_F(GpioChipModel, ObserverStopsWithItsHandle) {
  int seen = 0;
  {
    sim::PinObserver observer([&](int, int) { ++seen; });
    gpio_init(PTG0, GPO, 1);
    // Proves that the observer worked at all; without it, an observer that saw nothing would pass
    // the comparison at the end.
    ASSERT_GT(seen, 0);
  }
  const int before = seen;
  // PTG0 is a high output, so this is a real change of level, which would raise the count if the
  // callback were still registered.
  gpio_turn(PTG0);
  EXPECT_EQ(seen, before);
}

}  // namespace
