// The host build and the flash image compute the same control step, bit for bit. The same
// inputs (inertial sensor readings and guide-wire sensor levels through the board's models,
// gains written into the globals) go to the firmware units compiled for the host and called in
// this process, and to the image on the emulated core; after every step each global that
// Dir_Control, GetAngle and BalanceControl write must hold the same bytes on both sides. The
// inputs sweep a car rocking, tipping over and turning upside down, readings at and beyond the
// sensor's full scale, and sensor levels from 0 to 4095, roundabout patterns included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "BMX055.h"
#include "KEA_wdog.h"
#include "attitude.h"
#include "balance.h"
#include "control_setup.h"
#include "emu_support.h"
#include "main.h"
#include "sim.h"
#include "startup.h"
#include "steering.h"

namespace {

constexpr unsigned kSteps = 2500;

struct Global {
  const char* name;
  void* host;
  size_t size;
};

#define KEA_GLOBAL(g) \
  Global { #g, static_cast < void*>(&g), sizeof(g) }

// Every global of the units' headers that the control step writes (and the gains it reads).
const std::vector<Global>& globals() {
  static const std::vector<Global> list = {
      // balance.h
      KEA_GLOBAL(Balance_Kp), KEA_GLOBAL(Balance_Kd), KEA_GLOBAL(Balance_Out),
      KEA_GLOBAL(g_upstandControl_PWMTemp), KEA_GLOBAL(AccZAngle), KEA_GLOBAL(QZAngle),
      KEA_GLOBAL(IsAttitudeinit), KEA_GLOBAL(SystemAttitude), KEA_GLOBAL(SystemAttitudeRate),
      KEA_GLOBAL(g_AngleOfCar), KEA_GLOBAL(AngleSpeed), KEA_GLOBAL(angle_offset),
      // steering.h
      KEA_GLOBAL(DirKp), KEA_GLOBAL(DirKd), KEA_GLOBAL(DirErr), KEA_GLOBAL(DirErrList),
      KEA_GLOBAL(DirOut), KEA_GLOBAL(bInCircle), KEA_GLOBAL(enCircle), KEA_GLOBAL(cicle_value),
      // attitude.h
      KEA_GLOBAL(Acc), KEA_GLOBAL(Gyro), KEA_GLOBAL(Quaternion), KEA_GLOBAL(EulerAngle),
      KEA_GLOBAL(AxisAngle), KEA_GLOBAL(EulerAngleRate), KEA_GLOBAL(MeaQuaternion),
      KEA_GLOBAL(MeaEulerAngle), KEA_GLOBAL(MeaAxisAngle), KEA_GLOBAL(ErrQuaternion),
      KEA_GLOBAL(ErrEulerAngle), KEA_GLOBAL(ErrAxisAngle), KEA_GLOBAL(XD), KEA_GLOBAL(YD),
      KEA_GLOBAL(ZD), KEA_GLOBAL(XN), KEA_GLOBAL(YN), KEA_GLOBAL(ZN), KEA_GLOBAL(XE),
      KEA_GLOBAL(YE), KEA_GLOBAL(ZE),
      // main.h, BMX055.h
      KEA_GLOBAL(adc_value), KEA_GLOBAL(BMX055_data)};
  return list;
}

#undef KEA_GLOBAL

struct Step {
  float gyro[3];
  float acc[3];
  uint16_t adc[4];
  float angle_offset;
  int en_circle;
};

// A deterministic sweep: a tilt that rocks, then tips over and turns the car all the way round,
// rates and accelerations beyond full scale now and then, guide-wire levels at the ends of the
// range and in roundabout patterns.
std::vector<Step> scenario() {
  std::vector<Step> steps;
  uint64_t state = 0x9E3779B97F4A7C15ull;
  const auto uniform = [&](double lo, double hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * (static_cast<double>(state >> 11) / 9007199254740992.0);
  };
  const uint16_t patterns[][4] = {{0, 0, 0, 0},
                                  {4095, 4095, 4095, 4095},
                                  {4095, 0, 0, 0},
                                  {3600, 400, 2000, 1000},
                                  {1000, 2000, 300, 3600},
                                  {1600, 100, 1200, 1600},
                                  {1600, 1200, 100, 1600},
                                  {500, 80, 90, 500},
                                  {0, 4095, 4095, 0}};
  for (unsigned i = 0; i < kSteps; ++i) {
    Step s{};
    const double phase = static_cast<double>(i) / kSteps;
    // Rocking about upright first, then a tilt that runs round the full circle.
    const double tilt = phase < 0.4 ? 0.5 * std::sin(i * 0.05) : (phase - 0.4) * 4 * 3.14159265;
    const double roll = uniform(-0.3, 0.3);
    double g = 1.0 + uniform(-0.2, 0.2);
    if (i % 97 == 13) g = uniform(3.0, 9.0);  // shocks at and beyond the 4 g range
    s.acc[0] = static_cast<float>(g * std::sin(roll));
    s.acc[1] = static_cast<float>(g * std::cos(roll) * std::cos(tilt));
    s.acc[2] = static_cast<float>(-g * std::cos(roll) * std::sin(tilt));
    s.gyro[0] = static_cast<float>(uniform(-400, 400));
    s.gyro[1] = static_cast<float>(uniform(-100, 100));
    s.gyro[2] = static_cast<float>(uniform(-100, 100));
    if (i % 61 == 7) s.gyro[0] = static_cast<float>(i % 2 ? 1000.0 : -1000.0);  // full scale
    if (i % 83 == 11) s.gyro[0] = static_cast<float>(uniform(-5000, 5000));     // beyond it
    for (int c = 0; c < 4; ++c) {
      s.adc[c] = i % 5 == 0 ? patterns[(i / 5) % std::size(patterns)][c]
                            : static_cast<uint16_t>(uniform(0, 4096));
    }
    s.angle_offset = i % 500 < 250 ? 0.0f : static_cast<float>(uniform(-10, 10));
    s.en_circle = i % 1000 < 800 ? 1 : 0;
    steps.push_back(s);
  }
  return steps;
}

using Snapshot = std::vector<uint8_t>;  // every global's bytes, in the list's order

Snapshot host_snapshot() {
  Snapshot out;
  for (const Global& g : globals()) {
    const auto* p = static_cast<const uint8_t*>(g.host);
    out.insert(out.end(), p, p + g.size);
  }
  return out;
}

// The host side, once per process: the units keep state in statics of their own.
const std::vector<Snapshot>& host_trace() {
  static const std::vector<Snapshot> trace = [] {
    std::vector<Snapshot> out;
    sim::reset();
    wdog_disable();
    sysinit();
    control_setup();
    for (const Step& s : scenario()) {
      sim::imu_set(s.gyro, s.acc);
      for (int c = 0; c < 4; ++c) sim::adc_set(12 + c, s.adc[c]);
      angle_offset = s.angle_offset;
      enCircle = s.en_circle;
      Dir_Control();
      GetAngle();
      BalanceControl();
      out.push_back(host_snapshot());
    }
    return out;
  }();
  return trace;
}

std::string describe(const Global& g, size_t offset, const uint8_t* host, const uint8_t* image) {
  uint32_t h = 0, m = 0;
  const size_t word = offset & ~size_t{3};
  std::memcpy(&h, host + word, 4);
  std::memcpy(&m, image + word, 4);
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s[+%zu]: host 0x%08X (%g), image 0x%08X (%g)", g.name, word, h,
                static_cast<double>(std::bit_cast<float>(h)), m,
                static_cast<double>(std::bit_cast<float>(m)));
  return buf;
}

TEST(HostImageEquality, TheControlStepComputesTheSameBitsOnTheHostAndOnTheImage) {
  const std::vector<Snapshot>& host = host_trace();
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  ASSERT_EQ(board.call(image, "control_setup").kind, emu::StopKind::returned);
  std::vector<uint32_t> addresses;
  for (const Global& g : globals()) {
    const emu::ElfSymbol& s = image.at(g.name);
    ASSERT_EQ(s.size, g.size) << g.name;
    addresses.push_back(s.address);
  }
  const std::vector<Step> steps = scenario();
  unsigned mismatched_steps = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    board.port->imu_set(s.gyro, s.acc);
    for (int c = 0; c < 4; ++c) board.port->adc_set(12 + c, s.adc[c]);
    board.set_word(image.at("angle_offset").address, std::bit_cast<uint32_t>(s.angle_offset));
    board.set_word(image.at("enCircle").address, static_cast<uint32_t>(s.en_circle));
    const emu::Stop stop = board.call(image, "emu_probe_control_step");
    ASSERT_EQ(stop.kind, emu::StopKind::returned) << "step " << i << ": " << stop.detail;
    size_t at = 0;
    bool same = true;
    for (size_t k = 0; k < globals().size(); ++k) {
      const Global& g = globals()[k];
      std::vector<uint8_t> bytes(g.size);
      ASSERT_TRUE(board.emulator.read_memory(addresses[k], bytes));
      const uint8_t* expected = host[i].data() + at;
      for (size_t b = 0; b < g.size && same; ++b) {
        if (bytes[b] != expected[b]) {
          ADD_FAILURE() << "step " << i << ": " << describe(g, b, expected, bytes.data());
          same = false;
        }
      }
      at += g.size;
    }
    if (!same && ++mismatched_steps >= 3) FAIL() << "stopping after three steps that differ";
  }
  // The sweep reached the roundabout logic and the upside-down attitude.
  bool circled = false;
  bool inverted = false;
  size_t circle_at = 0, quaternion_at = 0, at = 0;
  for (const Global& g : globals()) {
    if (std::strcmp(g.name, "bInCircle") == 0) circle_at = at;
    if (std::strcmp(g.name, "Quaternion") == 0) quaternion_at = at;
    at += g.size;
  }
  for (const Snapshot& s : host) {
    int circle;
    float w;
    std::memcpy(&circle, s.data() + circle_at, 4);
    std::memcpy(&w, s.data() + quaternion_at, 4);
    circled = circled || circle != 0;
    inverted = inverted || std::fabs(w) < 0.1f;
  }
  EXPECT_TRUE(circled) << "no step entered a roundabout";
  EXPECT_TRUE(inverted) << "no step turned the car near upside down";
}

}  // namespace
