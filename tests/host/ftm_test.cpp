// FlexTimer driver and model: PWM set-up arithmetic and register order, frequency changes,
// argument checks, pin routing, and the model's counter, PWM outputs, capture and pulse count.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KEA_ftm.h"
#include "KEA_uart.h"
#include "models.h"
#include "simulator.h"
#include "test_support.h"

namespace {

// These addresses are written out so that the routing tests can preset and read the SIM registers
// through sim::peek and sim::poke, without going through the driver under test.
constexpr uint32_t kSimScgc = 0x40048014u, kSimSopt0 = 0x40048004u;
constexpr uint32_t kSimPinsel0 = 0x4004800Cu, kSimPinsel1 = 0x40048010u;
constexpr const char* kUnit = "Chip/src/KEA_ftm.cpp";

// The register object's host address doubles as its chip address. The cast drops the upper half of
// a 64-bit pointer, so this works only for register blocks placed below 4 GB.
template <typename T>
uint32_t address(const Reg<T>& r) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&r));
}
// Looks at a register from outside the firmware. Unlike Reg::read, it works on a module whose
// clock gate is off, and it does not count as the read that arms the clearing of TOF. The access
// width comes from the register type.
template <typename T>
uint32_t peek(const Reg<T>& r) {
  return sim::peek(address(r), sizeof(T));
}
template <typename T>
void poke(const Reg<T>& r, uint32_t v) {
  sim::poke(address(r), sizeof(T), v);
}

// A handle that is none of the three modules (the next 4 KB slot, where nothing answers).
FTMn_e const kNoModule = reg_block<FTM_Type>(0x4003C000u);

class Ftm : public test::SimTest {
 protected:
  // The base set-up comes first because the later calls act on the simulated chip. ftm_mod is an
  // ordinary array holding the last MOD of each module, so it is zeroed here to keep one test's
  // period from reaching the next test.
  void SetUp() override {
    SimTest::SetUp();
    start_clocks();
    uart_init(UART0, 115200);  // where failed checks report
    std::fill(std::begin(ftm_mod), std::end(ftm_mod), 0u);
  }
};

// Writes of the log whose register name starts with prefix.
std::vector<std::string> writes_to(const std::vector<sim::Access>& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& w : test::writes(log)) {
    // rfind with position 0 can only match at the very start of the string, which makes this a
    // prefix test: "FTM1." selects the module's registers and leaves out the SIM writes.
    if (w.rfind(prefix, 0) == 0) out.push_back(w);
  }
  return out;
}

// A write as test::writes shows it.
std::string write_of(const char* reg, uint32_t value) {
  char text[48];
  // The logs are compared as strings, so the format has to agree with test::writes exactly:
  // upper-case hex without leading zeros, for example 20000 as 0x4E20.
  std::snprintf(text, sizeof text, "%s=0x%X", reg, value);
  return text;
}

// ---- PWM set-up ---------------------------------------------------------------------------

TEST_F(Ftm, PwmInitProgramsTheModuleInOrderWithTheGateFirst) {
  // Clock start-up and uart_init come before this and SCGC is shared by the peripherals, so the
  // expected value is the present one with only bit 7 added.
  const uint32_t scgc = sim::peek(kSimScgc, 4);
  sim::log_start();
  ftm_pwm_init(FTM2, FTM_CH0, 2000, 0);
  // The comparison is exact, so an extra, absent or swapped write fails. The gate has to lead
  // because the model throws BusFault on an unclocked FTM. MOD is 40 MHz / 2000 Hz = 20000 =
  // 0x4E20, and SC comes last because it starts the counter.
  const std::vector<std::string> expected = {
      write_of("SIM.SCGC", scgc | 0x80u),
      "SIM.PINSEL1=0x2",  // FTM2 ch 0 on PTF0
      "FTM2.C0SC=0x0",    // ELSA cleared first
      "FTM2.C0SC=0x28",   // then high-true edge-aligned PWM
      "FTM2.SC=0x0",      // counter stopped while MOD and CnV change
      "FTM2.MOD=0x4E20",
      "FTM2.CNTIN=0x0",
      "FTM2.C0V=0x0",
      "FTM2.CNT=0x0",
      "FTM2.SC=0x8",  // timer clock, prescaler 1
  };
  EXPECT_EQ(test::writes(sim::log_take()), expected);
  EXPECT_EQ(ftm_mod[2], 20000u);
  EXPECT_EQ(peek(FTM2->CONTROLS[0].CnSC), 0x28u);
}

