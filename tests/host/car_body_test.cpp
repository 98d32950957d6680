// The car's physics against what the textbooks predict: a passive body falls as the
// cart-and-pendulum's linear solution says, a motor at full duty settles at its no-load speed,
// the balance law cannot drive the car beyond what the motors give, the wheels' difference turns
// the car the right way, and the inertial sensor feels gravity and the turn as it should.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "car_body.h"
#include "sim_probe.h"

namespace {

using world::BodyState;
using world::CarBody;
using world::CarParams;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// A body that the motors cannot hold: no torque constant, no rotor, no friction.
CarParams free_wheels() {
  CarParams p;
  p.motor_kt = 1e-12;
  p.motor_no_load_amps = 0;
  p.rotor_inertia = 0;
  return p;
}

// A body pinned upright (a huge pitch inertia, its mass on the axle): the wheels and motors alone.
CarParams pinned_upright() {
  CarParams p;
  p.body_pitch_inertia = 1e9;
  p.com_height = 0;
  return p;
}

double seconds_until_tilt(CarBody& body, double tilt_rad, std::array<double, 2> duty) {
  double t = 0;
  while (std::fabs(body.state().theta) < tilt_rad && t < 10) {
    body.step(0.001, duty);
    t += 0.001;
  }
  return t;
}

TEST(CarBody, PassiveBodyFallsAsTheCartPendulumPredicts) {
  const CarParams p = free_wheels();
  // Cart-pendulum on free wheels (e.g. Ogata, Modern Control Engineering): the rolling wheels
  // are the cart, m_c = 2 m_w + 2 I_w / r^2; small tilts grow as cosh(lambda t) with
  // lambda^2 = M g l (m_c + M) / ((I + M l^2)(m_c + M) - M^2 l^2).
  const double M = p.body_mass, l = p.com_height, I = p.body_pitch_inertia;
  const double cart = 2 * p.wheel_mass + 2 * p.wheel_inertia / (p.wheel_radius * p.wheel_radius);
  const double lambda =
      std::sqrt(M * p.gravity * l * (cart + M) / ((I + M * l * l) * (cart + M) - M * M * l * l));
  const double predicted = std::acosh(5.0 / 0.1) / lambda;

  CarBody body(p);
  BodyState s;
  s.theta = 0.1 * kDeg;
  body.place(s);
  EXPECT_NEAR(seconds_until_tilt(body, 5.0 * kDeg, {0, 0}), predicted, 0.01 * predicted);

  // The real motors at duty 0 short their windings: the back-EMF brakes the fall but cannot
  // stop it, and the body ends on its bumper.
  CarBody braked;
  braked.place(s);
  const double slower = seconds_until_tilt(braked, 5.0 * kDeg, {0, 0});
  EXPECT_GT(slower, predicted);
  EXPECT_LT(slower, 3.0);
  braked.step(2.0, {0, 0});
  EXPECT_TRUE(braked.fallen());
  EXPECT_NEAR(std::fabs(braked.state().theta), p.bumper_tilt_deg * kDeg, 1e-9);
}

TEST(CarBody, FullDutySettlesAtTheNoLoadSpeed) {
  const CarParams p = pinned_upright();
  struct Case {
    std::array<double, 2> duty;
    double speed_sign;
  } const cases[] = {{{1.0, 1.0}, 1.0}, {{-1.0, -1.0}, -1.0}};
  for (const Case& c : cases) {
    CarBody body(p);
    body.step(4.0, c.duty);
    const double expected = c.speed_sign * world::no_load_wheel_rate(p) * p.wheel_radius;
    EXPECT_NEAR(body.state().v, expected, 0.005 * std::fabs(expected));
    EXPECT_NEAR(body.wheel_rates()[0], body.wheel_rates()[1], 1e-9);
  }
  // 15,000 rpm class motor through 68:11 on 64 mm wheels: about 8 m/s.
  EXPECT_GT(world::no_load_wheel_rate(p) * p.wheel_radius, 7.0);
  EXPECT_LT(world::no_load_wheel_rate(p) * p.wheel_radius, 9.0);
}

TEST(CarBody, TheWheelsDifferenceTurnsTheCar) {
  struct Case {
    std::array<double, 2> duty;  // right, left
    int turn;                    // sign of the heading's change: + counter-clockwise
  } const cases[] = {{{0.6, 0.2}, +1}, {{0.2, 0.6}, -1}, {{0.5, -0.5}, +1}, {{0.4, 0.4}, 0}};
  for (const Case& c : cases) {
    CarBody body(pinned_upright());
    body.step(2.0, c.duty);
    const auto& s = body.state();
    // Rolling without slip: the yaw rate is the wheels' ground speed difference over the track.
    const auto rates = body.wheel_rates();
    const double r = body.params().wheel_radius;
    const double kinematic = (rates[0] - rates[1]) * r / body.params().track_width;
    EXPECT_NEAR(s.psi_rate, kinematic, 1e-6);
    if (c.turn == 0) {
      EXPECT_NEAR(s.psi, 0.0, 1e-9);
    } else {
      EXPECT_GT(s.psi * c.turn, 0.1) << c.duty[0] << "," << c.duty[1];
    }
  }
}

TEST(CarBody, ABalanceLawCannotDriveItBeyondTheMotors) {
  // The firmware's balance law alone (no speed loop): 75 per degree and 3 per degree per second,
  // in thousandths of full duty, every 5 ms, from a lean of 0.1 degree. Holding the body up, the
  // car runs ever faster, but never beyond what the motors give at full duty.
  CarBody body;
  BodyState s;
  s.theta = 0.1 * kDeg;
  body.place(s);
  double fastest = 0;
  for (int cycle = 0; cycle < 60 * 200 && !body.fallen(); ++cycle) {
    const double tilt = body.state().theta / kDeg;
    const double rate = body.state().theta_rate / kDeg;
    const double duty = std::clamp((75.0 * tilt + 3.0 * rate) / 1000.0, -1.0, 1.0);
    body.step(0.005, {duty, duty});
    fastest = std::max(fastest, std::fabs(body.state().v));
  }
  EXPECT_LT(fastest, 9.0);
  EXPECT_LE(fastest, world::no_load_wheel_rate(body.params()) * body.params().wheel_radius);
}

TEST(CarBody, TheSensorFeelsGravityAndTheTurn) {
  const double g = CarParams{}.gravity;
  struct Case {
    const char* what;
    BodyState state;
    std::array<double, 3> force;  // body forward, left, up
    std::array<double, 3> rate;
  };
  BodyState upright;
  BodyState leaning;
  leaning.theta = 10 * kDeg;
  BodyState turning;  // upright, 1 m/s, 2 rad/s counter-clockwise
  turning.v = 1.0;
  turning.psi_rate = 2.0;
  BodyState tipping;  // upright, tilting forward at 1 rad/s
  tipping.theta_rate = 1.0;
  const Case cases[] = {
      {"upright at rest", upright, {0, 0, g}, {0, 0, 0}},
      {"leaning 10 degrees",
       leaning,
       {-g * std::sin(10 * kDeg), 0, g * std::cos(10 * kDeg)},
       {0, 0, 0}},
      {"turning left", turning, {0, 2.0, g}, {0, 0, 2.0}},
      {"tilting forward", tipping, {0, 0, g - 0.1 * 1.0}, {0, 1.0, 0}},
  };
  for (const Case& c : cases) {
    CarBody body(pinned_upright());
    body.place(c.state);
    const world::BodyMotion m = body.motion_at(0.1);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(m.specific_force[i], c.force[i], 1e-9) << c.what << " force " << i;
      EXPECT_NEAR(m.rate[i], c.rate[i], 1e-9) << c.what << " rate " << i;
    }
  }
}

