#include "outputs.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "sim_oled.h"
#include "sim_probe.h"
#include "world_run.h"

namespace runner {

namespace {

double wall_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Puts a finished output in place; a failure fails the run (the old file stays).
void commit(sim::OutputFile& file, RunEnd& end) {
  if (file.commit()) return;
  std::fprintf(stderr, "kea_sim: %s (the old file is kept)\n", file.error().c_str());
  end.status = std::max(end.status, 1);
}

}  // namespace

std::unique_ptr<sim::OutputFile> open_output(const std::string& path, const char* option) {
  auto file = std::make_unique<sim::OutputFile>(path);
  if (!file->ok()) throw InputError(std::string(option) + " " + path + ": " + file->error());
  return file;
}

void SummaryReport::started(Run&) { wall_start_ = wall_now(); }

void SummaryReport::handler_returned(Run& run, const sim::ExceptionTiming& t) {
  if (t.exception != kControlException && t.exception != kUiException) return;
  // The bus clock of the moment: start-up changes it before the timers start.
  stats_.set_late_cycles(
      static_cast<uint64_t>(std::llround(run.options().late_ms * 1e-3 * sim::bus_hz())));
  stats_.add({t.exception, t.requested, t.entered, t.returned});
}

void SummaryReport::finished(Run& run, RunEnd& end) {
  SummaryInput in;
  in.bus_hz = sim::bus_hz();
  in.late_ms = run.options().late_ms;
  in.virtual_seconds = sim::now_seconds();
  in.wall_seconds = wall_now() - wall_start_;
  in.lost_pit0 = sim::pit_lost_ticks(0);
  in.lost_pit1 = sim::pit_lost_ticks(1);
  in.stopped = end.why;
  std::fputs(format_summary(stats_, in, run.read()).c_str(), stderr);
}

void TraceOutput::started(Run& run) {
  writer_.emplace(file_->stream(), run.read());
  if (WorldRun* world = run.world()) {
    writer_->add_columns(WorldRun::trace_labels(), [world] { return world->trace_values(); });
  }
  writer_->header();
}

void TraceOutput::control_cycle(Run& run) { writer_->row(run.now_ms()); }

void TraceOutput::finished(Run&, RunEnd& end) {
  commit(*file_, end);
  std::fprintf(stderr, "  trace: %llu rows in %s\n",
               static_cast<unsigned long long>(writer_ ? writer_->rows() : 0),
               file_->path().c_str());
}

// Made once the board is powered on: it records the pins' levels from then.
void VcdOutput::started(Run&) {
  probe_ = std::make_unique<VcdProbe>(file_->stream(), pins_.empty() ? default_vcd_pins() : pins_);
}

void VcdOutput::control_cycle(Run&) { probe_->sample(); }

void VcdOutput::finished(Run&, RunEnd& end) {
  if (probe_) probe_->finish();
  const size_t changes = probe_ ? probe_->changes() : 0;
  probe_.reset();
  commit(*file_, end);
  std::fprintf(stderr, "  vcd: %zu changes in %s (gtkwave %s)\n", changes, file_->path().c_str(),
               file_->path().c_str());
}

void PanelOutput::finished(Run& run, RunEnd& end) {
  if (run.options().screen) std::fputs(sim::oled_screen_text().c_str(), stdout);
  const std::string& png = run.options().png;
  if (!png.empty() && !sim::oled_write_png(png)) {
    std::fprintf(stderr, "kea_sim: cannot write %s\n", png.c_str());
    end.status = std::max(end.status, 1);
  }
  std::fflush(stdout);
}

WorldReport::WorldReport(const WorldOptions& options) {
  if (!options.summary_json.empty()) json_ = open_output(options.summary_json, "--summary-json");
  if (!options.wire_csv.empty()) wire_ = open_output(options.wire_csv, "--wire-csv");
}

void WorldReport::finished(Run& run, RunEnd& end) {
  const WorldRun* world = run.world();
  if (world == nullptr) return;
  const world::LapSummary s = world->summary();
  std::fputs(world::summary_text(s).c_str(), stderr);
  if (json_) {
    json_->stream() << world::summary_json(s, run.image() ? "image" : "host");
    commit(*json_, end);
  }
  if (wire_) {
    world->track().write_wire_csv(wire_->stream());
    commit(*wire_, end);
  }
}

}  // namespace runner
