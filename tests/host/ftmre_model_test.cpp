// The flash controller: its model (NOR semantics, command errors, busy array, timing, power cuts)
// driven by raw register writes, and the driver (command protocol, interrupt masking, clock
// divider) against it.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KEA_pit.h"
#include "KEA_uart.h"
#include "ftmre.h"
#include "kea128_regs.h"
#include "test_support.h"

namespace {

constexpr uint32_t kFclkdiv = FTMRE_BASE + 0x3, kFstat = FTMRE_BASE + 0x5;
constexpr uint32_t kSector = 250;  // inside the data area, which no test relies on keeping
// 250 * 512 = 0x1F400, so a command carries 0x01 as the upper address part and 0xF400 as the
// lower. Some tests below spell these words out, so they have to change together with the sector
// number.
constexpr uint32_t kBase = kSector * sim::kFlashSectorSize;
// The flash clock is the bus clock divided by FDIV + 1: 40 MHz / 40 = 1 MHz, so one flash clock
// lasts 40 bus cycles.
constexpr uint64_t kFdiv40MHz = 39;

// Reads the array from outside the firmware, which also works after a power cut, when a register
// access by the firmware throws. mem_read32 is used where the firmware's own view matters.
uint32_t flash(uint32_t address) { return sim::peek(address, 4); }

class FtmreTest : public test::SimTest {
 protected:
  // Flash contents and the programmed marks outlive a reset, so both sectors the tests write are
  // erased here. Leftovers would otherwise end in a "programmed twice" error.
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    sim::flash_erase_sectors(kSector, kSector + 1);
  }
  // Power-on reset, then what start-up does before any flash command.
  static void restart() {
    // Needed after a power cut, because accesses keep throwing until the power returns. FCLKDIV is
    // back at 0 afterwards, so callers have to set the divider again before a command.
    power_on();
    start_clocks();
  }
  static void set_divider(uint8_t fdiv) { FTMRE->FCLKDIV.write(fdiv); }
  // Loads FCCOB words 0 .. n-1 and launches, as the driver does, without waiting.
  static void launch(const std::vector<uint16_t>& words) {
    // Both error flags are cleared by writing 1 to them. This has to come first, because a launch
    // is ignored while ACCERR is still set.
    FTMRE->FSTAT.write(FTMRE_FSTAT_ACCERR | FTMRE_FSTAT_FPVIOL);
    for (size_t i = 0; i < words.size(); ++i) {
      FTMRE->FCCOBIX.write(static_cast<uint8_t>(i));
      FTMRE->FCCOBHI.write(static_cast<uint8_t>(words[i] >> 8));
      FTMRE->FCCOBLO.write(static_cast<uint8_t>(words[i]));
    }
    // Writing 1 to CCIF starts the command, so the FCCOB words must be complete by now. The model
    // judges the command during this write: refusals and sim::Error appear without any time
    // passing.
    FTMRE->FSTAT.write(FTMRE_FSTAT_CCIF);
  }
  // Launches and lets time pass until CCIF; returns FSTAT.
  static uint8_t run(const std::vector<uint16_t>& words) {
    launch(words);
    while ((sim::peek(kFstat, 1) & FTMRE_FSTAT_CCIF) == 0) sim::run_ms(0.01);
    return static_cast<uint8_t>(sim::peek(kFstat, 1));
  }
  // The command code 0x06 shares the first word with the address bits above 15, and each longword
  // follows with its low half first. Programming 0x12345678 at 0x1F400 gives 0x0601, 0xF400,
  // 0x5678, 0x1234. Nothing is checked here, so the tests can also build commands that must be
  // refused.
  static std::vector<uint16_t> program_words(uint32_t address, std::vector<uint32_t> data) {
    std::vector<uint16_t> w = {static_cast<uint16_t>(0x0600 | (address >> 16)),
                               static_cast<uint16_t>(address)};
    for (uint32_t d : data) {
      w.push_back(static_cast<uint16_t>(d));
      w.push_back(static_cast<uint16_t>(d >> 16));
    }
    return w;
  }
  static std::vector<uint16_t> erase_words(uint32_t address) {
    return {static_cast<uint16_t>(0x0A00 | (address >> 16)), static_cast<uint16_t>(address)};
  }
};