// Same sequence as for FTM2 but without CNTIN. The duty is 20001 * 500 / 1000 = 10000.5, cut to
// 10000 = 0x2710. FTM1 is clocked by the time CNTIN is read at the end, so that BusFault comes
// from the register's absence and not from the gate.
TEST_F(Ftm, SmallModulesHaveNoCntinAndTheSetUpLeavesItAlone) {
  sim::log_start();
  ftm_pwm_init(FTM1, FTM_CH1, 2000, 500);
  const std::vector<std::string> expected = {
      "FTM1.C1SC=0x0",   "FTM1.C1SC=0x28", "FTM1.SC=0x0", "FTM1.MOD=0x4E20",
      "FTM1.C1V=0x2710", "FTM1.CNT=0x0",   "FTM1.SC=0x8",
  };
  EXPECT_EQ(writes_to(sim::log_take(), "FTM1."), expected);
  EXPECT_EQ(ftm_mod[1], 20000u);
  EXPECT_THROW(FTM1->CNTIN.read(), sim::BusFault);
}

TEST_F(Ftm, PrescalerAndModFollowTheFrequency) {
  struct Case {
    uint32_t hz, ps, mod;
  };
  // The expected prescaler is the smallest whose quotient fits 16 bits. At 611 Hz, 40 MHz / 611 =
  // 65466 still fits. At 610 Hz it would be 65573, so PS becomes 1 and MOD 20 MHz / 610 = 32786.
  // At 5 Hz only PS 7 is left: 312500 / 5 = 62500.
  const Case cases[] = {{2000, 0, 20000}, {20000, 0, 2000}, {611, 0, 65466},
                        {610, 1, 32786},  {100, 3, 50000},  {5, 7, 62500}};
  for (const Case& c : cases) {
    ftm_pwm_init(FTM2, FTM_CH0, c.hz, 0);
    EXPECT_EQ(peek(FTM2->SC), 0x08u | c.ps) << c.hz << " Hz";
    EXPECT_EQ(peek(FTM2->MOD), c.mod) << c.hz << " Hz";
    EXPECT_EQ(sim::ftm_period_counts(2), c.mod + 1) << c.hz << " Hz";
  }
}

TEST_F(Ftm, DutiesScaleByTheModulePeriod) {
  struct Case {
    const char* what;
    std::function<void()> set;
    uint32_t cnv;
  };
  // Keep the init and finit cases first. The duty and fduty calls write only CnV, and the model
  // reports a duty only for a channel already in PWM mode, which channel 1 becomes through those
  // first cases. Full duty is 20001, one above MOD, so the output never goes low; 33.3 % gives
  // 6660.3, cut to 6660.
  const Case cases[] = {
      {"init 500", [] { ftm_pwm_init(FTM2, FTM_CH1, 2000, 500); }, 10000},  // 10 000.5 truncated
      {"init 1000", [] { ftm_pwm_init(FTM2, FTM_CH1, 2000, 1000); }, 20001},
      {"finit 50.0", [] { ftm_pwm_finit(FTM2, FTM_CH1, 2000, 50.0f); }, 10000},
      {"duty 1000", [] { ftm_pwm_duty(FTM2, FTM_CH1, 1000); }, 20001},
      {"duty 0", [] { ftm_pwm_duty(FTM2, FTM_CH1, 0); }, 0},
      {"fduty 100.0", [] { ftm_pwm_fduty(FTM2, FTM_CH1, 100.0f); }, 20001},
      {"fduty 50.0", [] { ftm_pwm_fduty(FTM2, FTM_CH1, 50.0f); }, 10000},
      {"fduty 33.3", [] { ftm_pwm_fduty(FTM2, FTM_CH1, 33.3f); }, 6660},
      {"fduty 0.1", [] { ftm_pwm_fduty(FTM2, FTM_CH1, 0.1f); }, 20},
  };
  for (const Case& c : cases) {
    ftm_pwm_init(FTM2, FTM_CH0, 2000, 0);  // the module at MOD 20 000
    c.set();
    EXPECT_EQ(peek(FTM2->CONTROLS[1].CnV), c.cnv) << c.what;
    EXPECT_EQ(sim::ftm_duty_counts(2, 1), c.cnv) << c.what;
  }
}

