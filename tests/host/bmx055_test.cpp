// BMX055 driver against the sensor model on I2C0: configuration at start-up, written and read
// back; the readings for a table of inputs; the readings kept through failing reads and the
// recovery when the sensor answers again, configured afresh; and what a call costs.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "BMX055.h"
#include "sim_imu.h"
#include "test_support.h"

namespace {

constexpr const char* kUnit = "Board/src/BMX055.cpp";
constexpr uint8_t kAcc = sim::kImuAccAddress, kGyro = sim::kImuGyroAddress;
constexpr uint8_t kChipId = 0x00, kRange = 0x0F, kBandwidth = 0x10;

// The wire of one register write and of one burst read (see Sim/chip/i2c_model.cpp).
std::string on_wire(char kind, int byte, const char* end) {
  char text[16];
  std::snprintf(text, sizeof text, "%c %02X %s", kind, byte, end);
  return text;
}
std::vector<std::string> write_on_wire(uint8_t address, uint8_t reg, uint8_t value) {
  return {"S", on_wire('W', address << 1, "A"), on_wire('W', reg, "A"), on_wire('W', value, "A"),
          "P"};
}
std::vector<std::string> read_on_wire(uint8_t address, uint8_t reg,
                                      const std::vector<uint8_t>& bytes) {
  std::vector<std::string> wire = {"S", on_wire('W', address << 1, "A"), on_wire('W', reg, "A"),
                                   "Sr", on_wire('W', (address << 1) | 1, "A")};
  for (size_t i = 0; i < bytes.size(); ++i) {
    wire.push_back(on_wire('R', bytes[i], i + 1 < bytes.size() ? "A" : "N"));
  }
  wire.push_back("P");
  return wire;
}
std::vector<std::string>& operator+=(std::vector<std::string>& a,
                                     const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Readings = std::array<float, 6>;

class Bmx055 : public test::SimTest {
 protected:
  void SetUp() override { restart(); }
  // A fresh board and a driver as after power-on: reset, watchdog off, clocks up.
  void restart() {
    SimTest::SetUp();
    start_clocks_and_uart0();
    BMX055_Restart();
  }
  static void read(int flag) { BMX055_DataRead(&BMX055_data, flag); }
  static Readings readings() {
    Readings r;
    std::copy(std::begin(BMX055_data), std::end(BMX055_data), r.begin());
    return r;
  }
  static void set(const Readings& r) { sim::imu_set(&r[0], &r[3]); }
  // The first call of the start-up phase, after which both parts are configured.
  static void start_up() {
    read(0);
    ASSERT_TRUE(BMX055_status(BMX055_GYRO).configured);
    ASSERT_TRUE(BMX055_status(BMX055_ACC).configured);
  }
  static void expect_configured_ranges() {
    EXPECT_EQ(sim::imu_register(kGyro, kRange), 0x01) << "+-1000 deg/s";
    EXPECT_EQ(sim::imu_register(kAcc, kRange), 0x05) << "+-4 g";
  }
};

// ---- Configuration ------------------------------------------------------------------------

TEST_F(Bmx055, StartUpChecksIdsWritesAndReadsBackTheConfigurationThenOnlyReadsData) {
  sim::imu_bus_trace_start();
  read(0);
  std::vector<std::string> first;
  first += read_on_wire(kGyro, kChipId, {0x0F});
  first += write_on_wire(kGyro, kRange, 0x01);
  first += write_on_wire(kGyro, kBandwidth, 0x03);
  first += read_on_wire(kGyro, kRange, {0x01, 0x83});  // BW bit 7 reads 1
  first += read_on_wire(kGyro, 0x02, {0, 0, 0, 0, 0, 0});
  first += read_on_wire(kAcc, kChipId, {0xFA});
  first += write_on_wire(kAcc, kRange, 0x05);
  first += write_on_wire(kAcc, kBandwidth, 0x0B);
  first += read_on_wire(kAcc, kRange, {0x05, 0x0B});
  first += read_on_wire(kAcc, 0x02, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(sim::imu_bus_trace(), first);
  expect_configured_ranges();
  EXPECT_EQ(sim::imu_register(kGyro, kBandwidth) & 0x0F, 0x03) << "400 Hz rate, 47 Hz filter";
  EXPECT_EQ(sim::imu_register(kAcc, kBandwidth), 0x0B) << "62.5 Hz";

  // Later start-up calls check the IDs again, normal calls read the data only.
  read(0);
  std::vector<std::string> again;
  again += read_on_wire(kGyro, kChipId, {0x0F});
  again += read_on_wire(kGyro, 0x02, {0, 0, 0, 0, 0, 0});
  again += read_on_wire(kAcc, kChipId, {0xFA});
  again += read_on_wire(kAcc, 0x02, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(sim::imu_bus_trace(), again);
  read(1);
  std::vector<std::string> normal;
  normal += read_on_wire(kGyro, 0x02, {0, 0, 0, 0, 0, 0});
  normal += read_on_wire(kAcc, 0x02, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(sim::imu_bus_trace(), normal);
  for (BMX055_Part part : {BMX055_GYRO, BMX055_ACC}) {
    EXPECT_EQ(BMX055_status(part).fault, BMX055_Fault::none);
    EXPECT_EQ(BMX055_status(part).failures, 0);
  }
}

// A part that is not what it should be, or does not keep its configuration, is not read: its
// readings would be at the wrong scale. The other part goes on; the refused one is taken up
// again, at start-up or in normal calls, once it is right.
TEST_F(Bmx055, PartWithWrongIdOrUnkeptConfigurationIsNotReadUntilItIsRight) {
  struct Case {
    const char* what;
    BMX055_Part part;
    std::function<void(bool)> fault;
    BMX055_Fault expected;
    int flag_after;
  };
  const Case cases[] = {
      {"accelerometer with another ID", BMX055_ACC,
       [](bool on) { sim::imu_poke_register(kAcc, kChipId, on ? 0x03 : 0xFA); },
       BMX055_Fault::wrong_chip, 1},
      {"gyroscope still starting up", BMX055_GYRO,
       [](bool on) { sim::imu_ignore_writes(kGyro, on); }, BMX055_Fault::config_rejected, 0},
  };
  const Readings set_then = {10, 20, 30, 0.5f, -0.5f, 1};
  const Readings expected_then = {328, 655, 983, 256, -256, 512};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    set(set_then);
    c.fault(true);
    read(0);
    const BMX055_PartStatus& status = BMX055_status(c.part);
    EXPECT_FALSE(status.configured);
    EXPECT_EQ(status.fault, c.expected);
    EXPECT_EQ(status.failures, 1);
    const size_t first = c.part == BMX055_GYRO ? 0 : 3;
    Readings expected = expected_then;
    for (size_t i = first; i < first + 3; ++i) expected[i] = 0;  // never read
    EXPECT_EQ(readings(), expected);
    c.fault(false);
    read(c.flag_after);
    EXPECT_TRUE(status.configured);
    EXPECT_EQ(readings(), expected_then);
    expect_configured_ranges();
  }
}

// ---- Readings -----------------------------------------------------------------------------

TEST_F(Bmx055, ReadingsAreCountsAtTheConfiguredRangesRoundedAndSaturated) {
  struct Row {
    const char* what;
    Readings set;  // deg/s x 3, g x 3
    Readings counts;
  };
  const Row rows[] = {
      {"zero", {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
      {"one unit on each axis", {1, -1, 1, 1, -1, 1}, {33, -33, 33, 512, -512, 512}},
      {"axes kept apart",
       {250.5f, -125, 62.5f, 0.25f, -2, 3},
       {8208, -4096, 2048, 128, -1024, 1536}},
      {"full scale",
       {1000, -1000, 999.98f, 3.999f, -4, 4},
       {32767, -32768, 32767, 2047, -2048, 2047}},
      {"beyond full scale",
       {1500, -2500, 3000, 10, -10, 5},
       {32767, -32768, 32767, 2047, -2048, 2047}},
      {"about one count",
       {0.0153f, -0.0153f, 0.0152f, 0.001f, -0.002f, 0.0009f},
       {1, -1, 0, 1, -1, 0}},
  };
  start_up();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    set(r.set);
    read(1);
    EXPECT_EQ(readings(), r.counts);
  }
  const float nan[3] = {0, std::numeric_limits<float>::quiet_NaN(), 0};
  const float zero[3] = {};
  EXPECT_THROW(sim::imu_set(nan, zero), sim::Error);
  EXPECT_THROW(sim::imu_set(zero, nan), sim::Error);
}

// A new reading that arrives while the driver's burst read is on the bus, at any point of it
// (every 11 bus cycles from the call's start to its end): each axis reads whole, from one
// reading or the next, never its LSB from one and its MSB from the other. The readings cross
// zero, so a torn axis would be off by about 256 counts. In each part the axes are read in
// order, so those taken from the old reading come first. With the parts' shadowing switched
// off (shadow_dis), the same sweep does tear an axis: the sweep reaches the moments between
// the two bytes.
TEST_F(Bmx055, AReadingArrivingDuringTheReadNeverTearsAnAxis) {
  const Readings old_set = {-0.0305f, -0.0305f, -0.0305f, -0.002f, -0.002f, -0.002f};
  const Readings new_set = {0.0305f, 0.0305f, 0.0305f, 0.002f, 0.002f, 0.002f};
  const Readings old_counts = {-1, -1, -1, -1, -1, -1};
  const Readings new_counts = {1, 1, 1, 1, 1, 1};
  start_up();
  set(old_set);
  const uint64_t begin = sim::now_cycles();
  read(1);
  const uint64_t call = sim::now_cycles() - begin;
  auto sweep = [&](bool shadowing) -> int {
    int torn = 0;
    for (uint64_t offset = 0; offset <= call; offset += 11) {
      set(old_set);
      read(1);
      EXPECT_EQ(readings(), old_counts);
      const sim::TimedCall change(sim::now_cycles() + offset, [&] { set(new_set); });
      read(1);
      const Readings got = readings();
      for (size_t part = 0; part < 6; part += 3) {
        bool newer = false;
        for (size_t axis = part; axis < part + 3; ++axis) {
          if (got[axis] != old_counts[axis] && got[axis] != new_counts[axis]) {
            ++torn;
            EXPECT_FALSE(shadowing) << "axis " << axis << " read " << got[axis] << " with the "
                                    << "change " << offset << " cycles into the call";
          } else if (got[axis] == new_counts[axis]) {
            newer = true;
          } else {
            EXPECT_FALSE(newer) << "axis " << axis << " older than the one before it";
          }
        }
      }
      EXPECT_TRUE(change.done());
    }
    return torn;
  };
  EXPECT_EQ(sweep(true), 0);
  for (uint8_t part : {kGyro, kAcc}) sim::imu_poke_register(part, 0x13, 0x40);  // shadow_dis
  EXPECT_GT(sweep(false), 0);
}

// ---- Failures and recovery ----------------------------------------------------------------

// A failing read leaves the readings of the parts it concerns as they were; a failure of the
// bus ends the call for both. When the sensor was reset with the fault (a brown-out), its parts
// are back at their power-on ranges: once they answer they are configured afresh and read at the
// right scale, the accelerometer (the faster to start) already while the gyroscope still fails.
TEST_F(Bmx055, FailingReadsKeepThePreviousReadingsAndTheDriverRecoversByItself) {
  struct Case {
    const char* what;
    std::function<void(bool)> fault;
    bool sensor_reset;
    bool gyro_kept, acc_kept;
    I2cResult transfer;
  };
  const Case cases[] = {
      {"gyroscope still starting after a reset", [](bool on) { sim::imu_nack_address(kGyro, on); },
       true, true, false, I2cResult::no_ack_address},
      {"accelerometer refusing bytes", [](bool on) { sim::imu_nack_data(kAcc, on); }, false, false,
       true, I2cResult::no_ack_data},
      {"SDA held low", [](bool on) { sim::imu_hold_sda_low(on); }, true, true, true,
       I2cResult::bus_busy},
      {"SDA held low in the middle of the gyroscope's data",
       [](bool on) { sim::imu_hold_sda_low(on, on ? 8 : 0); }, true, true, true,
       I2cResult::arbitration_lost},
      {"SCL held low", [](bool on) { sim::imu_hold_scl_low(on); }, true, true, true,
       I2cResult::timeout},
  };
  const Readings before = {100, 200, -300, 0.5f, 0.25f, -1};
  const Readings counts_before = {3277, 6554, -9830, 256, 128, -512};
  const Readings after = {-1, -2, -3, -0.5f, -0.25f, 1};
  const Readings counts_after = {-33, -66, -98, -256, -128, 512};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    set(before);
    start_up();
    ASSERT_EQ(readings(), counts_before);

    set(after);
    c.fault(true);
    if (c.sensor_reset) sim::imu_power_cycle();
    read(1);
    Readings expected = counts_after;
    for (size_t i = 0; i < 3; ++i) {
      if (c.gyro_kept) expected[i] = counts_before[i];
      if (c.acc_kept) expected[3 + i] = counts_before[3 + i];
    }
    EXPECT_EQ(readings(), expected);
    const BMX055_Part failed = c.gyro_kept ? BMX055_GYRO : BMX055_ACC;
    EXPECT_EQ(BMX055_status(failed).last_transfer, c.transfer);
    EXPECT_EQ(BMX055_status(failed).fault, BMX055_Fault::bus);
    EXPECT_FALSE(BMX055_status(failed).configured);
    read(1);
    EXPECT_EQ(BMX055_status(failed).failures, 2) << "fails again while the fault lasts";

    c.fault(false);
    read(1);
    EXPECT_EQ(readings(), counts_after);
    expect_configured_ranges();
    EXPECT_TRUE(BMX055_status(BMX055_GYRO).configured);
    EXPECT_TRUE(BMX055_status(BMX055_ACC).configured);
  }
}

// What one call costs, in virtual bus cycles at 40 MHz: a normal read of both parts, and calls
// that fail, which also configure the part that answers. The control cycle is 5 ms (200000
// cycles).
TEST_F(Bmx055, EveryCallCostsABoundedSmallPartOfTheControlCycle) {
  struct Case {
    const char* what;
    std::function<void(bool)> fault;
    uint64_t max_cycles;
  };
  const Case cases[] = {
      {"normal read", [](bool) {}, 18000},  // two reads of 9 bytes, 936 cycles each, and polls
      {"neither part answering",
       [](bool on) {
         sim::imu_nack_address(kGyro, on);
         sim::imu_nack_address(kAcc, on);
       },
       2500},
      {"gyroscope not answering", [](bool on) { sim::imu_nack_address(kGyro, on); }, 26000},
      {"SDA held low", [](bool on) { sim::imu_hold_sda_low(on); }, 6000},
      {"SCL held low", [](bool on) { sim::imu_hold_scl_low(on); }, 6500},
  };
  start_up();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fault(true);
    for (int call = 0; call < 3; ++call) {  // the first failing call and those after it
      const uint64_t before = sim::now_cycles();
      read(1);
      const uint64_t spent = sim::now_cycles() - before;
      EXPECT_LE(spent, c.max_cycles) << "call " << call;
      RecordProperty(std::string(c.what) + " call " + std::to_string(call), std::to_string(spent));
    }
    c.fault(false);
    read(1);
  }
}

TEST_F(Bmx055, ArgumentsOutsideTheTablesAreRefused) {
  test::expect_assertion(kUnit, [] { BMX055_DataRead(nullptr, 1); });
  sim::set_time_limit(sim::now_seconds() + 10);
  test::expect_assertion(kUnit, [] { BMX055_status(BMX055_PARTS); });
}

}  // namespace
