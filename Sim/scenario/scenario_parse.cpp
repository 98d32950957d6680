// The scenario file's parser (see scenario.h for the format and the limits). It needs nothing of
// the simulator: the player is scenario.cpp.
#include "scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

namespace scenario {

namespace {

// A limit as the messages give it: "86400000 ms (24 h)".
std::string limit(double highest, const char* unit) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g ", highest);
  return text + std::string(unit);
}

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
  // A number of at most `highest` in size, either sign; `unit` follows the limit in the message.
  double bounded_at(size_t i, double highest, const char* unit, const char* what) const {
    return bounded_in(word(i), highest, unit, what);
  }
  double bounded_in(const std::string& w, double highest, const char* unit,
                    const char* what) const {
    const double v = number_in(w, what);
    if (std::fabs(v) > highest) fail(std::string(what) + ": beyond +-" + limit(highest, unit));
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
  if (e.at_ms > kMaxTimeMs) l.fail("time: beyond " + limit(kMaxTimeMs, "ms (24 h)"));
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
    e.value = e.kind == Kind::tilt ? l.bounded_at(3, kMaxTiltDeg, "degrees", "tilt")
                                   : l.bounded_at(3, kMaxRateDps, "deg/s", "rate");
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
      if (ms > kMaxPressMs) l.fail("press time: beyond " + limit(kMaxPressMs, "ms"));
    }
    if (e.at_ms + ms > kMaxTimeMs) {
      l.fail("press time: released beyond " + limit(kMaxTimeMs, "ms (24 h)"));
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
    if (!is_number_text(e.value_text)) l.fail("set: not a number: \"" + e.value_text + "\"");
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
    e.value = l.bounded_at(3, kMaxPushNs, "N s", "impulse");
    out.push_back(e);
  } else if (command == "dropout") {
    l.expect_args(2, "dropout <0..3|all> <ms>");
    e.kind = Kind::world;
    e.text = command;
    e.index = l.word(3) == "all" ? -1 : l.integer_at(3, 0, kSensors - 1, "sensor");
    e.value = l.number_at(4, "dropout time");
    if (e.value <= 0) l.fail("dropout time: not positive");
    if (e.value > kMaxDropoutMs) {
      l.fail("dropout time: beyond " + limit(kMaxDropoutMs, "ms (24 h)"));
    }
    out.push_back(e);
  } else {
    l.fail("no such command: \"" + command + "\"");
  }
}

}  // namespace

bool is_number_text(std::string_view w) {
  if (!w.empty() && (w.front() == '+' || w.front() == '-')) w.remove_prefix(1);
  if (w.empty() || w.front() == '+' || w.front() == '-') return false;
  if (w.starts_with("0x") || w.starts_with("0X")) {
    w.remove_prefix(2);
    return !w.empty() && w.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  return ec == std::errc() && end == w.data() + w.size() && std::isfinite(v);
}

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

std::optional<double> Scenario::end_ms() const {
  std::optional<double> end;
  for (const Event& e : events) {
    if (e.kind == Kind::end && (!end || e.at_ms > *end)) end = e.at_ms;
  }
  return end;
}

Scenario parse_scenario(std::istream& in, const std::string& name) {
  Scenario s;
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const Line l(name, number, text);
    if (l.empty()) continue;
    parse_line(l, s.events);
    if (s.events.size() > kMaxEvents) {
      l.fail("more than " + std::to_string(kMaxEvents) + " events in the scenario");
    }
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

}  // namespace scenario