// Changing a duty must not disturb the running counter or the other channels, so one CnV write per
// call is all that is allowed. The values are 20001 * 0.25 = 5000 (0x1388) and 20001 * 0.75 =
// 15000 (0x3A98), both cut to whole counts.
TEST_F(Ftm, DutyWritesOnlyCnv) {
  ftm_pwm_init(FTM2, FTM_CH3, 2000, 0);
  sim::log_start();
  ftm_pwm_duty(FTM2, FTM_CH3, 250);
  ftm_pwm_fduty(FTM2, FTM_CH3, 75.0f);
  const std::vector<std::string> expected = {"FTM2.C3V=0x1388", "FTM2.C3V=0x3A98"};
  EXPECT_EQ(test::writes(sim::log_take()), expected);
}

TEST_F(Ftm, FrequencyChangeKeepsCnvAndReprogramsThePeriod) {
  ftm_pwm_init(FTM2, FTM_CH0, 2000, 500);
  sim::log_start();
  ftm_pwm_freq(FTM2, 100);
  const std::vector<std::string> expected = {"FTM2.SC=0xB", "FTM2.CNTIN=0x0", "FTM2.MOD=0xC350",
                                             "FTM2.CNT=0x0"};
  EXPECT_EQ(test::writes(sim::log_take()), expected);
  // The compare value stays in counts, so the duty ratio changes with the frequency: 10000 of
  // 20001 counts was about 50 %, and 10000 of 50001 is about 20 %. A caller that wants the old
  // ratio has to set the duty again.
  EXPECT_EQ(peek(FTM2->CONTROLS[0].CnV), 10000u);
  EXPECT_EQ(ftm_mod[2], 50000u);
  EXPECT_EQ(sim::ftm_period_counts(2), 50001u);
  // The small modules change frequency without touching the CNTIN they lack.
  ftm_pwm_init(FTM0, FTM_CH0, 2000, 0);
  sim::log_start();
  ftm_pwm_freq(FTM0, 20000);
  const std::vector<std::string> small = {"FTM0.SC=0x8", "FTM0.MOD=0x7D0", "FTM0.CNT=0x0"};
  EXPECT_EQ(test::writes(sim::log_take()), small);
}

// ---- Argument checks ----------------------------------------------------------------------

TEST_F(Ftm, EachRefusedArgumentIsReportedFromItsOwnCheck) {
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  // Apart from the argument named, each call is meant to be valid, so that only the intended check
  // can stop it. 4 Hz is refused because even PS 7 gives 312500 / 4 = 78125, too large for 16
  // bits; 0 Hz has to be caught by a check of its own.
  const Case cases[] = {
      {"duty above 1000", [] { ftm_pwm_duty(FTM2, FTM_CH0, 1001); }},
      {"duty on no module", [] { ftm_pwm_duty(kNoModule, FTM_CH0, 10); }},
      {"duty on a missing channel", [] { ftm_pwm_duty(FTM0, FTM_CH2, 10); }},
      {"fduty above 100", [] { ftm_pwm_fduty(FTM2, FTM_CH0, 100.01f); }},
      {"fduty below 0", [] { ftm_pwm_fduty(FTM2, FTM_CH0, -1.0f); }},
      {"fduty on no module", [] { ftm_pwm_fduty(kNoModule, FTM_CH0, 10.0f); }},
      {"fduty on a missing channel", [] { ftm_pwm_fduty(FTM2, FTM_CH6, 10.0f); }},
      {"init at 4 Hz", [] { ftm_pwm_init(FTM2, FTM_CH0, 4, 0); }},
      {"init at 0 Hz", [] { ftm_pwm_init(FTM2, FTM_CH0, 0, 0); }},
      {"init on a missing channel", [] { ftm_pwm_init(FTM1, FTM_CH2, 2000, 0); }},
      {"finit at 4 Hz", [] { ftm_pwm_finit(FTM2, FTM_CH0, 4, 0.0f); }},
      {"finit at 0 Hz", [] { ftm_pwm_finit(FTM2, FTM_CH0, 0, 0.0f); }},
      {"finit below 0", [] { ftm_pwm_finit(FTM2, FTM_CH0, 2000, -0.5f); }},
      {"finit on no module", [] { ftm_pwm_finit(kNoModule, FTM_CH0, 2000, 0.0f); }},
      {"freq 4 Hz", [] { ftm_pwm_freq(FTM2, 4); }},
      {"freq 0 Hz", [] { ftm_pwm_freq(FTM2, 0); }},
      {"freq on no module", [] { ftm_pwm_freq(kNoModule, 2000); }},
      {"capture on FTM0", [] { ftm_input_init(FTM0, FTM_CH0, FTM_Rising, FTM_PS_1); }},
      {"capture on a missing channel", [] { ftm_input_init(FTM2, FTM_CH7, FTM_Rising, FTM_PS_1); }},
      {"capture read of a missing channel", [] { ftm_input_get(FTM1, FTM_CH3); }},
      {"pulse clock of no module", [] { ftm_pulse_init(kNoModule, FTM_PS_1, PTE0); }},
      {"interrupt of no module", [] { ftm_enable_irq(kNoModule); }},
      {"interrupt off of no module", [] { ftm_disable_irq(kNoModule); }},
  };
  ftm_pwm_init(FTM2, FTM_CH0, 2000, 0);
  // Collects the source line of each report. A line seen twice means that two cases ended in the
  // same check, so one of them did not reach the check it was written for.
  std::set<int> lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The limit is an absolute virtual time. Moving it on from the present time gives each case
    // its own ten seconds instead of letting the reports use up one common budget.
    sim::set_time_limit(sim::now_seconds() + 10);  // each report blinks for two seconds
    const test::AssertionReport report = test::expect_assertion(kUnit, c.call);
    EXPECT_TRUE(lines.insert(report.line).second) << "line " << report.line << " reused";
  }
}

