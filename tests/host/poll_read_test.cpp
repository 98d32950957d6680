// A poll loop's reads (Reg::poll_read) against the same loop of plain reads: the host may make a
// loop's reads in one step where the register cannot change, but the reads must be the same
// reads, at the same bus cycles, with the same values, and the loop's count must run out at the
// same read; an interrupt that falls due meanwhile must be taken at the same cycle.
#include <vector>

#include "KEA_i2c.h"
#include "KEA_pit.h"
#include "cortex_m0plus.h"
#include "sim_imu.h"
#include "test_support.h"

namespace {

constexpr uint32_t kS = I2C0_BASE + 3;
uint64_t tick_at = 0;
void note_tick() {
  tick_at = sim::now_cycles();
  PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF);
  PIT->CHANNEL[0].TCTRL.write(0);
}

struct Wait {
  std::vector<sim::Access> reads;
  uint32_t left;   // the loop's count when it ended
  uint64_t ended;  // the cycle it ended at
  uint64_t tick;   // when the interrupt's handler ran (0: none)
};

// Starts a byte on I2C0 (SCL held low when `stuck`, so that it never ends), with a PIT tick due
// after `tick_cycles` (0: none), and waits for its end reading S at most `polls` times.
template <typename Read>
Wait wait_for_byte(bool stuck, uint32_t polls, uint32_t tick_cycles, Read read) {
  sim::reset();
  wdog_disable();
  ics_init();
  EXPECT_EQ(i2c_init(I2C_0, PTB7, PTB6, 400000), 384615u);
  static test::VectorTable vectors;  // lives on: the chip takes its handlers from it
  vectors.irq(PIT_CH0_IRQn, note_tick).activate();
  tick_at = 0;
  if (tick_cycles != 0) {
    pit_init(PIT0, tick_cycles);
    NVIC_EnableIRQ(PIT_CH0_IRQn);
    __enable_irq();
  }
  sim::imu_hold_scl_low(stuck);
  I2C_Type& i2c = *reg_block<I2C_Type>(I2C0_BASE);
  i2c.C1.write(I2C_C1_IICEN | I2C_C1_MST | I2C_C1_TX);
  sim::log_start();
  i2c.D.write(0x68 << 1);
  uint32_t left = polls;
  for (; left != 0; --left) {
    if ((read(i2c.S, left) & I2C_S_IICIF) != 0) break;
  }
  Wait w{{}, left, sim::now_cycles(), tick_at};
  for (const sim::Access& a : sim::log_take()) {
    if (!a.write && a.address == kS) w.reads.push_back(a);
  }
  sim::log_stop();
  __disable_irq();
  sim::imu_hold_scl_low(false);
  return w;
}

TEST(PollRead, MakesTheSameReadsAtTheSameCyclesAsPlainReads) {
  struct Case {
    const char* what;
    bool stuck;
    uint32_t polls, tick_cycles;
  };
  const Case cases[] = {
      {"the byte ends", false, 2000, 0},
      {"the count runs out first", true, 700, 0},
      {"a tick falls due during the wait", false, 2000, 400},
      {"a tick falls due, the count runs out", true, 900, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Wait plain = wait_for_byte(c.stuck, c.polls, c.tick_cycles,
                                     [](Reg<uint8>& s, uint32_t&) { return s.read(); });
    const Wait polled =
        wait_for_byte(c.stuck, c.polls, c.tick_cycles,
                      [](Reg<uint8>& s, uint32_t& left) { return s.poll_read(left); });
    ASSERT_EQ(polled.reads.size(), plain.reads.size());
    for (size_t i = 0; i < plain.reads.size(); ++i) {
      EXPECT_EQ(polled.reads[i].cycle, plain.reads[i].cycle) << "read " << i;
      EXPECT_EQ(polled.reads[i].value, plain.reads[i].value) << "read " << i;
    }
    EXPECT_EQ(polled.left, plain.left);
    EXPECT_EQ(polled.ended, plain.ended);
    EXPECT_EQ(polled.tick, plain.tick);
    if (c.stuck) {
      EXPECT_EQ(plain.left, 0u) << "the count ran out";
      EXPECT_EQ(plain.reads.size(), c.polls);
    } else {
      EXPECT_GT(plain.left, 0u) << "the byte ended";
    }
    if (c.tick_cycles != 0) {
      EXPECT_NE(plain.tick, 0u) << "the tick came during the wait";
    }
  }
}

// SysTick's COUNTFLAG clears when CSR is read: the wait's reads return 0 until the wrap, and the
// read that sees the flag clears it, whether the loop's reads were made in one step or not.
TEST(PollRead, AWaitOnAFlagThatAReadClearsEndsAtTheSameRead) {
  const auto wait = [](bool polled) {
    sim::reset();
    wdog_disable();
    ics_init();
    SysTick->RVR.write(5000);
    SysTick->CVR.write(0);
    sim::log_start();
    SysTick->CSR.write(SysTick_CSR_CLKSOURCE | SysTick_CSR_ENABLE);
    while (((polled ? SysTick->CSR.poll_read() : SysTick->CSR.read()) & SysTick_CSR_COUNTFLAG) ==
           0) {
    }
    std::vector<sim::Access> reads;
    for (const sim::Access& a : sim::log_take()) {
      if (!a.write) reads.push_back(a);
    }
    sim::log_stop();
    EXPECT_EQ(SysTick->CSR.read() & SysTick_CSR_COUNTFLAG, 0u) << "the flag's read cleared it";
    return reads;
  };
  const std::vector<sim::Access> plain = wait(false);
  const std::vector<sim::Access> polled = wait(true);
  ASSERT_GT(plain.size(), 100u);
  ASSERT_EQ(polled.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(polled[i].cycle, plain[i].cycle) << "read " << i;
    EXPECT_EQ(polled[i].value, plain[i].value) << "read " << i;
  }
  EXPECT_NE(plain.back().value & SysTick_CSR_COUNTFLAG, 0u);
}

}  // namespace
