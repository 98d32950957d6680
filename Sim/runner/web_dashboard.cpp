#include "web_dashboard.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "car_board.h"
#include "interactive.h"
#include "main.h"
#include "sim.h"
#include "sim_car.h"
#include "sim_oled.h"
#include "simulator.h"
#include "telemetry.h"
#include "telemetry_layout.h"
#include "world_run.h"

#ifndef KEA_SOURCE_ROOT
#define KEA_SOURCE_ROOT "."
#endif

namespace runner {

namespace {

using nlohmann::json;

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;

// How often each kind of message goes out at most, in seconds of wall time (the protocol's).
constexpr double kStatePeriod = 0.2;
constexpr double kPanelPeriod = 0.05;
constexpr double kPinsPeriod = 0.02;
constexpr double kWorldPeriod = 0.02;
constexpr double kTelemetryPeriod = 0.05;
constexpr double kTruthPeriod = 0.05;
constexpr double kGainsPeriod = 0.25;
// The most records one telemetry or truth message holds (the newest).
constexpr size_t kMaxTelemetryRecords = 400;
constexpr size_t kMaxTruthRecords = 200;
// While paused, how long the dashboard waits for a command before it looks at the run again.
constexpr auto kPausedWait = std::chrono::milliseconds(20);
// After the run's end, how long the clients get to take the last messages.
constexpr double kDrainSeconds = 1.0;

struct Speed {
  const char* name;
  double pace;  // Run::set_pace's factor
};
constexpr Speed kSpeeds[] = {{"real", 1.0}, {"10x", 10.0}, {"max", 0.0}};

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// nlohmann writes a NaN or an infinity (which JSON has no word for) as null.
std::string message(const char* type, json body) {
  body["type"] = type;
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A message of records, each written out as a JSON object by `record`.
template <typename Samples, typename Record>
std::string records_message(const char* type, const Samples& samples, Record record) {
  std::string text = std::string("{\"type\":\"") + type + "\",\"records\":[";
  for (size_t i = 0; i < samples.size(); ++i) {
    text += (i > 0 ? "," : "") +
            record(samples[i]).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  return text + "]}";
}

// The telemetry record by the layout's names (its one definition, TELEMETRY_FIELDS).
json telemetry_json(const TelemetryRecord& r, double t_ms) {
  json out;
#define KEA_TELEMETRY_JSON(type, name, unit, meaning) out[#name] = r.name;
  TELEMETRY_FIELDS(KEA_TELEMETRY_JSON)
#undef KEA_TELEMETRY_JSON
  out["t_ms"] = t_ms;
  return out;
}

sim::Chip& chip() { return sim::Simulator::current().chip(); }

double read_float(const Run& run, const char* name, int index = 0) {
  return global_value(run.read(), {name, index, GlobalType::float32}).value_or(NAN);
}
int read_int(const Run& run, const char* name, int index = 0) {
  return static_cast<int>(global_value(run.read(), {name, index, GlobalType::int32}).value_or(0));
}

}  // namespace

std::string WebDashboard::default_root() { return KEA_SOURCE_ROOT "/tools/dashboard"; }

// The Debug page's rows and their bounds (TAVI/src/TAVI_Menu.cpp, _UI_Debug), by the globals
// they edit; a test holds the two together.
const std::vector<web::GainSpec>& WebDashboard::gains() {
  static const std::vector<web::GainSpec> table{
      {"Speed_Kp", false, -100, 100},     {"Speed_Ki", false, -100, 100},
      {"Balance_Kp", false, -1000, 1000}, {"Balance_Kd", false, -1000, 1000},
      {"DirKp", false, -10000, 10000},    {"DirKd", false, -10000, 10000},
      {"speedMax", true, -1000, 1000},
  };
  return table;
}

const web::Vocabulary& WebDashboard::vocabulary() {
  static const web::Vocabulary v = [] {
    web::Vocabulary out;
    for (const char* name : scenario::kKeyNames) out.keys.emplace_back(name);
    out.switches = static_cast<int>(sim::car_board::kSwitchPins.size());
    out.gains = gains();
    for (const Speed& s : kSpeeds) out.speeds.emplace_back(s.name);
    return out;
  }();
  return v;
}

WebDashboard::WebDashboard(uint16_t port, std::string root)
    : requested_port_(port),
      server_(
          std::move(root),
          [this](int client, const std::string& text) { return on_message(client, text); },
          [this](int client) {
            {
              std::lock_guard lock(pending_mutex_);
              pending_.push_back({client, std::nullopt});
            }
            pending_wake_.notify_all();
          }) {}

WebDashboard::~WebDashboard() { server_.stop(); }

// On one of the server's threads: checked, then queued for the run.
bool WebDashboard::on_message(int client, const std::string& text) {
  auto parsed = web::parse_command(text, vocabulary());
  auto* command = std::get_if<web::Command>(&parsed);
  if (command == nullptr) return false;
  {
    std::lock_guard lock(pending_mutex_);
    pending_.push_back({client, std::move(*command)});
  }
  pending_wake_.notify_all();
  return true;
}

std::string WebDashboard::hello(Run& run) const {
  json h;
  h["source"] = "sim";
  h["engine"] = run.emulated() != nullptr ? "image" : "host";
  h["world"] = run.world() != nullptr;
  h["layout"] = json::parse(telemetry_layout_json());
  h["track"] = nullptr;
  if (const WorldRun* w = run.world()) {
    const world::Track& track = w->track();
    json wires = json::array();
    for (size_t i = 0; i < track.pieces().size(); ++i) {
      json line = json::array();
      for (const auto& p : track.wire_polyline(i)) line.push_back({p[0], p[1]});
      wires.push_back(line);
    }
    json rings = json::array();
    for (const world::Ring& ring : track.rings()) {
      rings.push_back({{"x", ring.centre_x}, {"y", ring.centre_y}, {"r", ring.radius}});
    }
    const world::WorldSample& s = w->last();
    h["track"] = {
        {"wires", wires},
        {"rings", rings},
        {"start", {{"x", s.body.x}, {"y", s.body.y}, {"heading_deg", s.body.psi * kDeg}}}};
  }
  const web::Vocabulary& v = vocabulary();
  h["keys"] = v.keys;
  json switches = json::array();
  for (int n = 1; n <= v.switches; ++n) switches.push_back(n);
  h["switches"] = switches;
  json gain_list = json::array();
  for (const web::GainSpec& g : v.gains) {
    gain_list.push_back(
        {{"name", g.name}, {"type", g.integer ? "int" : "float"}, {"min", g.min}, {"max", g.max}});
  }
  h["gains"] = gain_list;
  h["speeds"] = v.speeds;
  return message("hello", h);
}

void WebDashboard::started(Run& run) {
  frames_ = std::make_unique<web::FrameSplitter>(sizeof(TelemetryRecord));
  uart_onward_ = run.route_uart0([this, &run](char c) {
    frames_->feed(
        c,
        [this](char b) {
          if (uart_onward_) uart_onward_(b);
        },
        [this, &run](const std::string& bytes) {
          if (telemetry_.size() >= kMaxTelemetryRecords) telemetry_.pop_front();
          TelemetrySample sample{{}, run.now_ms()};
          std::memcpy(&sample.record, bytes.data(), sizeof sample.record);
          telemetry_.push_back(sample);
        });
  });
  if (run.world() != nullptr) fallen_ = run.world()->last().fallen;
  server_.set_hello(hello(run));
  std::string error;
  if (!server_.start(requested_port_, error)) {
    run.stop("dashboard: " + error, 1);
    return;
  }
  if (!std::filesystem::exists(std::filesystem::path(default_root()) / "node_modules")) {
    std::fprintf(stderr,
                 "kea_sim: note: the dashboard's plotting library is not installed "
                 "(tools/install-deps.sh web)\n");
  }
  std::fprintf(stderr, "kea_sim: dashboard: http://127.0.0.1:%u/\n", server_.port());
  std::fflush(stderr);
  publish(run);  // at real time (paced) until the page asks for another pace
}

void WebDashboard::event(double t_ms, const char* kind, const std::string& text) {
  events_.push_back(message("event", {{"t_ms", t_ms}, {"kind", kind}, {"text", text}}));
}

void WebDashboard::control_cycle(Run& run) {
  ++cycles_;
  const double t = run.now_ms();
  const int in_circle = read_int(run, "bInCircle");
  if (in_circle != 0 && in_circle_ == 0) {
    event(t, "roundabout_in", "bInCircle " + std::to_string(in_circle));
  }
  if (in_circle == 0 && in_circle_ != 0) event(t, "roundabout_out", "bInCircle 0");
  in_circle_ = in_circle;
  // The four wire sensors in one read of their array (none read: all 0, lost).
  int32_t adc[4] = {};
  (void)sim::read_global("adc_value", adc, sizeof adc);
  const bool lost =
      std::all_of(std::begin(adc), std::end(adc), [](int32_t v) { return v < WIRE_LOST_BELOW; });
  if (lost && wire_seen_) {
    event(t, "wire_lost",
          "all four wire sensors below " + std::to_string(WIRE_LOST_BELOW) + " counts");
  }
  wire_seen_ = !lost;
  const WorldRun* w = run.world();
  if (w == nullptr) return;
  const world::WorldSample& s = w->last();
  if (s.fallen && !fallen_) event(s.ms, "fall", "the car fell");
  fallen_ = s.fallen;
  if (truth_.size() >= kMaxTruthRecords) truth_.pop_front();
  truth_.push_back({s.ms, s.body.theta * kDeg, read_float(run, "SystemAttitude"), s.body.v,
                    read_float(run, "ExpectSpeed"), s.lateral_error_m});
}

void WebDashboard::apply(Run& run, int client, const web::Command& command) {
  const auto refuse = [&](const std::string& text) {
    server_.send_to(client, "error", message("error", {{"text", text}}));
  };
  if (run.ended()) return refuse("the run has ended");
  if (const auto* k = std::get_if<web::KeyCommand>(&command)) {
    if (!keys_taken_) {
      // As the interactive mode's first key: the page takes the keys over from the scenario,
      // every key up (the scenario may hold one down, and its release will not come).
      keys_taken_ = true;
      run.drop_scenario_keys();
      for (const int pin : sim::car_board::kKeyPins) sim::pin_input(pin, 1);
    }
    const size_t index = static_cast<size_t>(*scenario::key_from_name(k->key));
    KeyHold& key = keys_[index];
    if (k->down) {
      sim::pin_input(key_pin(static_cast<CarKey>(index)), 0);
      key = {client, run.now_ms(), std::nullopt};
    } else {
      key.release_ms = key.down_ms + InteractiveSession::kHoldMs;
      release_keys(run);
    }
  } else if (const auto* s = std::get_if<web::SwitchCommand>(&command)) {
    sim::pin_input(switch_pin(s->n), s->on ? 0 : 1);
  } else if (const auto* set = std::get_if<web::SetCommand>(&command)) {
    const auto& table = gains();
    const auto gain = std::find_if(table.begin(), table.end(),
                                   [&](const web::GainSpec& g) { return g.name == set->name; });
    const auto value = read_global_text(set->name, set->value);
    if (const auto* why = std::get_if<std::string>(&value)) return refuse(*why);
    const GlobalValue& v = std::get<GlobalValue>(value);
    std::string why = web::check_gain_value(*gain, v.number, set->value);
    if (why.empty()) why = write_global_value(set->name, v);
    if (!why.empty()) return refuse(why);
    gains_clock_.last = -1e9;  // shown at once
  } else if (const auto* r = std::get_if<web::RunCommand>(&command)) {
    paused_ = r->action != web::RunCommand::resume;
    step_until_.reset();
    if (r->action == web::RunCommand::step) step_until_ = cycles_ + 1;
    state_changed_ = true;
  } else if (const auto* sp = std::get_if<web::SpeedCommand>(&command)) {
    for (const Speed& speed : kSpeeds) {
      if (sp->value == speed.name) run.set_pace(speed.pace);
    }
    speed_ = sp->value;
    state_changed_ = true;
  }
}

void WebDashboard::apply_commands(Run& run) {
  std::deque<Pending> commands;
  {
    std::lock_guard lock(pending_mutex_);
    commands.swap(pending_);
  }
  for (const Pending& p : commands) {
    if (p.command) {
      apply(run, p.client, *p.command);
    } else {
      client_gone(run, p.client);
    }
  }
}

// A client gone while it held keys down (closed, or dropped for what it sent): they go up as if
// it had let go of them, so that no key stays down for the rest of the run.
void WebDashboard::client_gone(Run& run, int client) {
  for (KeyHold& key : keys_) {
    if (key.client == client && !key.release_ms) {
      key.release_ms = key.down_ms + InteractiveSession::kHoldMs;
    }
  }
  release_keys(run);
}

// Keys the page let go of, once they have been down long enough for the menu's scan.
void WebDashboard::release_keys(Run& run) {
  for (size_t i = 0; i < keys_.size(); ++i) {
    KeyHold& key = keys_[i];
    if (key.release_ms && run.now_ms() >= *key.release_ms) {
      sim::pin_input(key_pin(static_cast<CarKey>(i)), 1);
      key = {};
    }
  }
}

void WebDashboard::send_state(Run& run) {
  const double now = wall_seconds();
  pace_samples_.emplace_back(now, run.now_ms());
  while (pace_samples_.size() > 2 && now - pace_samples_[1].first >= 1.0) pace_samples_.pop_front();
  const auto& [wall0, virtual0] = pace_samples_.front();
  const double ratio = now - wall0 > 0.05 ? (run.now_ms() - virtual0) / 1000.0 / (now - wall0) : 0;
  const std::optional<RunEnd>& end = run.end();
  server_.send_all("state", message("state", {{"t_ms", run.now_ms()},
                                              {"paused", paused_},
                                              {"speed", speed_},
                                              {"ratio", ratio},
                                              {"ended", end.has_value()},
                                              {"why", end ? end->why : ""}}));
  state_clock_.last = now;
  state_changed_ = false;
}

// Leaves the messages that are due for the clients.
void WebDashboard::publish(Run& run) {
  const double now = wall_seconds();
  const double t = run.now_ms();
  if (state_changed_ || state_clock_.due(now, kStatePeriod)) send_state(run);
  for (std::string& e : events_) server_.send_all("event", e);
  events_.clear();

  if (panel_clock_.due(now, kPanelPeriod)) {
    const uint8_t* ram = sim::oled_gddram();
    std::string gddram = web::base64(ram, 1024);
    const bool on = sim::oled_state().display_on;
    if (!last_panel_ || gddram != last_panel_->gddram || on != last_panel_->on) {
      server_.send_all("panel", message("panel", {{"t_ms", t}, {"gddram", gddram}, {"on", on}}));
      last_panel_ = Panel{std::move(gddram), on};
      panel_clock_.last = now;
    }
  }

  if (pins_clock_.due(now, kPinsPeriod)) {
    json leds = json::array();
    bool buzzer = false;
    for (size_t i = 0; i < sim::car_board::kSignals.size(); ++i) {
      const sim::SignalWiring& w = sim::car_board::kSignals[i];
      const bool on = sim::pin_output(w.pin) == w.on_level;
      if (i == static_cast<size_t>(sim::CarSignal::buzzer)) {
        buzzer = on;
      } else {
        leds.push_back(on);
      }
    }
    json keys = json::array();
    for (size_t i = 0; i < sim::car_board::kKeyPins.size(); ++i) {
      if (chip().pin_level_in(sim::car_board::kKeyPins[i]) == 0)
        keys.push_back(scenario::kKeyNames[i]);
    }
    json switches = json::array();
    for (const int pin : sim::car_board::kSwitchPins)
      switches.push_back(chip().pin_level_in(pin) == 0);
    json pins{{"leds", leds}, {"buzzer", buzzer}, {"keys", keys}, {"switches", switches}};
    std::string text = pins.dump();
    if (text != last_pins_) {
      pins["t_ms"] = t;
      server_.send_all("pins", message("pins", pins));
      last_pins_ = std::move(text);
      pins_clock_.last = now;
    }
  }

  if (const WorldRun* w = run.world();
      w != nullptr && world_sent_cycle_ != cycles_ && world_clock_.due(now, kWorldPeriod)) {
    const world::WorldSample& s = w->last();
    const world::BodyState& b = s.body;
    server_.send_all("world", message("world", {{"t_ms", s.ms},
                                                {"x", b.x},
                                                {"y", b.y},
                                                {"heading_deg", b.psi * kDeg},
                                                {"tilt_deg", b.theta * kDeg},
                                                {"tilt_rate_dps", b.theta_rate * kDeg},
                                                {"speed_mps", b.v},
                                                {"yaw_rate_dps", b.psi_rate * kDeg},
                                                {"lateral_error_m", s.lateral_error_m},
                                                {"ring", s.ring},
                                                {"held", s.held},
                                                {"fallen", s.fallen}}));
    world_sent_cycle_ = cycles_;
    world_clock_.last = now;
    const int laps = w->summary().laps;
    if (laps > laps_) {
      server_.send_all("event", message("event", {{"t_ms", s.ms},
                                                  {"kind", "lap"},
                                                  {"text", "lap " + std::to_string(laps)}}));
    }
    laps_ = laps;
  }

  if (!telemetry_.empty() && telemetry_clock_.due(now, kTelemetryPeriod)) {
    server_.send_all("telemetry",
                     records_message("telemetry", telemetry_, [](const TelemetrySample& sample) {
                       return telemetry_json(sample.record, sample.t_ms);
                     }));
    telemetry_.clear();
    telemetry_clock_.last = now;
  }
  if (!truth_.empty() && truth_clock_.due(now, kTruthPeriod)) {
    server_.send_all("truth", records_message("truth", truth_, [](const TruthSample& sample) {
                       return json{{"t_ms", sample.t_ms},
                                   {"tilt_deg", sample.tilt_deg},
                                   {"tilt_estimate_deg", sample.tilt_estimate_deg},
                                   {"speed_mps", sample.speed_mps},
                                   {"expect_speed", sample.expect_speed},
                                   {"lateral_error_m", sample.lateral_error_m}};
                     }));
    truth_.clear();
    truth_clock_.last = now;
  }

  if (gains_clock_.due(now, kGainsPeriod)) {
    json values;
    for (const web::GainSpec& g : gains()) {
      values[g.name] =
          g.integer ? json(read_int(run, g.name.c_str())) : json(read_float(run, g.name.c_str()));
    }
    std::string text = message("gains", {{"values", values}});
    if (text != last_gains_) {
      server_.send_all("gains", text);
      last_gains_ = std::move(text);
    }
    gains_clock_.last = now;
  }
}

bool WebDashboard::holding(Run& run) const {
  const bool stepping = step_until_ && cycles_ < *step_until_;
  return paused_ && !stepping && !Run::interrupted() && !run.ended();
}

void WebDashboard::slice_done(Run& run) {
  apply_commands(run);
  release_keys(run);
  if (step_until_ && cycles_ >= *step_until_) {
    step_until_.reset();
    state_changed_ = true;
  }
  publish(run);
  bool held = false;
  while (holding(run)) {
    held = true;
    {
      std::unique_lock lock(pending_mutex_);
      pending_wake_.wait_for(lock, kPausedWait, [&] { return !pending_.empty(); });
    }
    apply_commands(run);
    publish(run);
  }
  // The time spent paused is no time the run has to catch up on.
  if (held) run.restart_pacing();
}

void WebDashboard::finished(Run& run, RunEnd& end) {
  (void)end;
  publish(run);
  send_state(run);
  server_.drain(kDrainSeconds);
  server_.stop();
}

}  // namespace runner
