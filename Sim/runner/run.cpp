/*
 * Runs the firmware on the simulated board from power-on to the summary. run() builds the scenario
 * text, resets the board, fills its flash, starts the world if one is wanted and attaches the
 * outputs. It then advances virtual time in short slices, and between slices serves the keyboard,
 * the pseudo-terminal and the scenario's events. Trace rows, world steps and pin samples do not
 * come from that loop but from the hook on exception returns, once per control cycle. The hooks
 * refer to local variables of run(), which is why its end detaches them.
 */
#include "run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "interactive.h"
#include "pty.h"
#include "scenario.h"
#include "sim.h"
#include "sim_car.h"
#include "sim_oled.h"
#include "sim_probe.h"
#include "summary.h"
#include "terminal.h"
#include "trace.h"
#include "vcd_probe.h"
#include "world_run.h"

namespace runner {

namespace {

#ifndef KEA_SOURCE_ROOT
// Used when the build does not define the root: the scenario files are then looked up from the
// current directory, and the built-in texts below stand in when they are not found.
#define KEA_SOURCE_ROOT "."
#endif

// The default scenario, for a runner started away from the tree: the car upright over a centred
// wire, no key pressed, every switch off.
constexpr const char* kBuiltInScenario =
    "at 0 wire 420 510 505 415\n"
    "at 0 tilt 0\n"
    "at 0 rate 0\n"
    "at 0 switch 1 off\n"
    "at 0 switch 2 off\n"
    "at 0 switch 3 off\n"
    "at 0 switch 4 off\n";

// The lap scenario likewise: the driver sets "run", a speed, and lets go.
constexpr const char* kBuiltInLapScenario =
    "at 0 switch 1 off\n"
    "at 0 switch 2 off\n"
    "at 0 switch 3 off\n"
    "at 0 switch 4 off\n"
    "at 1200 press down\nat 1600 press down\nat 2000 press down\nat 2400 press down\n"
    "at 2800 press down\nat 3200 press down\nat 3600 press ok\nat 4000 press up\n"
    "at 4400 press ok\n"
    "at 4500 set ExpectSpeed 150\n"
    "at 4600 release\n";

// The sectors --fresh-flash erases.
constexpr unsigned kParamFirstSector = 247, kParamLastSector = 252;

double now_ms() { return sim::now_seconds() * 1000.0; }

// Holds virtual time to real time: waits until the wall clock has caught up with `ms` of
// virtual time since the start (never waits when the simulation runs slower than real time).
class Pacer {
 public:
  // The due time is counted from the start and not from the previous call, so oversleeping in one
  // slice does not add up over the run. Started at 0, a call with 250 waits until 250 ms of real
  // time have passed since start().
  void wait_until(double ms) {
    const auto due = start_ + std::chrono::duration<double, std::milli>(ms - start_ms_);
    if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
  }
  void start(double ms) {
    start_ = std::chrono::steady_clock::now();
    start_ms_ = ms;
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double start_ms_ = 0;
};

// Looks through the trace columns first and then the gains. A name in neither list gives false,
// and set_global_from_text() then goes by how the value is written.
bool is_float_global(const std::string& name) {
  for (const auto& c : trace_columns()) {
    if (c.name == name) return c.type == GlobalType::float32;
  }
  for (const auto& g : gain_globals()) {
    if (g.name == name) return g.type == GlobalType::float32;
  }
  return false;
}

// `ok` tells a file that cannot be opened from one that is merely empty; both return empty text.
std::string read_file(const std::string& path, bool& ok) {
  std::ifstream in(path);
  ok = in.good();
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the interactive mode draws: the panel, the status line, UART0's last lines.
void draw(const std::string& status, const std::string& uart_tail) {
  // Moves the cursor home and draws over the old frame instead of clearing the screen, which would
  // flicker. The erase-to-end codes remove what a longer earlier line left behind.
  std::string frame = "\x1b[H";
  frame += sim::oled_screen_text();
  frame += status + "\x1b[K\n";
  frame += "UART0: " + uart_tail + "\x1b[K\n";
  frame += "keys: arrows/wasd, Enter ok, Backspace/Esc back, 1-4 switches, q quit\x1b[K\n";
  std::fputs(frame.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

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

// Writes four bytes, as a float or as an integer. A global listed as float takes "150" as 150.0;
// for an unlisted name "150" is written as an integer and "1.5" as a float. Text with anything
// left over after the number is refused and nothing is written.
bool set_global_from_text(const std::string& name, const std::string& text) {
  char* end = nullptr;
  const bool as_float = is_float_global(name) || text.find_first_of(".eE") != std::string::npos;
  if (as_float) {
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != 0) return false;
    return sim::write_global(name, &v, sizeof v);
  }
  // Base 0 follows the prefix, so "0x10" is 16 and "010" is 8.
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != 0) return false;
  const int32_t word = static_cast<int32_t>(v);
  return sim::write_global(name, &word, sizeof word);
}

// Puts the command line's lines after those of the scenario: the wire readings, then the presses,
// then the extra events. --no-scenario leaves out only the file, so these lines still apply. A
// scenario named by the user must be readable, while a default one that cannot be read is replaced
// by its built-in text.
std::string scenario_text(const Options& options, std::string& error) {
  std::string text;
  if (!options.no_scenario) {
    bool ok = false;
    if (!options.scenario.empty()) {
      text = read_file(options.scenario, ok);
      if (!ok) {
        error = "cannot read the scenario " + options.scenario;
        return {};
      }
    } else if (options.world.on) {
      text = read_file(std::string(KEA_SOURCE_ROOT) + "/Sim/scenario/lap.scn", ok);
      if (!ok) text = kBuiltInLapScenario;
    } else {
      text = read_file(std::string(KEA_SOURCE_ROOT) + "/Sim/scenario/default.scn", ok);
      if (!ok) text = kBuiltInScenario;
    }
    // Without this a file lacking a final newline would have the first appended line joined to its
    // last one.
    if (!text.empty() && text.back() != '\n') text += '\n';
  }
  if (options.wire) {
    const auto& w = *options.wire;
    text += "at 0 wire " + std::to_string(w[0]) + " " + std::to_string(w[1]) + " " +
            std::to_string(w[2]) + " " + std::to_string(w[3]) + "\n";
  }
  for (const KeyPress& p : options.presses) {
    char line[64];
    std::snprintf(line, sizeof line, "at %.3f press %s\n", p.ms, p.key.c_str());
    text += line;
  }
  for (const std::string& line : options.extra_events) text += line + "\n";
  return text;
}

// Returns 2 when the scenario, the flash file or the world cannot be set up, and 1 when an output
// cannot be opened or written, an event cannot be carried out or the firmware stops on a fault.
// Otherwise it returns 0.
int run(const Options& options) {
  int status = 0;
  const GlobalReader read = engine_reader();

  // The scenario.
  std::string error;
  const std::string text = scenario_text(options, error);
  if (!error.empty()) {
    std::fprintf(stderr, "kea_sim: %s\n", error.c_str());
    return 2;
  }
  std::optional<scenario::ScenarioPlayer> player;
  try {
    std::istringstream in(text);
    player.emplace(scenario::parse_scenario(
        in, options.scenario.empty() ? std::string("default scenario") : options.scenario));
  } catch (const scenario::ScenarioError& e) {
    std::fprintf(stderr, "kea_sim: %s\n", e.what());
    return 2;
  }

  // Power-on, then the flash as the file left it.
  sim::reset();
  // The flash has to be filled before the loop first runs the firmware, because start-up loads the
  // gains from it. A fresh flash skips the load but is still saved at the end unless --flash none
  // was given.
  if (options.fresh_flash) {
    sim::flash_erase_sectors(kParamFirstSector, kParamLastSector);
  } else if (options.keep_flash && !sim::flash_load_file(options.flash_file, &error)) {
    std::fprintf(stderr, "kea_sim: flash file %s: %s\n", options.flash_file.c_str(), error.c_str());
    return 2;
  }

  // The car's world, tied to the board after its power-on.
  std::unique_ptr<WorldRun> world;
  if (options.world.on) {
    world = WorldRun::start(options.world, error);
    if (!world) {
      std::fprintf(stderr, "kea_sim: %s\n", error.c_str());
      return 2;
    }
  }

  // Outputs.
  std::unique_ptr<Pty> pty;
  if (options.pty) {
    pty = Pty::open(error);
    if (!pty) {
      std::fprintf(stderr, "kea_sim: %s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "kea_sim: UART0 is on %s (picocom -b 115200 %s); Ctrl-C ends the run\n",
                 pty->path().c_str(), pty->path().c_str());
    // Ctrl-C then only sets what the loop polls, so the flash is still saved and the summary
    // printed.
    RawTerminal::catch_interrupts();
  }
  std::string uart_tail;  // the interactive mode's last line of UART0
  std::string pty_out;
  // The pseudo-terminal takes precedence: its bytes are collected here and sent once per slice. In
  // interactive mode a newline empties the tail, so the screen shows the line in progress, cut at
  // 100 characters.
  sim::uart_sink(0, [&](char c) {
    if (pty) {
      pty_out.push_back(c);
    } else if (options.interactive) {
      if (c == '\n') {
        uart_tail.clear();
      } else if (c != '\r' && uart_tail.size() < 100) {
        uart_tail.push_back(c);
      }
    } else {
      std::fputc(c, stdout);
      std::fflush(stdout);
    }
  });

  std::ofstream trace_file;
  std::optional<TraceWriter> trace;
  if (!options.trace.empty()) {
    trace_file.open(options.trace);
    if (!trace_file) {
      std::fprintf(stderr, "kea_sim: cannot write %s\n", options.trace.c_str());
      return 1;
    }
    trace.emplace(trace_file, read);
    // The world's columns have to be added before header() writes the column names.
    if (world) trace->add_columns(WorldRun::trace_labels(), [&] { return world->trace_values(); });
    trace->header();
  }
  std::unique_ptr<VcdProbe> vcd;
  if (!options.vcd.empty()) {
    vcd = std::make_unique<VcdProbe>(
        options.vcd, options.vcd_pins.empty() ? default_vcd_pins() : options.vcd_pins);
    if (!vcd->ok()) {
      std::fprintf(stderr, "kea_sim: cannot write %s\n", options.vcd.c_str());
      return 1;
    }
  }

  RunStats stats(0);
  // Counts only the control and UI exceptions. The lateness limit is converted to bus cycles each
  // time: 0.5 ms on a 24 MHz bus would be 12000 cycles. On a control cycle the world is updated
  // before the trace row is written, so that the row holds this cycle's world values.
  sim::on_exception_return([&](const sim::ExceptionTiming& t) {
    if (t.exception != kControlException && t.exception != kUiException) return;
    // The bus clock of the moment: start-up changes it before the timers start.
    stats.set_late_cycles(
        static_cast<uint64_t>(std::llround(options.late_ms * 1e-3 * sim::bus_hz())));
    stats.add({t.exception, t.requested, t.entered, t.returned});
    if (t.exception == kControlException) {
      if (world) world->on_control_cycle(static_cast<int>(read("bInCircle", 0).value_or(0)));
      if (trace) trace->row(now_ms());
      if (vcd) vcd->sample();
    }
  });

  // The scenario's own outputs.
  scenario::Callbacks callbacks;
  // Left out in interactive mode, where the loop draws the panel anyway and extra text would break
  // up the frame.
  callbacks.screen = [&] {
    if (!options.interactive) std::fputs(sim::oled_screen_text().c_str(), stdout);
  };
  callbacks.png = [&](const std::string& name) {
    const std::string file = options.png_dir.empty() ? name : options.png_dir + "/" + name;
    if (!sim::oled_write_png(file)) {
      std::fprintf(stderr, "kea_sim: cannot write %s\n", file.c_str());
      status = 1;
    }
  };
  // A failed set is reported and makes the exit status 1, but the run goes on; the png and world
  // callbacks do the same.
  callbacks.set = [&](const std::string& global, const std::string& value) {
    if (!set_global_from_text(global, value)) {
      std::fprintf(stderr, "kea_sim: cannot set %s to %s\n", global.c_str(), value.c_str());
      status = 1;
    }
  };
  callbacks.world = [&](const scenario::Event& e) {
    if (world) {
      world->on_event(e);
    } else {
      std::fprintf(stderr, "kea_sim: line %d: \"%s\" needs --world\n", e.line, e.text.c_str());
      status = 1;
    }
  };

  // Interactive mode.
  std::optional<RawTerminal> terminal;
  KeyDecoder decoder;
  InteractiveSession session([](int pin, int level) { sim::pin_input(pin, level); });
  if (options.interactive) {
    terminal.emplace();
    session.start();
    std::fputs("\x1b[2J", stdout);
  }

  const bool paced = options.interactive || options.pty;
  // Slices of virtual time between looks at the outside: the menu's 100 ms when a person
  // watches the panel, 10 ms for a serial terminal, otherwise up to the next event.
  const double slice_ms = options.interactive ? 100.0 : options.pty ? 10.0 : 100.0;
  const double end_ms = options.seconds * 1000.0;
  Pacer pacer;
  pacer.start(0);
  const auto wall_start = std::chrono::steady_clock::now();
  std::string stopped = "time limit";
  try {
    // Events at time 0 are applied before the firmware runs at all, so start-up already sees those
    // inputs. They also come after session.start() has set its levels.
    player->apply_due(0, callbacks);
    while (now_ms() < end_ms) {
      if (options.interactive) {
        session.handle(decoder.feed(terminal->read_available()), now_ms());
        if (session.quit() || RawTerminal::interrupted()) {
          stopped = "quit";
          break;
        }
      } else if (RawTerminal::interrupted()) {
        stopped = "interrupted";
        break;
      }
      if (pty) sim::uart_give(0, pty->receive());
      // Stops at whichever comes first, so that an event is applied on time and not at the end of
      // a slice. At 950 ms with a 100 ms slice and an event at 1000, the firmware runs for 50 ms.
      const double target = std::min({end_ms, now_ms() + slice_ms, player->next_event_ms()});
      // The floor of a microsecond keeps time moving when the target equals the present, which
      // would otherwise repeat the loop without end.
      sim::run_firmware_ms(std::max(target - now_ms(), 0.001));
      player->apply_due(now_ms(), callbacks);
      if (options.interactive) session.step(now_ms());
      if (pty && !pty_out.empty()) {
        pty->send(pty_out);
        pty_out.clear();
      }
      if (!sim::firmware_stopped().empty()) {
        stopped = sim::firmware_stopped();
        status = 1;
        break;
      }
      // An end decided by the world is a normal one and leaves the status alone, unlike a stopped
      // firmware above.
      if (const auto why = world ? world->finished() : std::nullopt) {
        stopped = *why;
        break;
      }
      if (options.interactive) {
        draw(status_line(now_ms(), read, session), uart_tail);
        // An Esc that feed() kept back in this pass, in case it began an arrow key's sequence, is
        // taken as Back here.
        for (const auto& e : decoder.flush()) session.handle({e}, now_ms());
      }
      if (paced) pacer.wait_until(now_ms());
    }
  } catch (const sim::Error& e) {
    // The fault ends only the loop: the flash, the panel, the trace count and the summary below
    // are still produced.
    std::fprintf(stderr, "\nkea_sim: the firmware stopped at %.6f s: %s\n", sim::now_seconds(),
                 e.what());
    stopped = e.what();
    status = 1;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  // Detached before the outputs it writes to are closed and counted.
  sim::on_exception_return(nullptr);
  // Gives up the raw terminal before the panel and the summary are printed as ordinary text.
  terminal.reset();
  if (options.interactive) std::fputs("\n", stdout);

  if (vcd) vcd->finish();
  if (options.keep_flash && !sim::flash_save_file(options.flash_file, &error)) {
    std::fprintf(stderr, "kea_sim: flash file %s: %s\n", options.flash_file.c_str(), error.c_str());
    status = 1;
  }
  // The panel as the run left it, also after a fault: it often tells how far the firmware got.
  if (options.screen) std::fputs(sim::oled_screen_text().c_str(), stdout);
  if (!options.png.empty() && !sim::oled_write_png(options.png)) {
    std::fprintf(stderr, "kea_sim: cannot write %s\n", options.png.c_str());
    status = 1;
  }
  std::fflush(stdout);

  SummaryInput in;
  in.bus_hz = sim::bus_hz();
  in.late_ms = options.late_ms;
  in.virtual_seconds = sim::now_seconds();
  in.wall_seconds = wall;
  in.lost_pit0 = sim::pit_lost_ticks(0);
  in.lost_pit1 = sim::pit_lost_ticks(1);
  in.stopped = stopped;
  // Goes to standard error, which keeps standard output for UART0 and the panel.
  std::fputs(format_summary(stats, in, read).c_str(), stderr);
  if (trace) {
    std::fprintf(stderr, "  trace: %llu rows in %s\n",
                 static_cast<unsigned long long>(trace->rows()), options.trace.c_str());
  }
  if (vcd) {
    std::fprintf(stderr, "  vcd: %zu changes in %s (gtkwave %s)\n", vcd->changes(),
                 options.vcd.c_str(), options.vcd.c_str());
  }
  if (options.keep_flash) std::fprintf(stderr, "  flash: %s\n", options.flash_file.c_str());
  // finish() is called whatever the status is by now, and can only turn it into a failure.
  if (world && !world->finish(options.image.empty() ? "host" : "image")) status = 1;
  sim::uart_sink(0, nullptr);
  return status;
}

}  // namespace runner
