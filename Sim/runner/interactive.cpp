#include "interactive.h"

#include <algorithm>
#include <cstdio>

#include "car_world.h"
#include "lap_meter.h"

namespace runner {

void InteractiveSession::start() {
  for (int pin_number : sim::car_board::kKeyPins) drive_(pin_number, 1);
  for (int n = 1; n <= 4; ++n) {
    switches_[n - 1] = false;
    drive_(switch_pin(n), 1);
  }
}

void InteractiveSession::handle(const std::vector<InputEvent>& events, double ms) {
  for (const InputEvent& e : events) {
    switch (e.kind) {
      case InputEvent::key:
        if (!taken_over_) {
          taken_over_ = true;
          if (on_take_over_) on_take_over_();
          for (int pin_number : sim::car_board::kKeyPins) drive_(pin_number, 1);
          next_press_at_ = ms + kReleaseMs;
        }
        queue_.push_back(e.car_key);
        break;
      case InputEvent::toggle_switch: {
        bool& on = switches_[e.switch_number - 1];
        on = !on;
        drive_(switch_pin(e.switch_number), on ? 0 : 1);
        break;
      }
      case InputEvent::idle:  // the car's menu runs on its own cycle: nothing to do
        break;
      case InputEvent::quit:
        quit_ = true;
        break;
    }
  }
  step(ms);
}

void InteractiveSession::step(double ms) {
  if (holding_ && ms >= release_at_) {
    drive_(key_pin(held_key_), 1);
    holding_ = false;
    // If a release due at 100 ms is only carried out at 130, the gap runs from 130, so two presses
    // of one key stay distinct.
    next_press_at_ = ms + kReleaseMs;  // from the release as it happened
  }
  if (!holding_ && !queue_.empty() && ms >= next_press_at_) {
    held_key_ = queue_.front();
    queue_.pop_front();
    drive_(key_pin(held_key_), 0);
    holding_ = true;
    release_at_ = ms + kHoldMs;
  }
}

// ---- The screen ---------------------------------------------------------------------------

std::string braille_cell(uint8_t dots) {
  // U+2800 + dots in UTF-8: 1110 0010, 10 1000 dd, 10 dddddd.
  return {static_cast<char>(0xE2), static_cast<char>(0xA0 | (dots >> 6)),
          static_cast<char>(0x80 | (dots & 0x3F))};
}

std::vector<std::string> braille_picture(const PixelSource& lit, int columns, int rows) {
  const int cells_across = (columns + kCellColumns - 1) / kCellColumns;
  const std::string rule = "+" + std::string(static_cast<size_t>(cells_across), '-') + "+";
  std::vector<std::string> lines{rule};
  for (int top = 0; top < rows; top += kCellRows) {
    std::string line = "|";
    for (int left = 0; left < columns; left += kCellColumns) {
      uint8_t dots = 0;
      for (int dx = 0; dx < kCellColumns; ++dx) {
        for (int dy = 0; dy < kCellRows; ++dy) {
          const int column = left + dx;
          const int row = top + dy;
          if (column < columns && row < rows && lit(column, row)) dots |= braille_dot(dx, dy);
        }
      }
      line += braille_cell(dots);
    }
    lines.push_back(line + "|");
  }
  lines.push_back(rule);
  return lines;
}

namespace {

// The bytes of the character that starts at s[i] when the screen shows it as one column: a
// printable ASCII character, or a Braille cell of the panel (U+2800..U+28FF, E2 A0..A3 xx in
// UTF-8); 0 for anything else. UART0's bytes (telemetry records with Switch1 on) may form any
// UTF-8, wide or combining characters and C1 controls among them, which would move the cursor.
size_t glyph_length(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  if (byte(i) >= 0x20 && byte(i) <= 0x7E) return 1;
  const bool braille = byte(i) == 0xE2 && i + 2 < s.size() && byte(i + 1) >= 0xA0 &&
                       byte(i + 1) <= 0xA3 && (byte(i + 2) & 0xC0) == 0x80;
  return braille ? 3 : 0;
}

}  // namespace

size_t display_width(std::string_view line) {
  size_t width = 0;
  for (size_t i = 0; i < line.size(); ++width) i += std::max<size_t>(glyph_length(line, i), 1);
  return width;
}

std::string fit_line(std::string_view line, size_t columns) {
  std::string out;
  size_t width = 0;
  for (size_t i = 0; i < line.size() && width < columns; ++width) {
    const size_t n = glyph_length(line, i);
    if (n == 0) {
      out += '.';
      ++i;
    } else {
      out.append(line.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::vector<std::string> status_lines(double ms, const GlobalReader& read,
                                      const InteractiveSession& session) {
  auto value = [&](std::string_view name, GlobalType type) {
    const std::string v = format_global(read, {name, 0, type});
    return v.empty() ? std::string("?") : v;
  };
  auto fixed = [&](std::string_view name) {
    const std::optional<double> v = global_value(read, {name, 0, GlobalType::float32});
    char text[32];
    if (!v) return std::string("?");
    std::snprintf(text, sizeof text, "%.2f", *v);
    return std::string(text);
  };
  char head[64];
  std::snprintf(head, sizeof head, "t %.1f s", ms / 1000.0);
  std::string first = head;
  first += "  run " + value("flag_run", GlobalType::int32);
  first += "  tilt " + fixed("SystemAttitude");
  first += "  circle " + value("bInCircle", GlobalType::int32);
  first += "  sw ";
  for (int n = 1; n <= 4; ++n) first += session.switch_on(n) ? '1' : '0';
  first += session.taken_over() ? "  your keys" : "  scenario's keys";
  if (session.held() != nullptr) first += std::string("  key ") + session.held();
  std::string gains = "DirKp " + fixed("DirKp") + " DirKd " + fixed("DirKd");
  gains += "  BalKp " + fixed("Balance_Kp") + " BalKd " + fixed("Balance_Kd");
  gains += "  SpdKp " + fixed("Speed_Kp") + " SpdKi " + fixed("Speed_Ki");
  return {first, gains};
}

std::string world_line(const world::WorldSample& sample, const world::LapSummary& summary) {
  char text[160];
  std::snprintf(text, sizeof text, "world x %.2f y %.2f m  %.2f m/s  off wire %.1f cm",
                sample.body.x, sample.body.y, sample.body.v, 100.0 * sample.lateral_error_m);
  std::string line = text;
  std::snprintf(text, sizeof text, "  laps %d  falls %d", summary.laps, summary.falls);
  line += text;
  // One state word, the most telling first.
  if (sample.fallen) {
    line += "  fallen";
  } else if (sample.held) {
    line += "  held";
  } else if (sample.ring >= 0) {
    line += "  ring " + std::to_string(sample.ring);
  }
  return line;
}

}  // namespace runner