TEST_F(FtmreTest, ProgrammingClearsBitsOnlyAndEraseSetsTheSector) {
  set_divider(kFdiv40MHz);
  EXPECT_EQ(run(program_words(kBase, {0x12345678u})), FTMRE_FSTAT_CCIF);
  EXPECT_EQ(flash(kBase), 0x12345678u);
  EXPECT_TRUE(sim::flash_programmed(kBase));
  EXPECT_FALSE(sim::flash_programmed(kBase + 4));

  // Two longwords; the first over bits already 0 (put there by the backdoor, not programmed).
  sim::poke(kBase + 8, 4, 0x0F0F0F0Fu);
  // The result is the AND of old and new, 0x0F0F0F0F & 0xFF00FF00 = 0x0F000F00. The old value came
  // by poke, which leaves no programmed mark, so the model accepts a program on top of it.
  EXPECT_EQ(run(program_words(kBase + 8, {0xFF00FF00u, 0xCAFEF00Du})), FTMRE_FSTAT_CCIF);
  EXPECT_EQ(flash(kBase + 8), 0x0F000F00u) << "a program never sets a bit";
  EXPECT_EQ(flash(kBase + 12), 0xCAFEF00Du);

  // The erase takes the whole sector, the next one keeps its contents.
  EXPECT_EQ(run(program_words(kBase + 512, {0xA5A5A5A5u})), FTMRE_FSTAT_CCIF);
  EXPECT_EQ(run(erase_words(kBase + 0x40)), FTMRE_FSTAT_CCIF) << "any longword of the sector";
  for (uint32_t a = kBase; a < kBase + 512; a += 4) ASSERT_EQ(flash(a), 0xFFFFFFFFu) << a;
  EXPECT_FALSE(sim::flash_programmed(kBase));
  EXPECT_EQ(flash(kBase + 512), 0xA5A5A5A5u);
  EXPECT_EQ(run(program_words(kBase, {0x0u})), FTMRE_FSTAT_CCIF) << "programmable again";

  const std::vector<sim::FlashOperation> ops = sim::flash_operations();
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[1].longwords, 2u);
  EXPECT_TRUE(ops[3].erase);
  EXPECT_EQ(ops[3].address, kBase + 0x40);
  EXPECT_EQ(sim::flash_counts().erases, 1u);
  // Commands are counted, not longwords: four programs wrote five longwords.
  EXPECT_EQ(sim::flash_counts().programs, 4u);
}