TEST_F(Ftm, ExtremeButValidArgumentsPass) {
  const sim::Halt halt = sim::catch_halt([] {
    ftm_pwm_init(FTM2, FTM_CH5, 5, 1000);  // the slowest frequency, full on
    ftm_pwm_fduty(FTM2, FTM_CH5, 100.0f);
    // This call also moves the whole module from 5 Hz to 2 kHz, since the channels share one MOD.
    // Channel 5 keeps 62501 from its own 5 Hz period, and channel 0 gets 20001 * 1.5 = 30001.5,
    // cut to 30001.
    ftm_pwm_finit(FTM2, FTM_CH0, 2000, 150.0f);  // no range check here: constant high
  });
  EXPECT_FALSE(halt.halted) << halt.uart0;
  EXPECT_EQ(peek(FTM2->CONTROLS[5].CnV), 62501u) << "kept through the module's new period";
  EXPECT_EQ(peek(FTM2->CONTROLS[0].CnV), 30001u);
}

// ---- Routing ------------------------------------------------------------------------------

TEST_F(Ftm, ChannelPinsAreRoutedAndTheGateSet) {
  struct Case {
    FTMn_e ftm;
    FTM_CHn_e ch;
    uint32_t gate;
    uint32_t reg;     // SIM register that routes the channel
    uint32_t before;  // its value before
    uint32_t after;   // and after
  };
  // The starting values are chosen so that the right result needs bits both set and cleared
  // without touching neighbours. For FTM2 channel 1, 0x7 holds 3 in the channel 0 field and 1 in
  // its own; the result 0xB has 2 in its own field and still 3 beside it.
  const Case cases[] = {
      {FTM0, FTM_CH0, 1u << 5, kSimPinsel0, 0x00000300u, 0x00000200u},  // PTA0
      {FTM0, FTM_CH1, 1u << 5, kSimPinsel0, 0x00000300u, 0x00000100u},  // PTA1
      {FTM1, FTM_CH0, 1u << 6, kSimPinsel0, 0x00000000u, 0x00000400u},  // PTH2
      {FTM1, FTM_CH1, 1u << 6, kSimPinsel0, 0x00000000u, 0x00000800u},  // PTE7
      {FTM2, FTM_CH0, 1u << 7, kSimPinsel1, 0x00000001u, 0x00000002u},  // PTF0
      {FTM2, FTM_CH1, 1u << 7, kSimPinsel1, 0x00000007u, 0x0000000Bu},  // PTF1
      {FTM2, FTM_CH2, 1u << 7, kSimPinsel1, 0x00000010u, 0x00000020u},  // PTG4
      {FTM2, FTM_CH3, 1u << 7, kSimPinsel1, 0x000000C0u, 0x00000080u},  // PTG5
      {FTM2, FTM_CH4, 1u << 7, kSimPinsel1, 0x00000300u, 0x00000200u},  // PTB4
      {FTM2, FTM_CH5, 1u << 7, kSimPinsel1, 0x00000300u, 0x00000300u},  // PTB5: as it is
  };
  const uint32_t scgc = sim::peek(kSimScgc, 4);
  for (const Case& c : cases) {
    // Puts the gates back to their state before the loop. Otherwise the gate opened for channel 0
    // would let the check pass for the module's later channels even if their call never set it.
    sim::poke(kSimScgc, 4, scgc);
    sim::poke(c.reg, 4, c.before);
    ftm_port_mux(c.ftm, c.ch);
    EXPECT_EQ(sim::peek(c.reg, 4), c.after) << "channel " << int{c.ch};
    EXPECT_NE(sim::peek(kSimScgc, 4) & c.gate, 0u) << "channel " << int{c.ch};
  }
}

