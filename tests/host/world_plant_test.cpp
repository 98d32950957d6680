// The world on its own, tied to stand-ins of the board's devices instead of a simulated chip: it
// reaches the board only through the plant's interfaces (Sim/board/plant.h). It takes over the
// wheels while it lives, feeds the inertial sensor and the four coils' fields every sensor
// update, publishes the fields it handed over, and forces a dropped sensor or a cut wire to 0
// while drawing the same noise.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "car_world.h"
#include "coils.h"
#include "plant.h"
#include "track.h"

namespace {

struct FakeDrive : sim::WheelDrive {
  sim::WheelDynamics* dynamics = nullptr;
  void set_dynamics(sim::WheelDynamics* d) override { dynamics = d; }
};

struct FakeImu : sim::InertialSensorInput {
  int updates = 0;
  std::array<float, 3> gyro{}, acc{};
  void set_readings(const float gyro_dps[3], const float acc_g[3]) override {
    ++updates;
    for (int i = 0; i < 3; ++i) {
      gyro[static_cast<size_t>(i)] = gyro_dps[i];
      acc[static_cast<size_t>(i)] = acc_g[i];
    }
  }
};

struct FakeCoils : sim::WireSensorInput {
  struct Input {
    bool forced;  // set_counts rather than set_field
    double microtesla;
    double noise;
    int counts;
  };
  std::array<Input, 4> last{};
  int updates = 0;
  void set_field(int sensor, double microtesla, double noise_counts) override {
    last[static_cast<size_t>(sensor)] = {false, microtesla, noise_counts, 0};
    updates += sensor == 3;
  }
  void set_counts(int sensor, int counts) override {
    last[static_cast<size_t>(sensor)] = {true, 0, 0, counts};
    updates += sensor == 3;
  }
  // Each update's fields at once, as the readings at every update.
  void set_fields_later(sim::WireFieldSource* source) override {
    if (source != nullptr) source->feed_now();
  }
};

struct Plant {
  FakeDrive drive;
  FakeImu imu;
  FakeCoils coils;
};

world::WorldSetup setup_at_start(const world::Track& track, double coil_noise) {
  world::WorldSetup setup;
  setup.start = track.start();
  setup.coil_noise_counts = coil_noise;
  setup.seed = 7;
  return setup;
}

TEST(WorldPlant, TakesTheWheelsWhileItLivesAndFeedsTheSensorsFromThePose) {
  const world::Track& track = world::Track::default_track();
  Plant p;
  {
    world::CarWorld w(p.drive, p.imu, p.coils, track, setup_at_start(track, 0.0));
    EXPECT_EQ(p.drive.dynamics, &w);
    // Fed at once, then every kSensorSteps steps of the body's grid.
    EXPECT_EQ(p.imu.updates, 1);
    EXPECT_EQ(p.coils.updates, 1);
    // Held upright at rest: the accelerometer's Y reads -1 g, nothing turns.
    EXPECT_NEAR(p.imu.acc[1], -1.0f, 1e-6f);
    EXPECT_NEAR(p.imu.acc[2], 0.0f, 1e-6f);
    EXPECT_EQ(p.imu.gyro[0], 0.0f);
    const world::WorldSample s = w.sample();
    const world::BodyState& b = s.body;
    const auto fields = world::coil_fields(track, {b.x, b.y, b.psi, b.theta});
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_FALSE(p.coils.last[i].forced) << i;
      EXPECT_EQ(p.coils.last[i].microtesla, fields[i]) << i;
      EXPECT_EQ(p.coils.last[i].noise, 0.0) << i;
      EXPECT_EQ(w.coil_fields()[i], fields[i]) << i;
    }
    // Standing on the wire, the outer coils see the field across the car.
    EXPECT_GT(std::abs(fields[0]), 0.05);
    w.advance(world::CarBody::kStepSeconds * world::kSensorSteps, {0.0, 0.0});
    EXPECT_EQ(p.imu.updates, 2);
    EXPECT_EQ(p.coils.updates, 2);
  }
  EXPECT_EQ(p.drive.dynamics, nullptr) << "the wheels are handed back";
}

// A dropped sensor and a cut wire read 0; every sensor's noise is still drawn, so the noise the
// others get afterwards is what it would have been.
TEST(WorldPlant, DroppedAndCutSensorsReadZeroAndTheNoiseStaysInStep) {
  const world::Track& track = world::Track::default_track();
  Plant quiet, faulty;
  world::CarWorld a(quiet.drive, quiet.imu, quiet.coils, track, setup_at_start(track, 1.0));
  world::CarWorld b(faulty.drive, faulty.imu, faulty.coils, track, setup_at_start(track, 1.0));
  // a's coils are fed once more without a fault where b drops sensor 2: the same draws.
  a.drop_sensor(-1, 0.0);
  b.drop_sensor(2, 0.001);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(faulty.coils.last[i].forced, i == 2) << i;
    if (i != 2) {
      EXPECT_EQ(faulty.coils.last[i].noise, quiet.coils.last[i].noise) << i;
    }
  }
  EXPECT_EQ(faulty.coils.last[2].counts, 0);
  // The same for a cut and a restore of b's wire, while a's stays on (fed twice as well).
  a.cut_wire(false);
  b.cut_wire(true);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_TRUE(faulty.coils.last[i].forced) << i;
    EXPECT_EQ(faulty.coils.last[i].counts, 0) << i;
  }
  a.cut_wire(false);
  b.cut_wire(false);
  for (size_t i = 0; i < 4; ++i) {
    // Sensor 2's millisecond has not passed yet.
    EXPECT_EQ(faulty.coils.last[i].forced, i == 2) << i;
    if (i != 2) {
      EXPECT_EQ(faulty.coils.last[i].noise, quiet.coils.last[i].noise) << i;
      EXPECT_NE(faulty.coils.last[i].noise, 0.0) << i;
    }
  }
}

}  // namespace