// Commands the chip refuses set ACCERR and change nothing; a launch with ACCERR still set is
// ignored until the flag is cleared.
TEST_F(FtmreTest, RefusedCommandsSetAccerrAndTouchNothing) {
  struct Case {
    const char* name;
    bool divider;
    std::vector<uint16_t> words;
  };
  const std::vector<Case> cases = {
      {"before FCLKDIV was written", false, program_words(kBase, {0})},
      {"misaligned program", true, program_words(kBase + 2, {0})},
      {"misaligned erase", true, erase_words(kBase + 1)},
      {"program beyond the flash", true, program_words(0x20000, {0})},
      {"second longword beyond the flash", true, program_words(0x1FFFC, {0, 0})},
      {"erase beyond the flash", true, erase_words(0x20000)},
      {"program with a half longword", true, {0x0601, 0xF400, 0x1234}},
      {"erase with data words", true, {0x0A01, 0xF400, 0x1234}},
      {"unknown command", true, {0x3F01, 0xF400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh power-on for each case leaves FCLKDIV unwritten, which the first case depends on,
    // and drops the ACCERR of the case before.
    restart();
    if (c.divider) set_divider(kFdiv40MHz);
    launch(c.words);
    EXPECT_EQ(sim::peek(kFstat, 1), FTMRE_FSTAT_CCIF | FTMRE_FSTAT_ACCERR);
    EXPECT_TRUE(sim::flash_operations().empty());
    EXPECT_EQ(flash(kBase), 0xFFFFFFFFu);
  }
  // Relies on the last case having left ACCERR set. The launch must then do nothing at all, and
  // clearing the flag must leave CCIF alone standing.
  FTMRE->FSTAT.write(FTMRE_FSTAT_CCIF);  // no clearing: ignored
  EXPECT_TRUE(sim::flash_operations().empty());
  FTMRE->FSTAT.write(FTMRE_FSTAT_ACCERR);
  EXPECT_EQ(sim::peek(kFstat, 1), FTMRE_FSTAT_CCIF);
}

TEST_F(FtmreTest, WhatTheChipCannotDoStopsTheFirmware) {
  struct Case {
    const char* name;
    uint8_t fdiv;
    std::function<void()> before;
    std::vector<uint16_t> words;
    std::string message;
  };
  // These launches raise sim::Error instead of setting ACCERR. The clocks are 40 MHz / 20 = 2 MHz
  // and 40 MHz / 51 = 0.784 MHz. In the third case the longword at kBase + 4 is already
  // programmed, and the two-longword command at kBase runs into it at 0x1F404.
  const std::vector<Case> cases = {
      {"flash clock 2 MHz", 19, [] {}, program_words(kBase, {0}), "flash clock of 2.000 MHz"},
      {"flash clock 0.784 MHz", 50, [] {}, program_words(kBase, {0}), "flash clock of 0.784"},
      {"programmed twice", kFdiv40MHz, [] { run(program_words(kBase + 4, {0xFFFFFFFEu})); },
       program_words(kBase, {0, 0}), "0x1F404 programmed twice"},
      {"mass erase", kFdiv40MHz, [] {}, {0x0800}, "command 0x08 is not modelled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    // The restart does not touch the flash contents, so without this erase a case could trip over
    // longwords programmed by an earlier one.
    sim::flash_erase_sectors(kSector, kSector);
    set_divider(c.fdiv);
    c.before();
    try {
      launch(c.words);
      ADD_FAILURE() << "no error";
    } catch (const sim::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// While a command runs CCIF reads 0, MGBUSY 1 and the array cannot be read; the command takes
// its model time in flash clock cycles.
TEST_F(FtmreTest, TheArrayIsUnreadableWhileACommandRuns) {
  set_divider(kFdiv40MHz);
  struct Case {
    std::vector<uint16_t> words;
    uint64_t flash_clocks;
  };
  for (const Case& c : {Case{erase_words(kBase), 5000}, Case{program_words(kBase, {1}), 120},
                        Case{program_words(kBase + 8, {1, 2}), 200}}) {
    // CCIE is still on from the previous pass and CCIF is set, so the interrupt has to be disabled
    // before its pending state is cleared; otherwise the check during the busy time would find an
    // old request.
    FTMRE->FCNFG.write(0);
    NVIC_ClearPendingIRQ(FTMRE_IRQn);
    launch(c.words);
    const uint64_t start = sim::flash_operations().back().cycle;
    EXPECT_EQ(sim::peek(kFstat, 1), FTMRE_FSTAT_MGBUSY);
    FTMRE->FCNFG.write(FTMRE_FCNFG_CCIE);
    EXPECT_FALSE(sim::irq_pending(FTMRE_IRQn));
    EXPECT_THROW(mem_read32(kBase + 0x100), sim::BusFault);
    EXPECT_THROW(mem_read32(0x1E0), sim::BusFault) << "any flash address";
    while ((sim::peek(kFstat, 1) & FTMRE_FSTAT_CCIF) == 0) sim::run_ms(0.001);
    const uint64_t took = sim::now_cycles() - start;
    EXPECT_GE(took, c.flash_clocks * 40);
    // An erase takes 5000 flash clocks, which is 200000 bus cycles or 5 ms. The upper bound allows
    // one polling step of 0.001 ms, or 40 cycles, plus 200 cycles of slack.
    EXPECT_LT(took, c.flash_clocks * 40 + 40 + 200);
    EXPECT_TRUE(sim::irq_pending(FTMRE_IRQn)) << "CCIF with CCIE requests IRQ 5";
    EXPECT_NO_THROW(mem_read32(kBase + 0x100));
  }
}

TEST_F(FtmreTest, ContentsAndProgrammedStateSurviveReset) {
  set_divider(kFdiv40MHz);
  run(program_words(kBase, {0x00C0FFEEu}));
  sim::reset();
  EXPECT_EQ(flash(kBase), 0x00C0FFEEu);
  EXPECT_TRUE(sim::flash_programmed(kBase));
  EXPECT_EQ(sim::peek(kFclkdiv, 1), 0u) << "the divider must be written again";
  EXPECT_EQ(sim::peek(kFstat, 1), FTMRE_FSTAT_CCIF);
}

// A cut program clears the first half of the bits it would clear and marks its longwords
// programmed; a cut erase erases the first half of the sector. The firmware stops there.
TEST_F(FtmreTest, PowerCutLeavesTheOperationHalfDone) {
  set_divider(kFdiv40MHz);
  // Fills the second half of the sector so that a half-done erase can be told from a complete one.
  // These commands, and the one after them, are kept out of the operation list examined later by
  // flash_mark.
  for (uint32_t a = kBase + 256; a < kBase + 512; a += 4) run(program_words(a, {0x11111111u}));
  run(program_words(kBase, {0x22222222u}));
  sim::flash_mark();

  // Counts commands from here on: the first runs to its end and the second is cut.
  sim::flash_cut_after(2);
  run(program_words(kBase + 16, {0xFFFF0000u}));  // the first one runs
  EXPECT_EQ(flash(kBase + 16), 0xFFFF0000u);
  const sim::Halt halt = sim::catch_halt([] {
    // The first longword has 8 zero bits and the second 16, so half of the 24 is 12. They are
    // taken in address order and from the lowest bit up: all 8 of the first, then bits 16 to 19 of
    // the second, which leaves 0xFFF0FFFF.
    run(program_words(kBase + 8, {0xFFFFF00Fu, 0x0000FFFFu}));  // 8 + 16 bits to clear
  });
  EXPECT_TRUE(halt.halted);
  EXPECT_EQ(flash(kBase + 8), 0xFFFFF00Fu) << "the 8 bits of the first longword";
  EXPECT_EQ(flash(kBase + 12), 0xFFF0FFFFu) << "and 4 of the second: 12 of 24";
  EXPECT_TRUE(sim::flash_programmed(kBase + 12));
  ASSERT_EQ(sim::flash_operations().size(), 2u);
  EXPECT_TRUE(sim::flash_operations()[1].cut);
  EXPECT_THROW(FTMRE->FSTAT.read(), sim::PowerCut) << "the power stays off";

  restart();
  set_divider(kFdiv40MHz);
  sim::flash_cut_after(1);
  // Without catch_halt around it, the cut reaches the test as an exception. Half a sector is 256
  // bytes, so kBase + 252 is the last longword erased and kBase + 256 the first one left alone.
  EXPECT_THROW(run(erase_words(kBase)), sim::PowerCut);
  EXPECT_EQ(flash(kBase), 0xFFFFFFFFu);
  EXPECT_FALSE(sim::flash_programmed(kBase));
  EXPECT_EQ(flash(kBase + 252), 0xFFFFFFFFu);
  EXPECT_EQ(flash(kBase + 256), 0x11111111u) << "the second half as before";
  EXPECT_TRUE(sim::flash_programmed(kBase + 256));

  restart();
  set_divider(kFdiv40MHz);
  sim::flash_cut_after(1);
  sim::flash_cut_after(0);  // cancelled
  // A cut still armed would throw here. This complete erase also clears the second half that the
  // cut erase had left, which the last check of the test confirms.
  EXPECT_EQ(run(erase_words(kBase)), FTMRE_FSTAT_CCIF);
  sim::flash_cut_after(1);
  restart();  // cancels too
  set_divider(kFdiv40MHz);
  EXPECT_EQ(run(erase_words(kBase + 512)), FTMRE_FSTAT_CCIF);
  EXPECT_EQ(flash(kBase + 256), 0xFFFFFFFFu);
}

// ---- The driver ---------------------------------------------------------------------------

TEST_F(FtmreTest, DriverWritesTheCommandProtocol) {
  ASSERT_EQ(flash_set_clock(40000), FlashResult::ok);
  sim::log_start();
  // The byte values show the order in which the halves go out: 0x44332211 is loaded as 0x2211 and
  // then 0x4433, each with its high byte first.
  const uint32_t data[2] = {0x44332211u, 0x88776655u};
  EXPECT_EQ(flash_program(kBase + 0x18, data, 2), FlashResult::ok);
  const std::vector<std::string> program = {
      "FTMRE.FSTAT=0x30",   "FTMRE.FCCOBIX=0x0",  "FTMRE.FCCOBHI=0x6",  "FTMRE.FCCOBLO=0x1",
      "FTMRE.FCCOBIX=0x1",  "FTMRE.FCCOBHI=0xF4", "FTMRE.FCCOBLO=0x18", "FTMRE.FCCOBIX=0x2",
      "FTMRE.FCCOBHI=0x22", "FTMRE.FCCOBLO=0x11", "FTMRE.FCCOBIX=0x3",  "FTMRE.FCCOBHI=0x44",
      "FTMRE.FCCOBLO=0x33", "FTMRE.FCCOBIX=0x4",  "FTMRE.FCCOBHI=0x66", "FTMRE.FCCOBLO=0x55",
      "FTMRE.FCCOBIX=0x5",  "FTMRE.FCCOBHI=0x88", "FTMRE.FCCOBLO=0x77", "FTMRE.FSTAT=0x80"};
  const std::vector<sim::Access> log = sim::log_take();
  EXPECT_EQ(test::writes(log), program);
  // The last access is the read of FSTAT that saw CCIF.
  ASSERT_FALSE(log.empty());
  EXPECT_FALSE(log.back().write);
  EXPECT_EQ(log.back().address, kFstat);
  EXPECT_EQ(log.back().value & FTMRE_FSTAT_CCIF, FTMRE_FSTAT_CCIF);
  EXPECT_EQ(flash(kBase + 0x18), data[0]);
  EXPECT_EQ(flash(kBase + 0x1C), data[1]);

  EXPECT_EQ(flash_program(kBase + 0x20, data, 1), FlashResult::ok);
  // One longword needs four FCCOB words: command, address and two data halves. Each takes three
  // register writes, and FSTAT is written once before and once after, which makes 14.
  EXPECT_EQ(test::writes(sim::log_take()).size(), 2u + 3 * 4);
  EXPECT_EQ(flash_erase_sector(kBase), FlashResult::ok);
  EXPECT_EQ(
      test::writes(sim::log_take()),
      (std::vector<std::string>{"FTMRE.FSTAT=0x30", "FTMRE.FCCOBIX=0x0", "FTMRE.FCCOBHI=0xA",
                                "FTMRE.FCCOBLO=0x1", "FTMRE.FCCOBIX=0x1", "FTMRE.FCCOBHI=0xF4",
                                "FTMRE.FCCOBLO=0x0", "FTMRE.FSTAT=0x80"}));
  EXPECT_EQ(flash(kBase + 0x18), 0xFFFFFFFFu);
  EXPECT_EQ(flash_program(kBase + 2, data, 1), FlashResult::access_error);
}

TEST_F(FtmreTest, DriverRefusesALongwordCountOtherThanOneOrTwo) {
  uart_init(UART0, 115200);  // where failed checks report
  ASSERT_EQ(flash_set_clock(40000), FlashResult::ok);
  // Three elements, so that even a count of 3 names data that exists and the count itself is the
  // only thing wrong with the call.
  const uint32_t data[3] = {0, 0, 0};
  for (unsigned count : {0u, 3u}) {
    SCOPED_TRACE(count);
    sim::set_time_limit(sim::now_seconds() + 10);
    test::expect_assertion("Target/ftmre.cpp", [&] { flash_program(kBase, data, count); });
    EXPECT_TRUE(sim::flash_operations().empty());
  }
}

std::vector<uint64_t> pit_entries;
// Notes the cycle of each entry so that it can be compared with the end of the erase. TIF is
// cleared because the request would otherwise stay active and the handler would run again at once.
void pit_handler() {
  pit_entries.push_back(sim::now_cycles());
  PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF);
}

// Interrupts wait until the command is over (their handlers are in flash), and the caller's
// interrupt mask is restored.
TEST_F(FtmreTest, DriverMasksInterruptsWhileTheFlashIsBusy) {
  test::VectorTable vectors;
  vectors.irq(PIT_CH0_IRQn, pit_handler).activate();
  ASSERT_EQ(flash_set_clock(40000), FlashResult::ok);
  pit_entries.clear();
  pit_init(PIT0, 4000);  // every 0.1 ms
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  // The timer fires at 0.1 ms, so 0.15 ms holds exactly one interrupt and the erase starts between
  // two of them.
  sim::run_ms(0.15);
  ASSERT_EQ(pit_entries.size(), 1u);
  EXPECT_EQ(flash_erase_sector(kBase), FlashResult::ok);
  const sim::FlashOperation erase = sim::flash_operations().back();
  // The erase lasts 5 ms, about 50 timer periods, but an interrupt line can be pending only once,
  // so a single entry follows. It may come no earlier than 5000 * 40 cycles after the erase began.
  ASSERT_EQ(pit_entries.size(), 2u) << "one late interrupt, after the erase";
  EXPECT_GE(pit_entries[1], erase.cycle + 5000 * 40);
  EXPECT_FALSE(sim::primask());

  __disable_irq();
  EXPECT_EQ(flash_erase_sector(kBase), FlashResult::ok);
  EXPECT_TRUE(sim::primask()) << "a masked caller stays masked";
  EXPECT_EQ(pit_entries.size(), 2u);
  // The request raised during the second erase has been waiting all along and is taken as soon as
  // the mask is lifted, which brings the count to three.
  __enable_irq();
  EXPECT_EQ(pit_entries.size(), 3u);
}

// FDIV = bus MHz - 1, refused where no divider gives 0.8 .. 1.05 MHz.
TEST_F(FtmreTest, ClockDividerFromTheBusClock) {
  struct Case {
    uint32_t bus_khz;
    int fdiv;  // -1: refused
  };
  // 800 kHz with FDIV 0 is just on the lower limit, and 799 is below it. 1500 kHz falls into a
  // gap: FDIV 0 gives 1.5 MHz and FDIV 1 gives 0.75 MHz. 20500 kHz takes FDIV 20, which gives
  // 0.976 MHz.
  for (const Case& c :
       {Case{40000, 39}, Case{24000, 23}, Case{20500, 20}, Case{64000, 63}, Case{1000, 0},
        Case{800, 0}, Case{799, -1}, Case{1500, -1}, Case{64001, -1}, Case{0, -1}}) {
    SCOPED_TRACE(c.bus_khz);
    // The reset returns FCLKDIV to 0, so a refused clock can be recognised by a register that
    // still reads 0. After a write, bit 7 reads 1 to show that a divider has been loaded.
    sim::reset();
    EXPECT_EQ(flash_clock_divider(c.bus_khz), c.fdiv);
    EXPECT_EQ(flash_set_clock(c.bus_khz), c.fdiv < 0 ? FlashResult::bad_clock : FlashResult::ok);
    EXPECT_EQ(sim::peek(kFclkdiv, 1), c.fdiv < 0 ? 0u : (0x80u | static_cast<uint32_t>(c.fdiv)));
  }

  // Loaded since reset: kept when right for the bus clock, else written again unless locked.
  sim::reset();
  FTMRE->FCLKDIV.write(38);  // 1.026 MHz at 40 MHz: usable
  sim::log_start();
  EXPECT_EQ(flash_set_clock(40000), FlashResult::ok);
  EXPECT_TRUE(test::writes(sim::log_take()).empty());
  // 40 MHz / 20 = 2 MHz is outside the range, so the driver must replace this divider with 39 even
  // though one is already loaded.
  FTMRE->FCLKDIV.write(19);
  EXPECT_EQ(flash_set_clock(40000), FlashResult::ok);
  EXPECT_EQ(sim::peek(kFclkdiv, 1), 0x80u | 39u);
  sim::reset();
  // With the lock bit set, the register no longer takes a new divider before the next reset. The
  // driver can only report bad_clock, and the value reads back as loaded, locked and still 19.
  FTMRE->FCLKDIV.write(FTMRE_FCLKDIV_FDIVLCK | 19);
  EXPECT_EQ(flash_set_clock(40000), FlashResult::bad_clock);
  EXPECT_EQ(sim::peek(kFclkdiv, 1), 0xC0u | 19u);
}

}  // namespace