TEST_F(Ftm, ChannelFourTakesPtb4FromTheNmiFirst) {
  sim::log_start();
  ftm_port_mux(FTM2, FTM_CH4);
  const std::vector<std::string> sim_writes = writes_to(sim::log_take(), "SIM.");
  // An ASSERT, because the indexing below would run past the end of a shorter list. The order
  // matters: NMIE has to be off before PINSEL1 hands the pin to the timer.
  ASSERT_EQ(sim_writes.size(), 3u);
  EXPECT_EQ(sim_writes[1], "SIM.SOPT0=0xC");  // NMIE off (reset 0xE)
  EXPECT_EQ(sim_writes[2], "SIM.PINSEL1=0x0");
}

TEST_F(Ftm, PulseClockPinSelectsTheModulesTclkField) {
  struct Case {
    PTXn_e pin;
    uint32_t code;
    uint32_t sopt0;  // PTA5 is taken from the RESET function (RSTPE); the other bits stay
  };
  const Case pins[] = {{PTA5, 0, 0x0Au}, {PTE0, 1, 0x0Eu}, {PTE7, 2, 0x0Eu}};
  const FTMn_e modules[] = {FTM0, FTM1, FTM2};
  for (int m = 0; m < 3; ++m) {
    for (const Case& c : pins) {
      const unsigned shift = 24 + 2 * static_cast<unsigned>(m);
      // Starting from all ones shows that the driver clears its two-bit field before writing the
      // code. The field lies at bit 24, 26 or 28 for FTM0, FTM1 or FTM2; PTE7 on FTM2 leaves
      // 0xEFFFFFFF, and ORing the field back in must give all ones again.
      sim::poke(kSimPinsel0, 4, 0xFFFFFFFFu);
      sim::poke(kSimSopt0, 4, 0x0Eu);  // its reset value
      ftm_pulse_init(modules[m], FTM_PS_1, c.pin);
      const uint32_t pinsel0 = sim::peek(kSimPinsel0, 4);
      EXPECT_EQ((pinsel0 >> shift) & 3u, c.code) << "FTM" << m << " pin " << int{c.pin};
      EXPECT_EQ(pinsel0 | (3u << shift), 0xFFFFFFFFu) << "other fields kept";
      EXPECT_EQ(sim::peek(kSimSopt0, 4), c.sopt0) << "FTM" << m << " pin " << int{c.pin};
      EXPECT_NE(sim::peek(kSimScgc, 4) & (1u << (5 + m)), 0u);
      EXPECT_EQ(peek(modules[m]->SC), 0x18u) << "external clock, prescaler 1";
    }
  }
}

// A refused pin must leave no half-made routing behind, so the check has to come before the first
// write to PINSEL0 or SOPT0.
TEST_F(Ftm, PulseClockOnAPinWithoutAClockInputIsRefused) {
  for (const PTXn_e pin : {PTB0, PTA4, PTE1}) {
    SCOPED_TRACE("pin " + std::to_string(pin));
    const uint32_t pinsel0 = sim::peek(kSimPinsel0, 4);
    test::expect_assertion(kUnit, [pin] { ftm_pulse_init(FTM1, FTM_PS_1, pin); });
    EXPECT_EQ(sim::peek(kSimPinsel0, 4), pinsel0);
    EXPECT_EQ(sim::peek(kSimSopt0, 4), 0x0Eu);
  }
}

TEST_F(Ftm, InterruptLinesAreSeventeenToNineteen) {
  const FTMn_e modules[] = {FTM0, FTM1, FTM2};
  for (int m = 0; m < 3; ++m) {
    ftm_enable_irq(modules[m]);
    EXPECT_TRUE(sim::irq_enabled(17 + m));
  }
  ftm_disable_irq(FTM1);
  EXPECT_TRUE(sim::irq_enabled(17));
  EXPECT_FALSE(sim::irq_enabled(18));
  EXPECT_TRUE(sim::irq_enabled(19));
}

// ---- The model ----------------------------------------------------------------------------

