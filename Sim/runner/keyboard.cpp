#include "keyboard.h"

namespace runner {

namespace {

InputEvent key_event(CarKey k) { return {InputEvent::key, k, 0}; }

// The bytes that stand for a key on their own (letters in either case).
struct ByteKey {
  char byte;
  CarKey key;
};
constexpr ByteKey kByteKeys[] = {
    {'w', CarKey::up},  {'s', CarKey::down}, {'a', CarKey::left},    {'d', CarKey::right},
    {'\r', CarKey::ok}, {'\n', CarKey::ok},  {'\x7f', CarKey::back}, {'\b', CarKey::back},
};

// What a byte stands for on its own, if anything.
void decode_byte(char c, std::vector<InputEvent>& out) {
  const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  for (const ByteKey& k : kByteKeys) {
    if (k.byte == lower) return out.push_back(key_event(k.key));
  }
  if (c >= '1' && c <= '4') {
    out.push_back({InputEvent::toggle_switch, CarKey::ok, c - '0'});
  } else if (c == ' ') {
    out.push_back({InputEvent::idle, CarKey::ok, 0});
  } else if (lower == 'q' || c == '\x03') {
    out.push_back({InputEvent::quit, CarKey::ok, 0});
  }
}

}  // namespace

std::vector<InputEvent> KeyDecoder::feed(std::string_view bytes) {
  std::vector<InputEvent> out;
  pending_.append(bytes);
  size_t i = 0;
  while (i < pending_.size()) {
    const char c = pending_[i];
    if (c != '\x1b') {
      decode_byte(c, out);
      ++i;
      continue;
    }
    if (i + 1 >= pending_.size()) break;  // maybe the start of a sequence: wait
    const char c1 = pending_[i + 1];
    if (c1 != '[' && c1 != 'O') {  // a lone Esc, then another key
      out.push_back(key_event(CarKey::back));
      ++i;
      continue;
    }
    if (i + 2 >= pending_.size()) break;
    const char c2 = pending_[i + 2];
    constexpr struct {
      char final_byte;
      CarKey key;
    } kArrows[] = {
        {'A', CarKey::up}, {'B', CarKey::down}, {'C', CarKey::right}, {'D', CarKey::left}};
    bool arrow = false;
    for (const auto& a : kArrows) {
      if (c2 == a.final_byte) {
        out.push_back(key_event(a.key));
        arrow = true;
      }
    }
    if (arrow) {
      i += 3;
      continue;
    }
    // Another sequence (function keys, ESC [ 3 ~): skip to its final byte.
    size_t end = i + 2;
    while (end < pending_.size() && !(pending_[end] >= '@' && pending_[end] <= '~')) ++end;
    if (end >= pending_.size()) break;  // the rest comes with the next read
    i = end + 1;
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

}  // namespace runner