// A state, a push or a step that is not finite is refused with a message naming what, and
// leaves the body as it was: a NaN would otherwise reach every sensor reading from then on.
TEST(CarBody, NonFiniteInputsAreRefusedByName) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;  // in the message
    std::function<void(CarBody&)> call;
  };
  const auto placed = [](double BodyState::*field, double value) {
    return [=](CarBody& b) {
      BodyState s;
      s.*field = value;
      b.place(s);
    };
  };
  const Case cases[] = {
      {"the position's x", placed(&BodyState::x, nan)},
      {"the position's y", placed(&BodyState::y, -inf)},
      {"the heading", placed(&BodyState::psi, inf)},
      {"the speed", placed(&BodyState::v, nan)},
      {"the turn rate", placed(&BodyState::psi_rate, nan)},
      {"the tilt", placed(&BodyState::theta, nan)},
      {"the tilt rate", placed(&BodyState::theta_rate, inf)},
      {"the left wheel's turn",
       [=](CarBody& b) {
         BodyState s;
         s.wheel_turn[1] = nan;
         b.place(s);
       }},
      {"a push's impulse", [=](CarBody& b) { b.push(nan); }},
      {"a push's impulse", [=](CarBody& b) { b.push(-inf); }},
      {"a step's time",
       [=](CarBody& b) {
         b.step(inf, {0, 0});
       }},
      {"the right motor's duty",
       [=](CarBody& b) {
         b.step(0.001, {nan, 0});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarBody body;
    BodyState start;
    start.x = 1.5;
    start.theta = 2 * kDeg;
    body.place(start);
    try {
      c.call(body);
      ADD_FAILURE() << "accepted";
    } catch (const sim::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
    EXPECT_EQ(body.state().x, 1.5);
    EXPECT_EQ(body.state().theta, 2 * kDeg);
    EXPECT_EQ(body.state().v, 0.0);
  }
}

}  // namespace