TEST_F(Ftm, ModelRefusesRegistersAModuleDoesNotHave) {
  // Opens the gates of FTM0 and FTM1 so that the exceptions below can only come from registers or
  // channels these modules lack. FTM2 stays unclocked on purpose, for the opposite case.
  ftm_port_mux(FTM0, FTM_CH0);
  ftm_port_mux(FTM1, FTM_CH0);
  EXPECT_THROW(FTM0->CONTROLS[2].CnV.write(1), sim::BusFault);
  EXPECT_THROW(FTM0->MODE.read(), sim::BusFault);
  EXPECT_THROW(FTM1->EXTTRIG.read(), sim::BusFault);
  EXPECT_NO_THROW(FTM0->EXTTRIG.read());
  EXPECT_THROW(FTM2->SC.read(), sim::BusFault) << "FTM2 is not clocked yet";
  EXPECT_EQ(sim::peek(0x4003A054u, 4), 0x04u) << "MODE resets with WPDIS";
}

TEST_F(Ftm, BoardsSeeEachChannelsDutyAndTheModulePeriod) {
  for (FTM_CHn_e ch : {FTM_CH0, FTM_CH1, FTM_CH2, FTM_CH3}) ftm_pwm_init(FTM2, ch, 2000, 0);
  ftm_pwm_duty(FTM2, FTM_CH1, 250);
  ftm_pwm_duty(FTM2, FTM_CH2, 1000);
  EXPECT_EQ(sim::ftm_duty_counts(2, 0), 0u);
  EXPECT_EQ(sim::ftm_duty_counts(2, 1), 5000u);
  EXPECT_EQ(sim::ftm_duty_counts(2, 2), 20001u);  // above MOD: always on
  EXPECT_EQ(sim::ftm_period_counts(2), 20001u);
  // Channel 4 has a compare value but its CnSC was never set up for PWM, so the model must report
  // 0 rather than 7000 counts.
  poke(FTM2->CONTROLS[4].CnV, 7000);
  EXPECT_EQ(sim::ftm_duty_counts(2, 4), 0u) << "not a PWM channel";
  ftm_pwm_freq(FTM2, 100);
  EXPECT_EQ(sim::ftm_period_counts(2), 50001u);
  EXPECT_EQ(sim::ftm_duty_counts(2, 1), 5000u) << "not rescaled";
  FTM2->SC.write(0);
  EXPECT_EQ(sim::ftm_duty_counts(2, 1), 0u) << "counter stopped";
  EXPECT_THROW(sim::ftm_duty_counts(0, 2), sim::Error);
  EXPECT_THROW(sim::ftm_period_counts(3), sim::Error);
}

TEST_F(Ftm, CounterRunsInVirtualTimeThroughThePrescaler) {
  struct Case {
    uint32_t hz;
    uint32_t counts_per_10us;
  };
  // 10 us at 40 MHz is 400 counts, and with PS 3 it is 400 / 8 = 50. Both stay far below MOD, so
  // the counter does not wrap and a plain subtraction is enough.
  for (const Case& c : {Case{2000, 400}, Case{100, 50}}) {  // PS 0 and PS 3 at 40 MHz
    ftm_pwm_init(FTM2, FTM_CH0, c.hz, 0);
    const uint32_t before = peek(FTM2->CNT);
    sim::run_ms(0.01);
    EXPECT_EQ(peek(FTM2->CNT) - before, c.counts_per_10us) << c.hz << " Hz";
  }
}

// One period is 20001 / 40 MHz, just over 0.5 ms, so the two waits end at 0.4 ms and 0.6 ms, on
// either side of the first overflow. The last check makes sure that clearing the flag leaves the
// clock source and prescaler as they were.
TEST_F(Ftm, OverflowSetsTofWhichClearsAfterARead) {
  ftm_pwm_init(FTM2, FTM_CH0, 2000, 0);
  sim::run_ms(0.4);
  EXPECT_EQ(peek(FTM2->SC) & FTM_SC_TOF, 0u);
  sim::run_ms(0.2);  // past one period of 0.5 ms
  EXPECT_NE(peek(FTM2->SC) & FTM_SC_TOF, 0u);
  FTM2->SC.write(0x08);  // a write of 0 without a read that saw the flag leaves it set
  EXPECT_NE(peek(FTM2->SC) & FTM_SC_TOF, 0u);
  ftm_clear_overflag(FTM2);
  EXPECT_EQ(peek(FTM2->SC) & FTM_SC_TOF, 0u);
  EXPECT_EQ(peek(FTM2->SC), 0x08u);
}

int overflows = 0;
// The flag has to be cleared here: while TOF stays set the request stays active, and the handler
// would run again at once instead of once per period.
void on_ftm0_overflow() {
  ++overflows;
  ftm_clear_overflag(FTM0);
}

