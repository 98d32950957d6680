// I2C driver and I2C model: set-up and routing, the SCL divider, the register sequences of a
// write and of burst reads, the time bytes take on the wire, refused bytes, a bus held low, the
// interrupt request, and refused arguments. The BMX055 model is the device on I2C0 (0x18, 0x68).
#include <functional>
#include <string>
#include <vector>

#include "KEA_i2c.h"
#include "sim_imu.h"
#include "test_support.h"

namespace {

constexpr const char* kUnit = "Chip/src/KEA_i2c.cpp";
constexpr uint32_t kS = I2C0_BASE + 3, kC1 = I2C0_BASE + 2, kD = I2C0_BASE + 4;
constexpr uint8_t kAcc = 0x18, kGyro = 0x68, kNobody = 0x30;
constexpr uint64_t kByte400k = 9 * 104;  // bus cycles of a byte at F = 0x16 (384.6 kHz)

// The writes of the log to one module's registers.
std::vector<std::string> module_writes(const std::vector<sim::Access>& log, const char* module) {
  std::vector<std::string> out;
  for (const std::string& w : test::writes(log)) {
    if (w.rfind(module, 0) == 0) out.push_back(w);
  }
  return out;
}

class I2c : public test::SimTest {
 protected:
  void SetUp() override { restart(); }
  // A fresh chip as the fixture makes it: reset, watchdog off, clocks up.
  void restart() {
    SimTest::SetUp();
    start_clocks_and_uart0();
  }
  static void open_imu_bus() { ASSERT_EQ(i2c_init(I2C_0, PTB7, PTB6, 400000), 384615u); }
  static uint8_t status() { return static_cast<uint8_t>(sim::peek(kS, 1)); }
  static uint8_t control() { return static_cast<uint8_t>(sim::peek(kC1, 1)); }
  // The module is no longer master, has no flag left, and the bus is free.
  static void expect_released() {
    EXPECT_EQ(control(), I2C_C1_IICEN);
    EXPECT_EQ(status() & (I2C_S_IICIF | I2C_S_ARBL | I2C_S_BUSY), 0);
  }
};

// ---- Set-up -------------------------------------------------------------------------------

TEST_F(I2c, InitRoutesGatesPullsUpAndEnablesEachModuleOnEitherPinPair) {
  struct Case {
    I2Cn_e module;
    PTXn_e scl, sda;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {I2C_0,
       PTB7,
       PTB6,
       {"SIM.SCGC=0x13000", "SIM.PINSEL0=0x20", "PORT.PUE0=0x108000", "PORT.PUE0=0x10C000",
        "I2C0.C1=0x0", "I2C0.F=0x16", "I2C0.C1=0x80"}},
      {I2C_0,
       PTA3,
       PTA2,
       {"SIM.SCGC=0x13000", "SIM.PINSEL0=0x0", "PORT.PUE0=0x100008", "PORT.PUE0=0x10000C",
        "I2C0.C1=0x0", "I2C0.F=0x16", "I2C0.C1=0x80"}},
      {I2C_1,
       PTE1,
       PTE0,
       {"SIM.SCGC=0x23000", "SIM.PINSEL1=0x0", "PORT.PUE1=0x2", "PORT.PUE1=0x3", "I2C1.C1=0x0",
        "I2C1.F=0x16", "I2C1.C1=0x80"}},
      {I2C_1,
       PTH4,
       PTH3,
       {"SIM.SCGC=0x23000", "SIM.PINSEL1=0x400", "PORT.PUE1=0x10000000", "PORT.PUE1=0x18000000",
        "I2C1.C1=0x0", "I2C1.F=0x16", "I2C1.C1=0x80"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "I2C" << int{c.module} << " SCL pin " << int{c.scl});
    SimTest::SetUp();  // without UART0, whose routing and pull-ups would show in the log
    start_clocks();
    sim::poke(0x4004800Cu, 4, c.scl == PTA3 ? SIM_PINSEL0_I2C0PS : 0);  // the other pair before
    sim::log_start();
    EXPECT_EQ(i2c_init(c.module, c.scl, c.sda, 400000), 384615u);
    EXPECT_EQ(test::writes(sim::log_take()), c.expected);
  }
}

TEST_F(I2c, DeviceAnswersOnlyOnThePinsItIsWiredTo) {
  uint8_t id = 0;
  i2c_init(I2C_0, PTA3, PTA2, 400000);
  EXPECT_EQ(i2c_read_regs(I2C_0, kAcc, 0x00, &id, 1), I2cResult::no_ack_address);
  open_imu_bus();
  EXPECT_EQ(i2c_read_regs(I2C_0, kAcc, 0x00, &id, 1), I2cResult::ok);
  EXPECT_EQ(id, 0xFA);
}

// ---- SCL rate -----------------------------------------------------------------------------

TEST_F(I2c, DividerGivesTheFastestRateNotAboveTheLimitPreferringMultiplierOne) {
  struct Row {
    int bus_khz;
    uint32_t max_hz;
    uint8_t code;
    uint32_t rate;
  };
  const Row rows[] = {
      {40000, 400000, 0x16, 384615},    // 104: 96 would give 416.7 kHz
      {40000, 100000, 0x2A, 89285},     // x1 x 448; x4 x 104 would reach 96.2 kHz
      {40000, 1000000, 0x07, 1000000},  // exactly 40
      {40000, 2000000, 0x00, 2000000},  // the smallest divider, 20
      {40000, 5000000, 0x00, 2000000},  // no faster rate exists
      {40000, 10000, 0x7B, 9765},       // beyond x1 x 3840: x2 x 2048
      {40000, 2604, 0xBF, 2604},        // x4 x 3840, the slowest
      {40000, 1, 0xBF, 2604},           // even that is too fast: the slowest
      {40000, 0, 0xBF, 2604},          {20000, 400000, 0x0E, 357142},  // 56
  };
  for (const Row& r : rows) {
    bus_clk_khz = r.bus_khz;
    SCOPED_TRACE(testing::Message() << r.bus_khz << " kHz bus, at most " << r.max_hz << " Hz");
    EXPECT_EQ(i2c_divider_code(r.max_hz), r.code);
    EXPECT_EQ(i2c_rate_hz(r.code), r.rate);
  }
  EXPECT_EQ(i2c_rate_hz(0xC0), 0u) << "reserved multiplier";
}

TEST_F(I2c, RateNeverExceedsTheLimitAndNeverFallsAsTheLimitRises) {
  uint32_t previous = 0;
  for (uint32_t max_hz = 2604; max_hz <= 2100000; max_hz += max_hz / 97 + 1) {
    const uint32_t rate = i2c_rate_hz(i2c_divider_code(max_hz));
    ASSERT_LE(rate, max_hz);
    ASSERT_GE(rate, previous) << max_hz << " Hz";
    previous = rate;
  }
}

// A byte lasts 9 SCL periods of MULT x divider bus cycles, from the write of D to IICIF, with
// TCF low meanwhile.
TEST_F(I2c, ByteTakesNineSclPeriodsAtTheProgrammedRate) {
  struct Row {
    uint32_t max_hz;
    uint64_t byte_cycles;
  };
  for (const Row& r : {Row{400000, kByte400k}, Row{100000, 9 * 448}, Row{10000, 9 * 2 * 2048}}) {
    SCOPED_TRACE(testing::Message() << r.max_hz << " Hz");
    i2c_init(I2C_0, PTB7, PTB6, r.max_hz);
    sim::log_start();
    ASSERT_EQ(i2c_write_reg(I2C_0, kAcc, 0x11, 0x00), I2cResult::ok);
    const std::vector<sim::Access> log = sim::log_take();
    uint64_t sent = 0, ended = 0;
    for (const sim::Access& a : log) {
      if (a.write && a.address == kD && sent == 0) sent = a.cycle;
      if (!a.write && a.address == kS && sent != 0 && ended == 0) {
        if (a.value & I2C_S_IICIF) {
          ended = a.cycle;
        } else {
          EXPECT_EQ(a.value & I2C_S_TCF, 0u) << "TCF low while the byte is on the wire";
        }
      }
    }
    EXPECT_GE(ended - sent, r.byte_cycles);
    EXPECT_LE(ended - sent, r.byte_cycles + 3) << "seen at the first poll after its end";
  }
}

// ---- Register sequences -------------------------------------------------------------------

TEST_F(I2c, RegisterWriteIsStartAddressRegisterValueStop) {
  open_imu_bus();
  sim::imu_bus_trace_start();
  sim::log_start();
  EXPECT_EQ(i2c_write_reg(I2C_0, kAcc, 0x0F, 0x05), I2cResult::ok);
  const std::vector<std::string> expected = {
      "I2C0.C1=0xB0",                // master (START), transmit
      "I2C0.D=0x30",  "I2C0.S=0x2",  // address + write; IICIF cleared
      "I2C0.D=0xF",   "I2C0.S=0x2",  // register
      "I2C0.D=0x5",   "I2C0.S=0x2",  // value
      "I2C0.C1=0x80",                // STOP
  };
  EXPECT_EQ(module_writes(sim::log_take(), "I2C0"), expected);
  const std::vector<std::string> wire = {"S", "W 30 A", "W 0F A", "W 05 A", "P"};
  EXPECT_EQ(sim::imu_bus_trace(), wire);
  EXPECT_EQ(sim::imu_register(kAcc, 0x0F), 0x05);
  expect_released();
}

TEST_F(I2c, BurstReadAcknowledgesAllButTheLastByteAndStopsBeforeReadingIt) {
  open_imu_bus();
  // At the gyroscope's reset range (+-2000 deg/s, 16.384 counts per deg/s).
  const float gyro[3] = {100.0f, -50.0f, 2000.0f};  // 0x0666, 0xFCCD, 0x7FFF (saturated)
  const float acc[3] = {};
  sim::imu_set(gyro, acc);
  struct Case {
    uint8_t address, first_reg, count;
    std::vector<uint8_t> bytes;
    std::vector<std::string> control;  // C1 writes from the repeated START on
    std::vector<std::string> wire;
  };
  const Case cases[] = {
      {kGyro,
       0x02,
       6,
       {0x66, 0x06, 0xCD, 0xFC, 0xFF, 0x7F},
       {"I2C0.C1=0xB4", "I2C0.C1=0xA0", "I2C0.C1=0xA8", "I2C0.C1=0x88", "I2C0.C1=0x80"},
       {"S", "W D0 A", "W 02 A", "Sr", "W D1 A", "R 66 A", "R 06 A", "R CD A", "R FC A", "R FF A",
        "R 7F N", "P"}},
      {kAcc,
       0x00,
       1,
       {0xFA},
       {"I2C0.C1=0xB4", "I2C0.C1=0xA8", "I2C0.C1=0x88", "I2C0.C1=0x80"},
       {"S", "W 30 A", "W 00 A", "Sr", "W 31 A", "R FA N", "P"}},
      {kGyro,
       0x0F,
       2,
       {0x00, 0x80},
       {"I2C0.C1=0xB4", "I2C0.C1=0xA0", "I2C0.C1=0xA8", "I2C0.C1=0x88", "I2C0.C1=0x80"},
       {"S", "W D0 A", "W 0F A", "Sr", "W D1 A", "R 00 A", "R 80 N", "P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "0x" << std::hex << int{c.address} << " reg 0x"
                                    << int{c.first_reg} << std::dec << " x" << int{c.count});
    std::vector<uint8_t> data(c.count, 0xEE);
    sim::imu_bus_trace_start();
    sim::log_start();
    ASSERT_EQ(i2c_read_regs(I2C_0, c.address, c.first_reg, data.data(), c.count), I2cResult::ok);
    EXPECT_EQ(data, c.bytes);
    const std::vector<sim::Access> log = sim::log_take();
    std::vector<std::string> control = module_writes(log, "I2C0.C1");
    ASSERT_FALSE(control.empty());
    EXPECT_EQ(control.front(), "I2C0.C1=0xB0") << "START in transmit mode";
    control.erase(control.begin());
    EXPECT_EQ(control, c.control);
    // Two bytes written before the repeated START, the address after it; then one read of D
    // starts each byte (the first read a dummy) and the next takes it; the last starts nothing.
    EXPECT_EQ(test::accesses_to(log, kD).size(), 3u + 1u + c.count);
    EXPECT_EQ(sim::imu_bus_trace(), c.wire);
    expect_released();
  }
}

// ---- Refused bytes and a bus held low -----------------------------------------------------

TEST_F(I2c, RefusedAddressOrByteEndsTheTransferWithStopAndTheBusStaysUsable) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    std::function<I2cResult()> transfer;
    I2cResult expected;
    std::vector<std::string> wire;
  };
  const Case cases[] = {
      {"nobody at the address (read)",
       [] {},
       [] {
         uint8_t byte = 0;
         return i2c_read_regs(I2C_0, kNobody, 0x00, &byte, 1);
       },
       I2cResult::no_ack_address,
       {"S", "W 60 N", "P"}},
      {"part not answering its address (write)",
       [] { sim::imu_nack_address(kGyro, true); },
       [] { return i2c_write_reg(I2C_0, kGyro, 0x0F, 0x01); },
       I2cResult::no_ack_address,
       {"S", "W D0 N", "P"}},
      {"register address refused (read)",
       [] { sim::imu_nack_data(kAcc, true); },
       [] {
         uint8_t bytes[6] = {};
         return i2c_read_regs(I2C_0, kAcc, 0x02, bytes, 6);
       },
       I2cResult::no_ack_data,
       {"S", "W 30 A", "W 02 N", "P"}},
      {"register address refused (write)",
       [] { sim::imu_nack_data(kAcc, true); },
       [] { return i2c_write_reg(I2C_0, kAcc, 0x0F, 0x05); },
       I2cResult::no_ack_data,
       {"S", "W 30 A", "W 0F N", "P"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    open_imu_bus();
    c.fault();
    sim::imu_bus_trace_start();
    EXPECT_EQ(c.transfer(), c.expected);
    EXPECT_EQ(sim::imu_bus_trace(), c.wire);
    expect_released();
    EXPECT_EQ(sim::imu_register(kAcc, 0x0F), 0x03) << "nothing written";
    EXPECT_EQ(sim::imu_register(kGyro, 0x0F), 0x00) << "nothing written";
    sim::imu_nack_address(kGyro, false);
    sim::imu_nack_data(kAcc, false);
    EXPECT_EQ(i2c_write_reg(I2C_0, kAcc, 0x0F, 0x08), I2cResult::ok) << "the next one goes through";
  }
}

// A device holding a line low ends a transfer within a few byte times, never as master: with
// SDA low the bus is busy or arbitration is lost, with SCL low the byte never ends and the
// driver sends STOP, which reaches the wire when the line is let go. Then the bus works again.
TEST_F(I2c, BusHeldLowEndsTheTransferInBoundedTimeAndRecoversWhenLetGo) {
  struct Case {
    const char* what;
    std::function<void()> hold;
    std::function<void()> let_go;
    I2cResult expected;
    std::vector<std::string> wire;
    uint64_t max_cycles;
  };
  const Case cases[] = {
      {"SDA low before the transfer",
       [] { sim::imu_hold_sda_low(true); },
       [] { sim::imu_hold_sda_low(false); },
       I2cResult::bus_busy,
       {"SDA low"},
       2 * kByte400k * 3 + 20},
      {"SDA low after the read address",
       [] { sim::imu_hold_sda_low(true, 3); },
       [] { sim::imu_hold_sda_low(false); },
       I2cResult::arbitration_lost,
       {"S", "W D0 A", "W 02 A", "Sr", "W D1 A", "SDA low", "R 00 A", "R 00 A", "R 00 A", "R 00 A",
        "R 00 A", "R 00 ARBL"},
       9 * kByte400k + 200},
      {"SCL low",
       [] { sim::imu_hold_scl_low(true); },
       [] { sim::imu_hold_scl_low(false); },
       I2cResult::timeout,
       {"SCL low", "S", "P held"},
       2 * kByte400k * 3 + 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    open_imu_bus();
    sim::imu_bus_trace_start();
    c.hold();
    uint8_t bytes[6] = {};
    const uint64_t before = sim::now_cycles();
    EXPECT_EQ(i2c_read_regs(I2C_0, kGyro, 0x02, bytes, 6), c.expected);
    const uint64_t spent = sim::now_cycles() - before;
    EXPECT_LE(spent, c.max_cycles);
    EXPECT_EQ(sim::imu_bus_trace(), c.wire);
    EXPECT_EQ(control() & I2C_C1_MST, 0) << "not master";
    EXPECT_EQ(status() & (I2C_S_IICIF | I2C_S_ARBL), 0) << "flags cleared";
    EXPECT_NE(status() & I2C_S_BUSY, 0) << "the line is still held";
    c.let_go();
    EXPECT_EQ(status() & I2C_S_BUSY, 0) << "STOP on the wire once let go";
    const std::vector<std::string> released = sim::imu_bus_trace();
    ASSERT_FALSE(released.empty());
    EXPECT_EQ(released.back(), "P");
    EXPECT_EQ(i2c_read_regs(I2C_0, kGyro, 0x00, bytes, 1), I2cResult::ok);
    EXPECT_EQ(bytes[0], 0x0F);
  }
}

// ---- Interrupt request and refused arguments ----------------------------------------------

void clear_and_stop_i2c0_interrupts() {
  sim::poke(kS, 1, 0);
  sim::poke(kC1, 1, I2C_C1_IICEN);
}

// A read of D in receive mode starts the next byte: its end is an event of the model like any
// other, so the interrupt request rises at the cycle the byte ends although nothing touches the
// module meanwhile (the time passes in a wait without accesses).
TEST_F(I2c, AByteStartedByAReadEndsOnTimeWithoutFurtherAccesses) {
  open_imu_bus();
  test::VectorTable vectors;  // kept while the test runs: the chip takes its handlers from it
  vectors.irq(I2C0_IRQn, clear_and_stop_i2c0_interrupts).activate();
  I2C_Type& i2c = *reg_block<I2C_Type>(I2C0_BASE);
  i2c.C1.write(I2C_C1_IICEN | I2C_C1_MST | I2C_C1_TX);  // START
  i2c.D.write(static_cast<uint8_t>(kGyro << 1 | 1));    // the gyroscope's address, to read
  while ((i2c.S.read() & I2C_S_IICIF) == 0) {
  }
  i2c.S.write(I2C_S_IICIF);
  i2c.C1.write(I2C_C1_IICEN | I2C_C1_MST | I2C_C1_IICIE);  // receive, interrupt on
  uint64_t requested = 0;
  sim::on_exception_return([&](const sim::ExceptionTiming& t) {
    if (t.exception == 16 + I2C0_IRQn) requested = t.requested;
  });
  NVIC_EnableIRQ(I2C0_IRQn);
  __enable_irq();
  (void)i2c.D.read();  // starts the first byte
  const uint64_t started = sim::now_cycles();
  sim::run_ms(0.1);
  sim::on_exception_return(nullptr);
  EXPECT_GE(requested, started + kByte400k - 3);
  EXPECT_LE(requested, started + kByte400k) << "late by " << requested - started - kByte400k;
}

TEST_F(I2c, InterruptRequestRisesWithIicifOnlyWhenEnabled) {
  open_imu_bus();
  EXPECT_EQ(i2c_write_reg(I2C_0, kAcc, 0x11, 0x00), I2cResult::ok);
  EXPECT_FALSE(sim::irq_pending(I2C0_IRQn));
  sim::poke(kC1, 1, I2C_C1_IICEN | I2C_C1_IICIE);
  EXPECT_EQ(i2c_write_reg(I2C_0, kAcc, 0x11, 0x00), I2cResult::ok);
  EXPECT_TRUE(sim::irq_pending(I2C0_IRQn));
  EXPECT_FALSE(sim::irq_pending(I2C1_IRQn));
}

TEST_F(I2c, ArgumentsOutsideTheTablesAreRefused) {
  struct Case {
    const char* what;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"init of a third module", [] { i2c_init(static_cast<I2Cn_e>(2), PTB7, PTB6, 400000); }},
      {"init on pins of no route", [] { i2c_init(I2C_0, PTB6, PTB7, 400000); }},
      {"init on the other module's pins", [] { i2c_init(I2C_1, PTB7, PTB6, 400000); }},
      {"write on a third module", [] { i2c_write_reg(static_cast<I2Cn_e>(2), kAcc, 0x0F, 0x05); }},
  };
  open_imu_bus();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::set_time_limit(sim::now_seconds() + 10);  // each report blinks for two seconds
    test::expect_assertion(kUnit, c.call);
  }
}

}  // namespace
