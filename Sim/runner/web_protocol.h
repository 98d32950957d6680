// The dashboard's messages (docs/dashboard_protocol.md) that need no server: what a client may
// send, checked before anything acts on it, and the pieces of what the server sends that are
// worth testing on their own (the telemetry frames in UART0's bytes, a slow client's queue).
// Nothing here touches the run, the simulator or a socket, so a test and the fuzzer feed it
// anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runner::web {

// The largest message a client may send, in bytes.
constexpr size_t kMaxClientMessage = 4096;

// A gain the page edits by name, with the bounds of its row on the menu.
struct GainSpec {
  std::string name;
  bool integer = false;  // "int" (else "float")
  double min = 0, max = 0;
};

// What the server offers, as its hello tells the client: the commands are checked against it.
struct Vocabulary {
  std::vector<std::string> keys;
  int switches = 0;  // switches 1..switches
  std::vector<GainSpec> gains;
  std::vector<std::string> speeds;
};

struct KeyCommand {
  std::string key;
  bool down = false;
};
struct SwitchCommand {
  int n = 0;
  bool on = false;
};
struct SetCommand {
  std::string name;
  std::string value;  // read as the gain's type by the run, as --set reads it
};
struct RunCommand {
  enum Action { pause, resume, step } action = pause;
};
struct SpeedCommand {
  std::string value;
};
using Command = std::variant<KeyCommand, SwitchCommand, SetCommand, RunCommand, SpeedCommand>;

// A client's message checked against the vocabulary: at most kMaxClientMessage bytes of UTF-8
// JSON, one object whose "type" is a command's, each of its fields present once, of its type and
// in its range, and no other field. Returns the command, or why the message is refused (the
// client is then dropped).
std::variant<Command, std::string> parse_command(std::string_view text,
                                                 const Vocabulary& vocabulary);

// A set command's value, once the run has read it as the gain's type (runner::parse_global_text),
// against the gain's bounds: "" or why not, naming the value as the client wrote it (`text`),
// for the error message the client gets.
std::string check_gain_value(const GainSpec& gain, double value, std::string_view text);

// ---- Telemetry frames in UART0's bytes ------------------------------------------------------
// The firmware's variable-data frame: 0x03 0xFC, the record, 0xFC 0x03 (App/Inc/telemetry.h).
// Bytes that are part of a whole frame come out as the frame's record; every other byte comes
// out as it was, in order (held back only while it may still be the start of a frame).
class FrameSplitter {
 public:
  explicit FrameSplitter(size_t record_size) : record_size_(record_size) {}
  // Takes one byte: calls `pass` for the bytes that are no frame's, `frame` with a whole
  // record.
  void feed(char c, const std::function<void(char)>& pass,
            const std::function<void(const std::string&)>& frame);

 private:
  bool could_be_frame() const;
  size_t record_size_;
  std::string held_;
};

// ---- What one client has still to receive -----------------------------------------------
// The kinds of message that only matter in their newest form are kept once (a new one replaces
// the one waiting); the others queue. When the queue grows past kMaxQueued the oldest
// telemetry and truth messages go first, then the oldest of any kind.
class Outbox {
 public:
  static constexpr size_t kMaxQueued = 64;
  enum class Kind { newest, stream, keep };
  void push(Kind kind, std::string type, std::string text);
  std::optional<std::string> take();
  size_t size() const { return items_.size(); }
  uint64_t dropped() const { return dropped_; }

 private:
  struct Item {
    Kind kind;
    std::string type;
    std::string text;
  };
  std::deque<Item> items_;
  uint64_t dropped_ = 0;
};

// The kind of each server message type: state, panel, pins, world and gains are kept newest.
Outbox::Kind message_kind(std::string_view type);

std::string base64(const uint8_t* bytes, size_t size);

}  // namespace runner::web
