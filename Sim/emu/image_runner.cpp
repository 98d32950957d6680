#include "image_runner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

namespace emu {

void ReportRecorder::exception_entered(int exception, uint64_t taken, uint64_t requested,
                                       bool masked_wait, unsigned cycles) {
  (void)cycles;
  running_.push_back({exception, taken, 0});
  if (masked_wait) {
    Late& l = late_[exception];
    ++l.count;
    l.max = std::max(l.max, taken - requested);
    l.total += taken - requested;
  } else {
    slack_ = std::max(slack_, taken - requested);
  }
}

void ReportRecorder::exception_returned(int exception, uint64_t at, unsigned cycles) {
  (void)cycles;
  if (running_.empty() || running_.back().exception != exception) return;
  const Running r = running_.back();
  running_.pop_back();
  const uint64_t spent = at - r.taken;
  durations_[exception].push_back(spent - r.nested);
  if (!running_.empty()) running_.back().nested += spent;
}

ImageRunReport ReportRecorder::report(EmulatedSimulator& simulated, const ElfImage& image,
                                      const Stop& stop, double host_seconds) const {
  ChipPort& port = simulated.port();
  Emulator& emulator = simulated.emulator();
  ImageRunReport report;
  report.image = image.path();
  report.stop = stop;
  report.seconds = emulator.seconds();
  report.cycles = emulator.cycles();
  report.idle_cycles = emulator.idle_cycles();
  report.core_hz = port.clocks().core;
  for (const auto& [exception, spans] : durations_) {
    std::vector<uint64_t> d = spans;
    std::sort(d.begin(), d.end());
    HandlerStats h{exception, "", d.size(), d.front(), d[d.size() / 2], d.back()};
    uint8_t vector[4];
    if (emulator.read_memory(port.vtor() + 4u * static_cast<uint32_t>(exception), vector)) {
      const uint32_t address =
          static_cast<uint32_t>(vector[0] | vector[1] << 8 | vector[2] << 16 | vector[3] << 24);
      if (const ElfSymbol* s = image.containing(address & ~1u)) h.handler = s->name;
    }
    report.handlers.push_back(h);
  }
  for (const auto& [exception, l] : late_) {
    report.late.push_back({exception, l.count, l.max, l.total});
  }
  for (const TimerLosses& l : port.lost_ticks()) {
    if (l.count > 0) report.lost.push_back({l.timer, l.count});
  }
  report.block_slack_max = slack_;
  const ElfSymbol* limit = image.find("__StackLimit");
  const ElfSymbol* top = image.find("__StackTop");
  if (limit != nullptr && top != nullptr) {
    report.stack_limit = limit->address;
    report.stack_top = top->address;
    report.stack_lowest = emulator.lowest_touched(limit->address, top->address);
  }
  report.host_seconds = host_seconds;
  return report;
}

// Uses a simulator that lives only for this call. Callers who want to inspect the state afterwards
// pass their own to the other overload.
ImageRunReport run_image(const ElfImage& image, const ImageRunOptions& options) {
  EmulatedSimulator simulated(options.config);
  return run_image(simulated, image, options);
}

ImageRunReport run_image(EmulatedSimulator& simulated, const ElfImage& image,
                         const ImageRunOptions& options) {
  const auto host_start = std::chrono::steady_clock::now();
  ChipPort& port = simulated.port();
  Emulator& emulator = simulated.emulator();
  ReportRecorder recorder;
  simulated.add_observer(&recorder);
  emulator.load(image);
  std::string sent;
  port.uart_sink(0, [&](char c) {
    sent.push_back(c);
    if (options.uart0) options.uart0(c);
  });
  emulator.reset();
  Stop stop{StopKind::time_limit, "", 0};
  if (options.prepare && options.prepare_at < options.seconds) {
    stop = emulator.run_until(options.prepare_at);
    if (stop.kind == StopKind::time_limit) {
      options.prepare(emulator, image);
      stop = emulator.run_until(options.seconds);
    }
  } else {
    stop = emulator.run_until(options.seconds);
  }
  port.uart_sink(0, nullptr);
  port.uart_take(0);
  simulated.remove_observer(&recorder);
  ImageRunReport report = recorder.report(
      simulated, image, stop,
      std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count());
  report.uart0 = sent;
  report.uart0_bytes = sent.size();
  return report;
}

std::string format_report(const ImageRunReport& r) {
  std::string out;
  char line[320];
  const std::string stopped =
      !r.stopped.empty()
          ? r.stopped
          : to_string(r.stop.kind) + (r.stop.detail.empty() ? "" : ": " + r.stop.detail);
  std::snprintf(line, sizeof line,
                "Image %s on the emulated core: %.3f s of virtual time (%llu core cycles at %.0f "
                "MHz); stopped: %s\n",
                r.image.c_str(), r.seconds, static_cast<unsigned long long>(r.cycles),
                r.core_hz / 1e6, stopped.c_str());
  out += line;
  out += r.uart0_bytes == 0 ? "UART0 sent nothing.\n"
                            : "UART0 sent " + std::to_string(r.uart0_bytes) +
                                  " bytes (shown as they were sent).\n";
  if (r.handlers.empty()) {
    out += "Handlers: no exception was taken.\n";
  } else {
    out += "Handlers, core cycles per invocation (entry and return included):\n";
    for (const HandlerStats& h : r.handlers) {
      std::snprintf(
          line, sizeof line, "  %-10s %-28s %8llu x   min %6llu  median %6llu  max %6llu\n",
          exception_name(h.exception).c_str(), h.handler.c_str(),
          static_cast<unsigned long long>(h.invocations), static_cast<unsigned long long>(h.min),
          static_cast<unsigned long long>(h.median), static_cast<unsigned long long>(h.max));
      out += line;
    }
  }
  if (r.late.empty()) {
    out += "Late interrupts: none waited for a handler or PRIMASK.\n";
  } else {
    out += "Late interrupts (taken after waiting for a handler or PRIMASK):\n";
    for (const LateStats& l : r.late) {
      std::snprintf(line, sizeof line,
                    "  %-10s %8llu x late, by up to %llu core cycles (mean %.1f)\n",
                    exception_name(l.exception).c_str(), static_cast<unsigned long long>(l.count),
                    static_cast<unsigned long long>(l.max_late),
                    static_cast<double>(l.total_late) / static_cast<double>(l.count));
      out += line;
    }
  }
  std::snprintf(line, sizeof line,
                "  (the others were taken at most %llu core cycles after their request: the "
                "rest of the instruction, or of a block with peripheral accesses, that ran)\n",
                static_cast<unsigned long long>(r.block_slack_max));
  out += line;
  if (r.lost.empty()) {
    out += "Lost ticks: none.\n";
  } else {
    out += "Lost ticks (the timer expired again while its flag was still set):\n";
    for (const LostTicks& l : r.lost) {
      std::snprintf(line, sizeof line, "  %-8s %llu\n", l.timer.c_str(),
                    static_cast<unsigned long long>(l.count));
      out += line;
    }
  }
  if (r.stack_top > r.stack_limit) {
    std::snprintf(line, sizeof line,
                  "Stack: %u-byte reserve 0x%08X..0x%08X; deepest use %u bytes (down to 0x%08X)\n",
                  r.stack_top - r.stack_limit, r.stack_limit, r.stack_top,
                  r.stack_top - r.stack_lowest, r.stack_lowest);
    out += line;
  }
  const double idle_share =
      r.cycles > 0 ? 100.0 * static_cast<double>(r.idle_cycles) / static_cast<double>(r.cycles) : 0;
  std::snprintf(line, sizeof line,
                "Time: %.3f s virtual in %.3f s of host time, %s times real time (%.1f%% of the "
                "core cycles skipped as idle loop)\n",
                r.seconds, r.host_seconds, real_time_factor(r.seconds, r.host_seconds).c_str(),
                idle_share);
  out += line;
  return out;
}

std::string real_time_factor(double virtual_seconds, double host_seconds) {
  const double factor = host_seconds > 0 ? virtual_seconds / host_seconds : 0.0;
  if (!std::isfinite(factor) || factor <= 0) return "0";
  char text[32];
  if (factor < 1e-5) {
    std::snprintf(text, sizeof text, "%.1e", factor);
    return text;
  }
  // Decimals for two significant figures below 10, none from 10 on.
  const int decimals =
      factor >= 10 ? 0 : std::clamp(1 - static_cast<int>(std::floor(std::log10(factor))), 1, 6);
  std::snprintf(text, sizeof text, "%.*f", decimals, factor);
  return text;
}

}  // namespace emu
