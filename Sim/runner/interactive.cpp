#include "interactive.h"

#include <array>
#include <cstdio>

namespace runner {

namespace {

InputEvent key_event(CarKey k) { return {InputEvent::key, k, 0}; }

}  // namespace

std::vector<InputEvent> KeyDecoder::feed(std::string_view bytes) {
  std::vector<InputEvent> out;
  pending_.append(bytes);
  size_t i = 0;
  while (i < pending_.size()) {
    const char c = pending_[i];
    if (c == '\x1b') {
      if (i + 1 >= pending_.size()) break;  // maybe the start of a sequence: wait
      const char c1 = pending_[i + 1];
      if (c1 != '[' && c1 != 'O') {  // a lone Esc, then another key
        out.push_back(key_event(CarKey::back));
        ++i;
        continue;
      }
      if (i + 2 >= pending_.size()) break;
      const char c2 = pending_[i + 2];
      switch (c2) {
        case 'A':
          out.push_back(key_event(CarKey::up));
          break;
        case 'B':
          out.push_back(key_event(CarKey::down));
          break;
        case 'C':
          out.push_back(key_event(CarKey::right));
          break;
        case 'D':
          out.push_back(key_event(CarKey::left));
          break;
        default: {
          // Another sequence (function keys, ESC [ 3 ~): skip to its final byte.
          size_t end = i + 2;
          while (end < pending_.size() && !(pending_[end] >= '@' && pending_[end] <= '~')) ++end;
          if (end >= pending_.size()) {
            i = pending_.size();
            break;
          }
          i = end + 1;
          continue;
        }
      }
      i += 3;
      continue;
    }
    switch (c) {
      case 'w':
      case 'W':
        out.push_back(key_event(CarKey::up));
        break;
      case 's':
      case 'S':
        out.push_back(key_event(CarKey::down));
        break;
      case 'a':
      case 'A':
        out.push_back(key_event(CarKey::left));
        break;
      case 'd':
      case 'D':
        out.push_back(key_event(CarKey::right));
        break;
      case '\r':
      case '\n':
        out.push_back(key_event(CarKey::ok));
        break;
      case '\x7f':
      case '\b':
        out.push_back(key_event(CarKey::back));
        break;
      case '1':
      case '2':
      case '3':
      case '4':
        out.push_back({InputEvent::toggle_switch, CarKey::ok, c - '0'});
        break;
      case 'q':
      case 'Q':
      case '\x03':
        out.push_back({InputEvent::quit, CarKey::ok, 0});
        break;
      default:
        break;
    }
    ++i;
  }
  pending_.erase(0, i);
  return out;
}

std::vector<InputEvent> KeyDecoder::flush() {
  std::vector<InputEvent> out;
  if (pending_ == "\x1b") out.push_back(key_event(CarKey::back));
  pending_.clear();
  return out;
}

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
        queue_.push_back(e.car_key);
        break;
      case InputEvent::toggle_switch: {
        bool& on = switches_[e.switch_number - 1];
        on = !on;
        drive_(switch_pin(e.switch_number), on ? 0 : 1);
        break;
      }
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

std::string status_line(double ms, const GlobalReader& read, const InteractiveSession& session) {
  auto value = [&](std::string_view name, GlobalType type) {
    const std::string v = format_global(read, {name, 0, type});
    return v.empty() ? std::string("?") : v;
  };
  auto fixed = [&](std::string_view name, int index) {
    const std::optional<double> v = global_value(read, {name, index, GlobalType::float32});
    char text[32];
    if (!v) return std::string("?");
    std::snprintf(text, sizeof text, "%.2f", *v);
    return std::string(text);
  };
  char head[64];
  std::snprintf(head, sizeof head, "t %.1f s", ms / 1000.0);
  std::string line = head;
  line += "  run " + value("flag_run", GlobalType::int32);
  line += "  tilt " + fixed("SystemAttitude", 0);
  line += "  circle " + value("bInCircle", GlobalType::int32);
  line += "  DirKp " + fixed("DirKp", 0) + " DirKd " + fixed("DirKd", 0);
  line += "  BalKp " + fixed("Balance_Kp", 0) + " BalKd " + fixed("Balance_Kd", 0);
  line += "  SpdKp " + fixed("Speed_Kp", 0) + " SpdKi " + fixed("Speed_Ki", 0);
  line += "  sw ";
  for (int n = 1; n <= 4; ++n) line += session.switch_on(n) ? '1' : '0';
  if (session.held() != nullptr) line += std::string("  key ") + session.held();
  return line;
}

}  // namespace runner