TEST_F(Ftm, OverflowInterruptArrivesOncePerPeriod) {
  static test::VectorTable table;
  table.irq(FTM0_IRQn, on_ftm0_overflow).activate();
  overflows = 0;
  ftm_pwm_init(FTM0, FTM_CH0, 2000, 500);
  // Set after ftm_pwm_init, which writes the whole SC register and would clear TOIE again.
  FTM0->SC.set_bits(FTM_SC_TOIE);
  ftm_enable_irq(FTM0);
  // 5.2 ms holds 10.4 periods. Ending well inside a period keeps the expected count of 10 clear of
  // small timing differences.
  sim::run_ms(5.2);
  EXPECT_EQ(overflows, 10);
}

// An overflow that finds TOF still set loses that tick, counted by the model; only while TOIE is
// set (a counter whose overflows nobody waits for loses none), also on the external clock.
TEST_F(Ftm, OverflowsWhileTofIsStillSetAreLostTicks) {
  static test::VectorTable table;
  table.irq(FTM0_IRQn, on_ftm0_overflow);
  struct Case {
    const char* what;
    bool toie;
    bool answered;  // a handler clears TOF at every overflow
    bool loses;     // every overflow but the first is lost
  };
  const Case cases[] = {
      {"answered", true, true, false},
      {"unanswered", true, false, true},
      {"no overflow interrupt", false, false, false},
  };
  int seen = 0;  // overflows in the run, as the answering handler saw them
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    table.activate();
    overflows = 0;
    ftm_pwm_init(FTM0, FTM_CH0, 2000, 500);  // overflows every MOD + 1 counts, about 0.5 ms
    if (c.toie) FTM0->SC.set_bits(FTM_SC_TOIE);
    if (c.answered) ftm_enable_irq(FTM0);
    sim::run_ms(5.2);
    if (c.answered) seen = overflows;
    sim::Chip& chip = sim::Simulator::current().chip();
    chip.sync();  // the counter's overflows up to now, also those no event was planned for
    const sim::TickLosses& l = chip.ftm(0).tick_losses();
    const uint64_t lost = c.loses ? static_cast<uint64_t>(seen - 1) : 0;
    EXPECT_EQ(l.count, lost);
    if (lost > 0) {
      EXPECT_EQ(l.last_cycle - l.first_cycle, (lost - 1) * (peek(FTM0->MOD) + 1))
          << "a period apart";
    }
  }
  EXPECT_GE(seen, 9);
  // Pulses on the external clock pin: the 2nd and 3rd overflow of MOD + 1 = 4 pulses are lost.
  SetUp();
  ftm_pulse_init(FTM0, FTM_PS_1, PTE0);
  FTM0->MOD.write(3);
  FTM0->SC.set_bits(FTM_SC_TOIE);
  sim::pin_input(PTE0, 0);
  for (int p = 0; p < 12; ++p) {
    sim::pin_input(PTE0, 1);
    sim::pin_input(PTE0, 0);
    sim::run_ms(0.01);
  }
  sim::Simulator::current().chip().sync();
  EXPECT_EQ(sim::Simulator::current().chip().ftm(0).tick_losses().count, 2u);
}

