// libFuzzer target of the dashboard's client messages (Sim/runner/web_protocol.cpp), built with
// clang++ outside the host build (make fuzz) from it, the reading of a global's value text
// (global_text.cpp) and nlohmann-json's header. The input is one WebSocket text message. The
// validator must never throw, and what it accepts must keep what the protocol promises: at most
// 4096 bytes, one JSON object, every name one the vocabulary offers, every number in its range, a
// gain's value text short; a value that the run reads as the gain's type and check_gain_value
// lets pass is a finite number within the gain's bounds. The same bytes go through the telemetry
// frame splitter, whose frames and passed bytes give back the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "global_text.h"
#include "web_protocol.h"

namespace {

namespace web = runner::web;

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "web_fuzz: %s\n--- message ---\n%s\n", what, text.c_str());
  std::abort();
}

// What kea_sim --web offers (the gains a few of the Debug page's rows).
const web::Vocabulary& vocabulary() {
  static const web::Vocabulary v{{"up", "down", "left", "right", "ok", "back"},
                                 4,
                                 {{"DirKp", false, -10000, 10000}, {"speedMax", true, -1000, 1000}},
                                 {"real", "10x", "max"}};
  return v;
}

bool named(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

void check_accepted(const web::Command& command, const std::string& text) {
  const web::Vocabulary& v = vocabulary();
  if (text.size() > web::kMaxClientMessage) fail("a message over the size accepted", text);
  if (const auto* k = std::get_if<web::KeyCommand>(&command)) {
    if (!named(v.keys, k->key)) fail("a key the vocabulary has not", text);
  } else if (const auto* s = std::get_if<web::SwitchCommand>(&command)) {
    if (s->n < 1 || s->n > v.switches) fail("a switch out of range", text);
  } else if (const auto* set = std::get_if<web::SetCommand>(&command)) {
    const web::GainSpec* gain = nullptr;
    for (const web::GainSpec& g : v.gains) {
      if (g.name == set->name) gain = &g;
    }
    if (gain == nullptr) fail("a gain the vocabulary has not", text);
    if (set->value.empty() || set->value.size() > 64) fail("a value text of a bad size", text);
    // Read as the run reads a gain's value (a float, or a 32-bit integer), then bounded.
    const auto read = runner::parse_global_text(
        gain->name, gain->integer ? sim::ElementKind::signed_integer : sim::ElementKind::floating,
        4, set->value);
    const auto* value = std::get_if<runner::GlobalValue>(&read);
    if (value != nullptr && web::check_gain_value(*gain, value->number, set->value).empty()) {
      // What passes is a number within the bounds, read as strtod reads it.
      const double number = std::strtod(set->value.c_str(), nullptr);
      if (!std::isfinite(number) || number < gain->min || number > gain->max) {
        fail("a gain value out of its bounds let pass", text);
      }
    }
  } else if (const auto* speed = std::get_if<web::SpeedCommand>(&command)) {
    if (!named(v.speeds, speed->value)) fail("a speed the vocabulary has not", text);
  }
}

// Every byte comes out once, as passed or inside a whole frame, in order; only a frame's possible
// start stays held.
void check_frames(const std::string& bytes) {
  constexpr size_t kRecord = 48;
  web::FrameSplitter splitter(kRecord);
  std::string out;
  for (const char c : bytes) {
    splitter.feed(
        c, [&](char b) { out += b; },
        [&](const std::string& record) {
          if (record.size() != kRecord) fail("a frame of another size", bytes);
          out += "\x03\xfc" + record + "\xfc\x03";
        });
  }
  if (out.size() > bytes.size() || bytes.compare(0, out.size(), out) != 0) {
    fail("the splitter lost, added or reordered bytes", bytes);
  }
  if (bytes.size() - out.size() >= kRecord + 4)
    fail("the splitter held a whole frame's worth", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = web::parse_command(text, vocabulary());
  if (const auto* command = std::get_if<web::Command>(&parsed)) check_accepted(*command, text);
  // A source that offers nothing accepts nothing.
  if (std::holds_alternative<web::Command>(web::parse_command(text, web::Vocabulary{}))) {
    fail("a command accepted by a source that offers none", text);
  }
  check_frames(text);
  return 0;
}
