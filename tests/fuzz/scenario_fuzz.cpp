// libFuzzer target of the scenario parser (Sim/scenario/scenario_parse.cpp), built with clang++
// outside the host build (make fuzz) from the parser alone: it needs nothing of the simulator.
// The input is a scenario file's text. A refusal must be a ScenarioError whose message names the
// file and a line; anything else escaping is a finding. A scenario the parser accepts must keep
// what it promises: events in time order (those at the same time in the order of the file), at
// finite times within the limit, every value finite and within its range, a press's key going
// down and up again, and end_ms() the latest end line's time.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "scenario.h"

namespace {

using scenario::Event;
using scenario::Kind;

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "scenario_fuzz: %s\n--- scenario ---\n%s\n---\n", what, text.c_str());
  std::abort();
}

// The event's own values within their ranges.
bool in_range(const Event& e) {
  switch (e.kind) {
    case Kind::adc:
      return e.index >= 0 && e.index < scenario::kSensors && e.counts >= 0 &&
             e.counts <= scenario::kMaxCounts;
    case Kind::tilt:
      return std::isfinite(e.value) && std::fabs(e.value) <= scenario::kMaxTiltDeg;
    case Kind::rate:
      return std::isfinite(e.value) && std::fabs(e.value) <= scenario::kMaxRateDps;
    case Kind::key:
      return e.index >= 0 && e.index < static_cast<int>(std::size(scenario::kKeyNames));
    case Kind::switch_:
      return e.index >= 0 && e.index < scenario::kSwitches;
    case Kind::png:
      return !e.text.empty();
    case Kind::set:
      return !e.text.empty() && !e.value_text.empty();
    case Kind::world:
      if (e.text == "push") {
        return std::isfinite(e.value) && std::fabs(e.value) <= scenario::kMaxPushNs;
      }
      if (e.text == "dropout") {
        return e.index >= -1 && e.index < scenario::kSensors && e.value > 0 &&
               e.value <= scenario::kMaxDropoutMs;
      }
      return e.text == "release" || e.text == "hold" || e.text == "cut" || e.text == "restore";
    case Kind::screen:
    case Kind::end:
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  try {
    const scenario::Scenario s = scenario::parse_scenario(in, "fuzz.scn");
    if (s.events.size() > scenario::kMaxEvents) fail("more events than the limit", text);
    std::optional<double> end;
    int presses = 0;
    for (size_t i = 0; i < s.events.size(); ++i) {
      const Event& e = s.events[i];
      if (!std::isfinite(e.at_ms) || e.at_ms < 0 || e.at_ms > scenario::kMaxTimeMs) {
        fail("an event's time", text);
      }
      if (e.line < 1) fail("an event without its line", text);
      if (!in_range(e)) fail("an event's value out of its range", text);
      if (e.kind == Kind::key) presses += e.on ? 1 : -1;
      if (e.kind == Kind::end && (!end || e.at_ms > *end)) end = e.at_ms;
      if (i > 0) {
        const Event& before = s.events[i - 1];
        if (e.at_ms < before.at_ms) fail("events out of time order", text);
        if (e.at_ms == before.at_ms && e.line < before.line) {
          fail("events at the same time out of the file's order", text);
        }
      }
    }
    if (presses != 0) fail("a key pressed and not released, or the other way round", text);
    if (s.end_ms() != end) fail("end_ms is not the latest end line", text);
    if (end && s.length_ms() < *end) fail("the length before the end", text);
  } catch (const scenario::ScenarioError& e) {
    const std::string message = e.what();
    const std::string head = "fuzz.scn:";
    size_t digits = head.size();
    while (digits < message.size() && message[digits] >= '0' && message[digits] <= '9') ++digits;
    if (message.rfind(head, 0) != 0 || digits == head.size() ||
        message.compare(digits, 2, ": ") != 0) {
      fail("a refusal that does not name the file and line", text + "\n" + message);
    }
  }
  return 0;
}
