// The scenario's player (see scenario.h; the parser is scenario_parse.cpp).
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "car_board.h"
#include "sim.h"
#include "sim_car.h"
#include "sim_probe.h"

namespace scenario {

// Every key and switch the scenario names has its pin on the car board.
static_assert(std::size(kKeyNames) == std::size(sim::car_board::kKeyPins));
static_assert(kSwitches == std::size(sim::car_board::kSwitchPins));

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

void imu_readings(double tilt_deg, double rate_dps, float gyro_dps[3], float acc_g[3]) {
  const double t = tilt_deg * kPi / 180.0;
  gyro_dps[0] = static_cast<float>(-rate_dps);
  gyro_dps[1] = 0.0f;
  gyro_dps[2] = 0.0f;
  acc_g[0] = 0.0f;
  acc_g[1] = static_cast<float>(-std::cos(t));
  acc_g[2] = static_cast<float>(-std::sin(t));
}

void ScenarioPlayer::apply(const Event& e, const Callbacks& callbacks) {
  // Events made by hand rather than parsed are checked against the tables they index.
  const auto check = [&](int count, const char* what) {
    if (e.index < 0 || e.index >= count) {
      throw ScenarioError("event of line " + std::to_string(e.line) + ": no such " + what);
    }
  };
  if (e.kind == Kind::adc) check(kSensors, "sensor");
  if (e.kind == Kind::key) check(static_cast<int>(std::size(sim::car_board::kKeyPins)), "key");
  if (e.kind == Kind::switch_) check(kSwitches, "switch");
  if (e.kind == Kind::adc && (e.counts < 0 || e.counts > kMaxCounts)) {
    throw ScenarioError("event of line " + std::to_string(e.line) + ": counts beyond 10 bits");
  }
  switch (e.kind) {
    case Kind::adc:
      sim::wire_sensor_set(e.index, e.counts);
      break;
    case Kind::tilt:
    case Kind::rate: {
      (e.kind == Kind::tilt ? tilt_deg_ : rate_dps_) = e.value;
      float gyro[3];
      float acc[3];
      imu_readings(tilt_deg_, rate_dps_, gyro, acc);
      sim::imu_set(gyro, acc);
      break;
    }
    case Kind::key:
      if (callbacks.keys) {
        sim::pin_input(sim::car_board::kKeyPins[static_cast<size_t>(e.index)], e.on ? 0 : 1);
      }
      break;
    case Kind::switch_:
      sim::pin_input(sim::car_board::kSwitchPins[static_cast<size_t>(e.index)], e.on ? 0 : 1);
      break;
    case Kind::screen:
      if (callbacks.screen) callbacks.screen();
      break;
    case Kind::png:
      if (callbacks.png) callbacks.png(e.text);
      break;
    case Kind::set:
      if (callbacks.set) callbacks.set(e.text, e.value_text);
      break;
    case Kind::world:
      if (callbacks.world) callbacks.world(e);
      break;
    case Kind::end:
      break;
  }
}

void ScenarioPlayer::apply_due(double now_ms, const Callbacks& callbacks) {
  while (next_ < scenario_.events.size() && scenario_.events[next_].at_ms <= now_ms) {
    // next_ moves on before apply() runs, so an event that throws is not applied again by a later
    // call.
    apply(scenario_.events[next_++], callbacks);
  }
}

double ScenarioPlayer::next_event_ms() const {
  // Infinity makes the std::min in play_until() choose the end time once no events are left.
  return done() ? std::numeric_limits<double>::infinity() : scenario_.events[next_].at_ms;
}

void play_until(ScenarioPlayer& player, double end_ms, const Callbacks& callbacks) {
  // Each pass applies what is due and runs to the next event or the end. The time run to counts
  // as reached even when the clock stops a rounding error short of it (a span of less than one
  // bus cycle lets no time pass at all): every pass moves forward, so the loop ends.
  double reached = -std::numeric_limits<double>::infinity();
  for (;;) {
    const double now = std::max(sim::now_seconds() * 1000.0, reached);
    player.apply_due(now, callbacks);
    const double until = std::min(player.next_event_ms(), end_ms);
    if (until <= now) {
      if (now >= end_ms) return;
      continue;
    }
    sim::run_ms(until - now);
    reached = until;
  }
}

}  // namespace scenario
