// The scenario file's parser and its player (see scenario.h for the format).
#include "scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "sim.h"
#include "sim_car.h"
#include "sim_probe.h"

namespace scenario {

namespace {

constexpr double kPi = 3.14159265358979323846;

// One line being read: its words, and errors that name the file and the line.
class Line {
 public:
  Line(const std::string& name, int number, const std::string& text)
      : name_(name), number_(number) {
    std::istringstream words(text.substr(0, text.find('#')));
    for (std::string w; words >> w;) words_.push_back(w);
  }
  bool empty() const { return words_.empty(); }
  size_t size() const { return words_.size(); }
  const std::string& word(size_t i) const { return words_[i]; }
  int number() const { return number_; }

  [[noreturn]] void fail(const std::string& what) const {
    throw ScenarioError(name_ + ":" + std::to_string(number_) + ": " + what);
  }
  void expect_args(size_t n, const char* usage) const {
    if (size() != 3 + n) fail(std::string("expected: ") + usage);
  }
  double number_at(size_t i, const char* what) const { return number_in(word(i), what); }
  double number_in(const std::string& w, const char* what) const {
    double v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v)) {
      fail(std::string(what) + ": not a number: \"" + w + "\"");
    }
    return v;
  }
  int integer_at(size_t i, int lowest, int highest, const char* what) const {
    const std::string& w = word(i);
    int v = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || v < lowest || v > highest) {
      fail(std::string(what) + ": \"" + w + "\" is not a whole number " + std::to_string(lowest) +
           ".." + std::to_string(highest));
    }
    return v;
  }

 private:
  const std::string& name_;
  int number_;
  std::vector<std::string> words_;
};

void parse_line(const Line& l, std::vector<Event>& out) {
  if (l.word(0) != "at") l.fail("a line starts with \"at <ms>\"");
  if (l.size() < 3) l.fail("expected: at <ms> <command> <args...>");
  Event e;
  e.at_ms = l.number_at(1, "time");
  if (e.at_ms < 0) l.fail("time: negative");
  e.line = l.number();
  const std::string& command = l.word(2);
  if (command == "adc") {
    l.expect_args(2, "adc <sensor 0..3> <counts 0..1023>");
    e.kind = Kind::adc;
    e.index = l.integer_at(3, 0, kSensors - 1, "sensor");
    e.counts = l.integer_at(4, 0, kMaxCounts, "counts");
    out.push_back(e);
  } else if (command == "wire") {
    l.expect_args(kSensors, "wire <c0> <c1> <c2> <c3>");
    e.kind = Kind::adc;
    for (int i = 0; i < kSensors; ++i) {
      e.index = i;
      e.counts = l.integer_at(3 + static_cast<size_t>(i), 0, kMaxCounts, "counts");
      out.push_back(e);
    }
  } else if (command == "tilt" || command == "rate") {
    l.expect_args(1, command == "tilt" ? "tilt <degrees>" : "rate <deg/s>");
    e.kind = command == "tilt" ? Kind::tilt : Kind::rate;
    e.value = l.number_at(3, command.c_str());
    if (e.kind == Kind::tilt && std::fabs(e.value) > 180) l.fail("tilt: beyond +-180 degrees");
    out.push_back(e);
  } else if (command == "press") {
    if (l.size() != 4 && l.size() != 5) l.fail("expected: press <up|down|left|right|ok|back> [ms]");
    const std::optional<Key> key = key_from_name(l.word(3));
    if (!key) l.fail("no such key: \"" + l.word(3) + "\"");
    e.kind = Kind::key;
    e.index = static_cast<int>(*key);
    double ms = kDefaultPressMs;
    if (l.size() == 5) {
      const std::string& w = l.word(4);
      ms = l.number_in(w.starts_with("ms=") ? w.substr(3) : w, "press time");
      if (ms <= 0) l.fail("press time: not positive");
    }
    e.on = true;
    out.push_back(e);
    e.at_ms += ms;
    e.on = false;
    out.push_back(e);
  } else if (command == "switch") {
    l.expect_args(2, "switch <1..4> <on|off>");
    e.kind = Kind::switch_;
    e.index = l.integer_at(3, 1, kSwitches, "switch") - 1;
    if (l.word(4) != "on" && l.word(4) != "off")
      l.fail("switch: on or off, not \"" + l.word(4) + "\"");
    e.on = l.word(4) == "on";
    out.push_back(e);
  } else if (command == "screen" || command == "end") {
    l.expect_args(0, command == "screen" ? "screen" : "end");
    e.kind = command == "screen" ? Kind::screen : Kind::end;
    out.push_back(e);
  } else if (command == "png") {
    l.expect_args(1, "png <file>");
    e.kind = Kind::png;
    e.text = l.word(3);
    out.push_back(e);
  } else if (command == "set") {
    l.expect_args(2, "set <global> <value>");
    e.kind = Kind::set;
    e.text = l.word(3);
    e.value_text = l.word(4);
    out.push_back(e);
  } else if (command == "release" || command == "hold" || command == "cut" ||
             command == "restore") {
    l.expect_args(0, command.c_str());
    e.kind = Kind::world;
    e.text = command;
    out.push_back(e);
  } else if (command == "push") {
    l.expect_args(1, "push <N s>");
    e.kind = Kind::world;
    e.text = command;
    e.value = l.number_at(3, "impulse");
    out.push_back(e);
  } else if (command == "dropout") {
    l.expect_args(2, "dropout <0..3|all> <ms>");
    e.kind = Kind::world;
    e.text = command;
    e.index = l.word(3) == "all" ? -1 : l.integer_at(3, 0, kSensors - 1, "sensor");
    e.value = l.number_at(4, "dropout time");
    if (e.value <= 0) l.fail("dropout time: not positive");
    out.push_back(e);
  } else {
    l.fail("no such command: \"" + command + "\"");
  }
}

}  // namespace

std::optional<Key> key_from_name(std::string_view name) {
  for (size_t k = 0; k < std::size(kKeyNames); ++k) {
    if (name == kKeyNames[k]) return static_cast<Key>(k);
  }
  return std::nullopt;
}

double Scenario::length_ms() const {
  double length = 0;
  for (const Event& e : events) length = std::max(length, e.at_ms);
  return length;
}

Scenario parse_scenario(std::istream& in, const std::string& name) {
  Scenario s;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const Line l(name, number, text);
    if (!l.empty()) parse_line(l, s.events);
  }
  std::stable_sort(s.events.begin(), s.events.end(),
                   [](const Event& a, const Event& b) { return a.at_ms < b.at_ms; });
  return s;
}

Scenario load_scenario(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw ScenarioError(path + ": cannot be opened");
  return parse_scenario(in, path);
}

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
      sim::pin_input(key_pin(static_cast<Key>(e.index)), e.on ? 0 : 1);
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
    apply(scenario_.events[next_++], callbacks);
  }
}

double ScenarioPlayer::next_event_ms() const {
  return done() ? std::numeric_limits<double>::infinity() : scenario_.events[next_].at_ms;
}

void play_until(ScenarioPlayer& player, double end_ms, const Callbacks& callbacks) {
  // Each pass applies what is due and runs to the next event or the end; time moves forward on
  // every pass that does not end the loop, so it ends.
  for (;;) {
    const double now = sim::now_seconds() * 1000.0;
    player.apply_due(now, callbacks);
    const double until = std::min(player.next_event_ms(), end_ms);
    if (until <= now) {
      if (now >= end_ms) return;
      continue;
    }
    sim::run_ms(until - now);
  }
}

}  // namespace scenario
