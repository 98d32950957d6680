#include "run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "chip_port.h"
#include "elf_image.h"
#include "emulator.h"
#include "files.h"
#include "firmware_symbols.h"
#include "flash_file.h"
#include "sim_oled.h"
#include "sim_probe.h"
#include "simulator.h"
#include "summary.h"
#include "trace.h"
#include "world_run.h"

namespace runner {

// The scenarios a run plays when no file is named, built into the program from
// Sim/scenario/default.scn and Sim/scenario/lap.scn.
extern const char* const kDefaultScenarioText;
extern const char* const kLapScenarioText;

namespace {

// The largest scenario file a run reads.
constexpr size_t kMaxScenarioBytes = 4 << 20;

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Ctrl-C, SIGTERM and SIGHUP end a run at the next slice, with its outputs written and its
// flash file saved, instead of killing the process.
volatile std::sig_atomic_t caught_signal = 0;
extern "C" void on_signal(int signal) { caught_signal = signal; }

class SignalGuard {
 public:
  SignalGuard() {
    caught_signal = 0;
    for (size_t i = 0; i < std::size(kSignals); ++i) {
      previous_[i] = std::signal(kSignals[i], on_signal);
    }
  }
  ~SignalGuard() {
    for (size_t i = 0; i < std::size(kSignals); ++i) std::signal(kSignals[i], previous_[i]);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  void (*previous_[std::size(kSignals)])(int) = {};
};

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "interrupted (Ctrl-C)";
    case SIGTERM:
      return "terminated (SIGTERM)";
    case SIGHUP:
      return "hung up (SIGHUP)";
    default:
      return "signal " + std::to_string(signal);
  }
}

// A scenario from text; its errors name `source`.
scenario::Scenario parse(const std::string& text, const std::string& source) {
  std::istringstream in(text);
  try {
    return scenario::parse_scenario(in, source);
  } catch (const scenario::ScenarioError& e) {
    throw InputError(e.what());
  }
}

// Where each event came from, for messages: sources in order, and the events' lines.
struct Sourced {
  scenario::Event event;
  std::string source;
};

std::string where(const Sourced& s) {
  return s.source.starts_with("--") ? s.source : s.source + ":" + std::to_string(s.event.line);
}

std::vector<Sourced> gather(const Options& o) {
  std::vector<Sourced> events;
  const auto add = [&](const scenario::Scenario& s, const std::string& source) {
    for (const scenario::Event& e : s.events) events.push_back({e, source});
  };
  if (!o.no_scenario) {
    if (!o.scenario.empty()) {
      std::string error;
      const std::optional<std::string> text = sim::read_file(o.scenario, kMaxScenarioBytes, error);
      if (!text) throw InputError("scenario " + error);
      add(parse(*text, o.scenario), o.scenario);
    } else if (o.world.on) {
      add(parse(kLapScenarioText, "lap.scn"), "lap.scn");
    } else {
      add(parse(kDefaultScenarioText, "default.scn"), "default.scn");
    }
  }
  for (const OptionEvent& e : o.events) add(parse(e.line + "\n", e.source), e.source);
  // In time order; at the same time the file's events first, then the options' in their order.
  std::stable_sort(events.begin(), events.end(), [](const Sourced& a, const Sourced& b) {
    return a.event.at_ms < b.event.at_ms;
  });
  return events;
}

// What a scenario may not ask of this run.
void check_event(const Sourced& s, const Options& o) {
  const scenario::Event& e = s.event;
  if (e.kind == scenario::Kind::world && !o.world.on) {
    throw InputError(where(s) + ": \"" + e.text + "\" needs --world (the car in a world)");
  }
  const bool sets_sensors = e.kind == scenario::Kind::adc || e.kind == scenario::Kind::tilt ||
                            e.kind == scenario::Kind::rate;
  if (sets_sensors && o.world.on) {
    throw InputError(where(s) +
                     ": the wire and inertial sensors follow the world with --world; a scenario "
                     "cannot set them too");
  }
  if (e.kind == scenario::Kind::set) {
    const std::string why = set_global_from_text(e.text, e.value_text, false);
    if (!why.empty()) throw InputError(where(s) + ": " + why);
  }
}

// The run's events in time order, each with its source, every one checked.
std::vector<Sourced> checked_events(const Options& o) {
  std::vector<Sourced> events = gather(o);
  for (const Sourced& e : events) check_event(e, o);
  return events;
}

// Every global the summary, the trace and the world's metrics read by name.
std::vector<std::string> needed_globals() {
  std::vector<std::string> names;
  for (const GlobalRef& g : gain_globals()) names.emplace_back(g.name);
  for (const GlobalRef& g : trace_columns()) names.emplace_back(g.name);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::unique_ptr<emu::ElfImage> load_image(const std::string& path) {
  std::unique_ptr<emu::ElfImage> image;
  try {
    image = std::make_unique<emu::ElfImage>(emu::ElfImage::load(path));
  } catch (const std::exception& e) {
    throw InputError(std::string("--image: ") + e.what());
  }
  std::string missing;
  for (const std::string& name : needed_globals()) {
    const emu::ElfSymbol* s = image->find(name);
    if (s == nullptr || s->function) missing += (missing.empty() ? "" : ", ") + name;
  }
  if (!missing.empty()) {
    throw InputError("--image " + path + ": no symbol for " + missing +
                     " (a stripped image?): the runner reads the firmware's variables by their "
                     "names; give it the ELF the build writes, build/target/firmware.elf");
  }
  return image;
}

}  // namespace

// ---- Globals by name ----------------------------------------------------------------------

GlobalReader engine_reader() {
  return [](std::string_view name, int index) -> std::optional<uint32_t> {
    if (index < 0 || index > 15) return std::nullopt;
    uint32_t words[16] = {};
    // The read starts at the global's first word, so it has to span everything up to the wanted
    // one: index 2 reads 12 bytes and returns words[2]. The 16-word buffer sets the limit on the
    // index.
    const size_t bytes = (static_cast<size_t>(index) + 1) * sizeof(uint32_t);
    if (!sim::read_global(std::string(name), words, bytes)) return std::nullopt;
    return words[index];
  };
}

std::variant<GlobalValue, std::string> read_global_text(const std::string& name,
                                                        const std::string& text) {
  const sim::FirmwareSymbol* symbol = sim::find_firmware_symbol(name);
  if (symbol == nullptr) return "no firmware global \"" + name + "\" that the runner can set";
  if (symbol->size != symbol->element_size) return name + " is an array: it cannot be set";
  if (symbol->element_size > 4) return name + " is wider than 32 bits: it cannot be set";
  return parse_global_text(name, symbol->kind, symbol->element_size, text);
}

std::string write_global_value(const std::string& name, const GlobalValue& value) {
  if (!sim::write_global(name, value.bytes, value.size)) {
    return "the firmware has no global \"" + name + "\"";
  }
  return {};
}

std::string set_global_from_text(const std::string& name, const std::string& text, bool write) {
  const auto value = read_global_text(name, text);
  if (const auto* why = std::get_if<std::string>(&value)) return *why;
  return write ? write_global_value(name, std::get<GlobalValue>(value)) : std::string();
}

scenario::Scenario run_scenario(const Options& options) {
  scenario::Scenario s;
  for (const Sourced& e : checked_events(options)) s.events.push_back(e.event);
  return s;
}

// ---- The run ------------------------------------------------------------------------------

Run::Run(const Options& options) : options_(options), read_(engine_reader()) {
  const std::vector<Sourced> events = checked_events(options_);
  for (const Sourced& e : events) scenario_.events.push_back(e.event);
  const std::optional<double> scenario_end_ms = scenario_.end_ms();
  const bool person = options_.interactive || options_.web_port;  // who ends the run
  end_ms_ = 1000.0 * (options_.seconds  ? *options_.seconds
                      : person          ? kInteractiveSeconds
                      : scenario_end_ms ? *scenario_end_ms / 1000.0
                                        : kDefaultSeconds);
  if (end_ms_ <= 0) throw InputError("the scenario's end is at 0 ms: the run would not start");
  end_reason_ =
      !options_.seconds && !person && scenario_end_ms ? "the scenario's end" : "time limit";
  // A line the user wrote (not the built-in scenario's) that the run will not reach.
  for (const Sourced& e : events) {
    const bool users = !options_.scenario.empty() || e.source.starts_with("--");
    if (users && e.event.at_ms > end_ms_ && e.event.kind != scenario::Kind::end) {
      std::fprintf(stderr,
                   "kea_sim: note: %s at %.3f ms falls after the run's end at %.3f ms and is not "
                   "played (--seconds sets the run's length)\n",
                   where(e).c_str(), e.event.at_ms, end_ms_);
      break;
    }
  }
  player_.emplace(scenario_);

  if (options_.world.on)
    track_ = std::make_unique<world::Track>(WorldRun::load_track(options_.world));
  if (!options_.image.empty()) image_ = load_image(options_.image);
  if (options_.keep_flash) {
    flash_ = std::make_unique<FlashFile>(options_.flash_file);
    for (const std::string& note : flash_->notes()) {
      std::fprintf(stderr, "kea_sim: %s\n", note.c_str());
    }
  }

  if (image_) {
    emulated_ = std::make_unique<emu::EmulatedSimulator>(emu::EmulatorConfig{});
    emulated_->emulator().load(*image_);
    scope_ = std::make_unique<sim::Simulator::Scope>(emulated_->simulator());
  } else {
    host_ = std::make_unique<sim::Simulator>();
    scope_ = std::make_unique<sim::Simulator::Scope>(*host_);
  }
  uart0_ = [](char c) {
    std::fputc(c, stdout);
    std::fflush(stdout);
  };
}

Run::~Run() {
  sim::on_exception_return(nullptr);
  sim::uart_sink(0, nullptr);
  world_.reset();
}

sim::Simulator& Run::simulator() { return emulated_ ? emulated_->simulator() : *host_; }

void Run::attach(RunObserver& observer) { observers_.push_back(&observer); }

bool Run::interrupted() { return caught_signal != 0; }

double Run::now_ms() const { return sim::now_seconds() * 1000.0; }

void Run::stop(std::string why, int status) {
  if (!end_) end_ = RunEnd{std::move(why), status};
}

void Run::set_pace(double factor) {
  pace_ = factor;
  restart_pacing();
}

void Run::restart_pacing() {
  pace_origin_ms_ = now_ms();
  pace_origin_wall_ = wall_seconds();
}

// Power-on, then the flash as the file left it, the world tied to the board, and the scenario's
// events at time 0.
void Run::power_on() {
  sim::reset();
  if (options_.fresh_flash || !flash_) {
    sim::flash_erase_sectors(sim::kFlashFileFirstSector, sim::kFlashFileLastSector);
  }
  if (flash_ && !options_.fresh_flash) flash_->load();
  if (track_) world_ = std::make_unique<WorldRun>(options_.world, *track_);
  sim::uart_sink(0, [this](char c) {
    ++uart0_bytes_;
    if (uart0_) uart0_(c);
  });
  sim::on_exception_return([this](const sim::ExceptionTiming& t) { on_handler_return(t); });
  player_->apply_due(0, callbacks());
}

void Run::on_handler_return(const sim::ExceptionTiming& timing) {
  for (RunObserver* o : observers_) o->handler_returned(*this, timing);
  if (timing.exception != kControlException) return;
  if (world_) {
    world_->on_control_cycle(static_cast<int>(read_("bInCircle", 0).value_or(0)), timing.requested);
  }
  for (RunObserver* o : observers_) o->control_cycle(*this);
}

scenario::Callbacks Run::callbacks() {
  scenario::Callbacks c;
  c.screen = [this] {
    if (!options_.interactive) std::fputs(sim::oled_screen_text().c_str(), stdout);
  };
  c.png = [this](const std::string& name) {
    const std::string file = options_.png_dir.empty() ? name : options_.png_dir + "/" + name;
    if (!sim::oled_write_png(file)) {
      std::fprintf(stderr, "kea_sim: cannot write %s\n", file.c_str());
      ++output_failures_;
    }
  };
  // The values were checked when the run was made.
  c.set = [](const std::string& global, const std::string& value) {
    set_global_from_text(global, value, true);
  };
  c.world = [this](const scenario::Event& e) {
    if (world_) world_->on_event(e);
  };
  c.keys = scenario_keys_;
  return c;
}

void Run::play_due_events() { player_->apply_due(now_ms(), callbacks()); }

void Run::check_ends() {
  if (!sim::firmware_stopped().empty()) stop(sim::firmware_stopped(), 1);
  if (world_) {
    if (const std::optional<std::string> why = world_->finished()) stop(*why);
  }
  if (now_ms() >= end_ms_) stop(end_reason_);
}

bool Run::step() {
  if (caught_signal != 0) stop(signal_name(caught_signal), 128 + caught_signal);
  if (end_) return false;
  const double now = now_ms();
  const double target = std::min({end_ms_, now + slice_ms_, player_->next_event_ms()});
  try {
    sim::run_firmware_ms(std::max(target - now, 0.001));
    play_due_events();
  } catch (const sim::Error& e) {
    std::fprintf(stderr, "\nkea_sim: the firmware stopped at %.6f s: %s\n", sim::now_seconds(),
                 e.what());
    stop(e.what(), 1);
    return false;
  }
  for (RunObserver* o : observers_) o->slice_done(*this);
  check_ends();
  if (pace_ > 0 && !end_) {
    const double due = pace_origin_wall_ + (now_ms() - pace_origin_ms_) / 1000.0 / pace_;
    const double wait = due - wall_seconds();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  return !end_;
}

RunEnd Run::finish() {
  sim::on_exception_return(nullptr);
  RunEnd end = end_.value_or(RunEnd{"time limit", 0});
  if (output_failures_ > 0) end.status = std::max(end.status, 1);
  for (RunObserver* o : observers_) o->finished(*this, end);
  if (flash_) {
    std::string error;
    if (flash_->save(error)) {
      std::fprintf(stderr, "  flash: %s\n", flash_->path().c_str());
    } else {
      std::fprintf(stderr, "kea_sim: flash file %s: %s (the old file is kept)\n",
                   flash_->path().c_str(), error.c_str());
      end.status = std::max(end.status, 1);
    }
  }
  sim::uart_sink(0, nullptr);
  return end;
}

int Run::run() {
  SignalGuard signals;
  power_on();
  slice_ms_ = kMaxSliceMs;
  for (const RunObserver* o : observers_) {
    slice_ms_ = std::min(slice_ms_, o->slice_ms());
    if (o->paced()) pace_ = 1;
  }
  restart_pacing();
  for (RunObserver* o : observers_) o->started(*this);
  while (step()) {
  }
  return finish().status;
}

}  // namespace runner