TEST_F(Ftm, CaptureLatchesTheCountOnTheConfiguredEdge) {
  struct Case {
    FTM_Input_cfg cfg;
    int edge_level;  // the level the pin goes to
    bool captures;
  };
  const Case cases[] = {
      {FTM_Rising, 1, true},   {FTM_Rising, 0, false},           {FTM_Falling, 0, true},
      {FTM_Falling, 1, false}, {FTM_Rising_or_Falling, 1, true}, {FTM_Rising_or_Falling, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cfg " << int{c.cfg} << " to " << c.edge_level);
    // Puts the pin at the opposite level first, so that the later change is one single edge in the
    // wanted direction. Earlier cases leave the channel capturing on this pin, so this change can
    // itself set a flag, which is cleared before the measurement.
    sim::pin_input(PTF0, 1 - c.edge_level);
    ftm_input_init(FTM2, FTM_CH0, c.cfg, FTM_PS_8);
    ftm2_Input_test_handler();  // flags of earlier cases cleared
    // A marker that shows whether a capture took place. At 40 MHz / 8 a wait of 0.1 ms is 500
    // counts, so a latched value cannot be mistaken for 0xBEEF, and the second wait moves the
    // counter on so that reading CNT late would not match either.
    poke(FTM2->CONTROLS[0].CnV, 0xBEEF);
    sim::run_ms(0.1);
    const uint32_t count = peek(FTM2->CNT);
    EXPECT_GT(count, 0u);
    sim::pin_input(PTF0, c.edge_level);
    sim::run_ms(0.1);
    EXPECT_EQ(ftm_input_get(FTM2, FTM_CH0), c.captures ? count : 0xBEEFu);
    EXPECT_EQ((peek(FTM2->CONTROLS[0].CnSC) & FTM_CnSC_CHF) != 0, c.captures);
    EXPECT_EQ(peek(FTM2->STATUS), c.captures ? 1u : 0u);
    ftm_input_clean(FTM2);
  }
}

TEST_F(Ftm, CaptureInterruptRunsTheHandlerWhichClearsTheFlags) {
  static test::VectorTable table;
  table.irq(FTM2_IRQn, ftm2_Input_test_handler).activate();
  sim::pin_input(PTG5, 1);  // FTM2 ch 3
  ftm_input_init(FTM2, FTM_CH3, FTM_Falling, FTM_PS_1);
  ftm_enable_irq(FTM2);
  // Exception numbers put the 16 system entries before IRQ 0, hence the offset. The count may grow
  // by exactly one: a handler that left the channel flag set would be entered again.
  const uint64_t before = sim::exceptions_taken(16 + FTM2_IRQn);
  sim::pin_input(PTG5, 0);
  sim::run_ms(0.01);
  EXPECT_EQ(sim::exceptions_taken(16 + FTM2_IRQn), before + 1);
  EXPECT_EQ(peek(FTM2->STATUS), 0u);
  EXPECT_FALSE(sim::irq_pending(FTM2_IRQn));
  sim::pin_input(PTC3, 1);  // the channel's pin when not routed to PTG5: nothing happens
  sim::pin_input(PTC3, 0);
  EXPECT_EQ(sim::exceptions_taken(16 + FTM2_IRQn), before + 1);
}

TEST_F(Ftm, PulsesOnTheClockPinAreCountedThroughThePrescaler) {
  ftm_pulse_init(FTM1, FTM_PS_1, PTE0);
  sim::ftm_pulses(1, 25);
  EXPECT_EQ(ftm_pulse_get(FTM1), 25u);
  // Edges on the pin itself count on the rising side only; other clock pins do not count.
  for (int i = 0; i < 3; ++i) {
    sim::pin_input(PTE0, 1);
    sim::pin_input(PTE0, 0);
    sim::pin_input(PTE7, 1);
    sim::pin_input(PTE7, 0);
  }
  EXPECT_EQ(ftm_pulse_get(FTM1), 28u);
  sim::run_ms(1);
  EXPECT_EQ(ftm_pulse_get(FTM1), 28u) << "the timer clock does not count";
  ftm_clean(FTM1);
  EXPECT_EQ(ftm_pulse_get(FTM1), 0u);
  sim::ftm_pulses(1, 70000);  // MOD at its reset value: a free-running 16-bit count
  EXPECT_EQ(ftm_pulse_get(FTM1), 70000u - 65536u);

  // With a prescaler of 4, 103 pulses make 25 whole counts and the remaining three do not show.
  ftm_pulse_init(FTM2, FTM_PS_4, PTE7);
  sim::ftm_pulses(2, 103);
  EXPECT_EQ(ftm_pulse_get(FTM2), 25u);
  EXPECT_EQ(ftm_pulse_get(FTM1), 70000u - 65536u) << "pulses reach only their module";
}

// Pulses come through the pin: a counter counts them only while its clock pin reaches it.
TEST_F(Ftm, PulsesOnPta5CountOnlyWhileItIsNotTheResetPin) {
  ftm_pulse_init(FTM0, FTM_PS_1, PTA5);
  // ftm_pulses names the module and pin_pulses the pin, but both must pass the same routing, so
  // they add up to 10 + 3 = 13 here and add nothing once PTA5 is the RESET pin.
  sim::ftm_pulses(0, 10);
  EXPECT_EQ(ftm_pulse_get(FTM0), 10u);
  sim::pin_pulses(PTA5, 3);
  EXPECT_EQ(ftm_pulse_get(FTM0), 13u);
  sim::poke(kSimSopt0, 4, 0x0Eu);  // RSTPE set again: PTA5 is the RESET pin
  sim::ftm_pulses(0, 10);
  sim::pin_pulses(PTA5, 3);
  EXPECT_EQ(ftm_pulse_get(FTM0), 13u);
  sim::pin_pulses(PTE0, 4);  // TCLK1, which FTM0 does not select
  EXPECT_EQ(ftm_pulse_get(FTM0), 13u);
}

}  // namespace
