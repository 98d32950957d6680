// The GDB remote serial protocol over TCP: framing, acknowledgements and the packets a gdb
// needs to debug a single-threaded Cortex-M target in all-stop mode. Everything the client sends
// is outside input: packets are bounded, every number is checked before use, and anything not
// understood gets an error or the empty reply ("not supported") instead of an action.
#include "gdb_remote.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace sim::gdb {
namespace {

// Error replies: a memory access the target refused, a packet that makes no sense, a
// request beyond what the server holds.
constexpr std::string_view kErrorMemory = "E01";
constexpr std::string_view kErrorMalformed = "E02";
constexpr std::string_view kErrorLimit = "E03";

constexpr char kInterruptByte = 0x03;
// Bytes read from the socket at once.
constexpr size_t kReadChunk = 4096;

// The registers gdb is told about. gdb takes the m-profile feature as a Cortex-M core, and the
// m-system feature's msp and psp to unwind through exception frames.
constexpr std::string_view kTargetXml = R"(<?xml version="1.0"?>
<!DOCTYPE target SYSTEM "gdb-target.dtd">
<target version="1.0">
  <architecture>arm</architecture>
  <feature name="org.gnu.gdb.arm.m-profile">
    <reg name="r0" bitsize="32" regnum="0"/>
    <reg name="r1" bitsize="32"/>
    <reg name="r2" bitsize="32"/>
    <reg name="r3" bitsize="32"/>
    <reg name="r4" bitsize="32"/>
    <reg name="r5" bitsize="32"/>
    <reg name="r6" bitsize="32"/>
    <reg name="r7" bitsize="32"/>
    <reg name="r8" bitsize="32"/>
    <reg name="r9" bitsize="32"/>
    <reg name="r10" bitsize="32"/>
    <reg name="r11" bitsize="32"/>
    <reg name="r12" bitsize="32"/>
    <reg name="sp" bitsize="32" type="data_ptr"/>
    <reg name="lr" bitsize="32"/>
    <reg name="pc" bitsize="32" type="code_ptr"/>
    <reg name="xpsr" bitsize="32" regnum="16"/>
  </feature>
  <feature name="org.gnu.gdb.arm.m-system">
    <reg name="msp" bitsize="32" regnum="17" type="data_ptr" group="system"/>
    <reg name="psp" bitsize="32" regnum="18" type="data_ptr" group="system"/>
    <reg name="primask" bitsize="32" regnum="19" group="system"/>
    <reg name="control" bitsize="32" regnum="20" group="system"/>
  </feature>
</target>
)";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::array<char, 16> kHexDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

void append_hex_byte(std::string& out, uint8_t byte) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0xF]);
}

// A register as gdb has it on the wire: its bytes in target (little-endian) order.
void append_register(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) append_hex_byte(out, static_cast<uint8_t>(value >> (8 * i)));
}

// A hex number of any length whose value fits 32 bits; nothing else in text.
std::optional<uint32_t> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = hex_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Hex pairs into bytes; nullopt for an odd count or a non-hex character.
std::optional<std::vector<uint8_t>> parse_hex_bytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

// A register value as 8 hex digits, little-endian bytes.
std::optional<uint32_t> parse_register(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  const auto bytes = parse_hex_bytes(text);
  if (!bytes) return std::nullopt;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | (*bytes)[static_cast<size_t>(i)];
  return value;
}

// "addr,length" (both hex).
struct Range {
  uint32_t address;
  uint32_t length;
};
std::optional<Range> parse_range(std::string_view text) {
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto address = parse_number(text.substr(0, comma));
  const auto length = parse_number(text.substr(comma + 1));
  if (!address || !length) return std::nullopt;
  return Range{*address, *length};
}

// Whether the range stays below 2^32.
bool range_fits(const Range& range) {
  return range.length == 0 || uint64_t{range.address} + range.length - 1 <= 0xFFFFFFFFu;
}

// Binary data of an X packet: '}' escapes the next byte (xor 0x20).
std::optional<std::vector<uint8_t>> unescape_binary(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '}') {
      if (++i == text.size()) return std::nullopt;
      bytes.push_back(static_cast<uint8_t>(text[i] ^ 0x20));
    } else {
      bytes.push_back(static_cast<uint8_t>(text[i]));
    }
  }
  return bytes;
}

bool needs_escape(char c) { return c == '#' || c == '$' || c == '}' || c == '*'; }

// A part of a document for qXfer: 'm' + data while more follows, 'l' + data for the last part;
// at most `length` bytes (and a packet's worth) from `offset`, binary-escaped.
std::string xfer_part(std::string_view document, uint32_t offset, uint32_t length, size_t max) {
  std::string reply = "l";
  const size_t limit = std::min<size_t>(length, max - 1);
  size_t at = offset;
  while (at < document.size() && reply.size() < limit + 1) {
    const char c = document[at];
    if (needs_escape(c)) {
      if (reply.size() + 2 > limit + 1) break;
      reply.push_back('}');
      reply.push_back(static_cast<char>(c ^ 0x20));
    } else {
      reply.push_back(c);
    }
    ++at;
  }
  if (at < document.size()) reply[0] = 'm';
  return reply;
}

std::string hex_number(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// The memory map as gdb reads it (gdb-memory-map.dtd).
std::string memory_map_xml(const std::vector<MemoryRegion>& regions) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory Map V1.0//EN\" "
      "\"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n"
      "<memory-map>\n";
  for (const MemoryRegion& r : regions) {
    const char* type = r.kind == MemoryRegion::Kind::flash ? "flash"
                       : r.kind == MemoryRegion::Kind::rom ? "rom"
                                                           : "ram";
    xml += std::string("  <memory type=\"") + type + "\" start=\"0x" + hex_number(r.start) +
           "\" length=\"0x" + hex_number(r.length) + "\"";
    if (r.kind == MemoryRegion::Kind::flash) {
      xml += ">\n    <property name=\"blocksize\">0x" + hex_number(r.block_size) +
             "</property>\n  </memory>\n";
    } else {
      xml += "/>\n";
    }
  }
  return xml + "</memory-map>\n";
}

// What `monitor help` lists. gdb lets the image run only while it continues, so a reset that
// runs on is one that halts until then.
constexpr std::string_view kMonitorHelp =
    "monitor reset halt   the chip's reset: the core halts at its reset vector\n"
    "monitor reset [run]  the same; the image runs from its reset vector when gdb continues\n"
    "monitor help         this list\n";

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

Server::~Server() {
  close_client();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

bool Server::listen(uint16_t port) {
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    error_ = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 1) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error_ = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

Ended Server::serve(const ServeOptions& options) {
  if (listen_fd_ < 0) {
    error_ = "serve without a listening socket";
    return Ended::failed;
  }
  options_ = &options;
  const int accept_ms =
      options.accept_timeout ? static_cast<int>(options.accept_timeout->count()) : -1;
  const int ready = wait_for(listen_fd_, accept_ms);
  if (ready == -2) {
    options_ = nullptr;
    return Ended::cancelled;
  }
  if (ready == 0) return Ended::timed_out;
  if (ready > 0) client_fd_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (ready < 0 || client_fd_ < 0) {
    error_ = std::string("accept: ") + std::strerror(errno);
    return Ended::failed;
  }
  const int on = 1;
  ::setsockopt(client_fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (options.read_timeout) {
    // A client that stops reading cannot block a reply for longer than it may stay silent.
    const auto ms = options.read_timeout->count();
    timeval limit{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
    ::setsockopt(client_fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  in_.clear();
  in_pos_ = 0;
  client_closed_ = false;
  acks_ = true;
  last_sent_.clear();

  Ended ended = Ended::disconnected;
  std::string packet;
  std::string reply;
  for (bool serving = true; serving;) {
    const Read read = read_packet(packet);
    if (read != Read::packet) {
      ended = read == Read::timed_out   ? Ended::timed_out
              : read == Read::failed    ? Ended::failed
              : read == Read::cancelled ? Ended::cancelled
                                        : Ended::disconnected;
      break;
    }
    reply.clear();
    const Action action = handle(packet, reply);
    if (client_closed_) break;  // it left while the target ran
    if (action != Action::kill && !send_packet(reply)) {
      ended = Ended::failed;
      break;
    }
    if (packet == "QStartNoAckMode") acks_ = false;
    if (action == Action::detach) {
      ended = Ended::detached;
      serving = false;
    } else if (action == Action::kill || action == Action::reply_then_kill) {
      ended = Ended::killed;
      serving = false;
    }
  }
  clear_breakpoints();
  close_client();
  options_ = nullptr;
  return ended;
}

void Server::close_client() {
  if (client_fd_ >= 0) ::close(client_fd_);
  client_fd_ = -1;
}

void Server::log(char direction, std::string_view text) const {
  if (!options_ || !options_->log) return;
  std::string line = direction == '<' ? "<- " : "-> ";
  line.append(text);
  options_->log(line);
}

int Server::wait_for(int fd, int ms) const {
  pollfd waiting{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&waiting, 1, ms);
    if (ready >= 0 || errno != EINTR) return ready;
    if (options_ != nullptr && options_->cancelled && options_->cancelled()) return -2;
  }
}

Server::Read Server::fill(std::optional<std::chrono::milliseconds> timeout) {
  if (in_pos_ == in_.size()) {
    in_.clear();
    in_pos_ = 0;
  }
  const int ready = wait_for(client_fd_, timeout ? static_cast<int>(timeout->count()) : -1);
  if (ready == -2) return Read::cancelled;
  if (ready == 0) return Read::timed_out;
  if (ready < 0) {
    error_ = std::string("poll: ") + std::strerror(errno);
    return Read::failed;
  }
  std::array<char, kReadChunk> chunk;
  ssize_t got;
  do {
    got = ::recv(client_fd_, chunk.data(), chunk.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got == 0 || (got < 0 && errno == ECONNRESET)) return Read::closed;
  if (got < 0) {
    error_ = std::string("recv: ") + std::strerror(errno);
    return Read::failed;
  }
  in_.append(chunk.data(), static_cast<size_t>(got));
  return Read::packet;
}

// Takes bytes until a whole packet with a good checksum has arrived. On the way: '+' is an
// acknowledgement (nothing to do), '-' asks for the last packet again, an interrupt byte while
// the target is halted is late and ignored, and a '$' inside a packet starts over (the earlier
// one was cut off). A bad checksum is refused with '-' (in no-ack mode the packet is dropped);
// a packet longer than kMaxPacket is acknowledged and answered with an error.
Server::Read Server::read_packet(std::string& packet) {
  enum class State { idle, body, checksum_high, checksum_low };
  State state = State::idle;
  uint8_t sum = 0;
  int given = 0;
  bool too_long = false;
  bool bad_digit = false;
  for (;;) {
    if (in_pos_ == in_.size()) {
      const Read read = fill(options_->read_timeout);
      if (read != Read::packet) return read;
    }
    const char c = in_[in_pos_++];
    if (c == '$') {
      state = State::body;
      packet.clear();
      sum = 0;
      too_long = bad_digit = false;
      continue;
    }
    switch (state) {
      case State::idle:
        if (c == '-' && acks_ && !last_sent_.empty() && !send_raw(last_sent_)) return Read::failed;
        break;
      case State::body:
        if (c == '#') {
          state = State::checksum_high;
        } else {
          sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
          if (packet.size() < kMaxPacket) {
            packet.push_back(c);
          } else {
            too_long = true;
          }
        }
        break;
      case State::checksum_high:
        given = hex_value(c) << 4;
        bad_digit = hex_value(c) < 0;
        state = State::checksum_low;
        break;
      case State::checksum_low: {
        state = State::idle;
        bad_digit = bad_digit || hex_value(c) < 0;
        given |= hex_value(c);
        log('<', too_long ? std::string_view("(packet too long)") : std::string_view(packet));
        if (bad_digit || given != sum) {
          log('<', "(bad checksum)");
          if (acks_ && !send_raw("-")) return Read::failed;
          break;
        }
        if (acks_ && !send_raw("+")) return Read::failed;
        if (too_long) {
          if (!send_packet(kErrorMalformed)) return Read::failed;
          break;
        }
        return Read::packet;
      }
    }
  }
}

bool Server::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(client_fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) {
      error_ = std::string("send: ") + std::strerror(errno);
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

bool Server::send_packet(std::string_view data) {
  uint8_t sum = 0;
  for (char c : data) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  last_sent_.assign("$");
  last_sent_.append(data);
  last_sent_.push_back('#');
  append_hex_byte(last_sent_, sum);
  log('>', data);
  return send_raw(last_sent_);
}

// Polled by the target while it runs. In all-stop mode the client sends nothing but the
// interrupt byte until it has a stop reply, so whatever else arrives meanwhile is dropped. A
// closed connection stops the target as well: nobody is left to stop it otherwise.
bool Server::interrupt_requested() {
  if (client_closed_) return true;
  const size_t pending = in_.find(kInterruptByte, in_pos_);
  if (pending != std::string::npos) {
    in_pos_ = pending + 1;
    return true;
  }
  in_.clear();
  in_pos_ = 0;
  std::array<char, kReadChunk> chunk;
  const ssize_t got = ::recv(client_fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
    client_closed_ = true;
    return true;
  }
  if (got == 0) {
    client_closed_ = true;
    return true;
  }
  return std::memchr(chunk.data(), kInterruptByte, static_cast<size_t>(got)) != nullptr;
}

bool Server::client_waiting() const {
  if (listen_fd_ < 0) return false;
  pollfd waiting{listen_fd_, POLLIN, 0};
  return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
}

std::string Server::stop_reply(StopReason reason) {
  switch (reason) {
    case StopReason::watchpoint: {
      const WatchStop w = target_.watch_stop();
      const char* what = w.kind == WatchKind::write  ? "watch"
                         : w.kind == WatchKind::read ? "rwatch"
                                                     : "awatch";
      return std::string("T05") + what + ":" + hex_number(w.address) + ";thread:01;";
    }
    case StopReason::breakpoint:
    case StopReason::stepped:
      return "T05thread:01;";
    case StopReason::interrupted:
      return "T02thread:01;";
    case StopReason::fault:
      return "T0bthread:01;";
    case StopReason::exited:
      break;
  }
  exited_ = true;
  return "W00";
}

std::string Server::resume(bool single_step) {
  if (exited_) return "W00";
  if (single_step) return stop_reply(target_.step());
  return stop_reply(target_.resume([this] { return interrupt_requested(); }));
}

Server::Action Server::handle(std::string_view packet, std::string& reply) {
  if (packet.empty()) return Action::reply;
  const std::string_view args = packet.substr(1);
  switch (packet[0]) {
    case '?':
      reply = exited_ ? "W00" : "T05thread:01;";
      return Action::reply;
    case 'g':
      for (int n = 0; n < kRegisterCount; ++n) append_register(reply, target_.read_register(n));
      return Action::reply;
    case 'G': {
      if (args.empty() || args.size() % 8 != 0 || args.size() > size_t{kRegisterCount} * 8) {
        reply = kErrorMalformed;
        return Action::reply;
      }
      std::vector<uint32_t> values;
      for (size_t i = 0; i < args.size(); i += 8) {
        const auto value = parse_register(args.substr(i, 8));
        if (!value) {
          reply = kErrorMalformed;
          return Action::reply;
        }
        values.push_back(*value);
      }
      for (size_t n = 0; n < values.size(); ++n) {
        target_.write_register(static_cast<int>(n), values[n]);
      }
      reply = "OK";
      return Action::reply;
    }
    case 'p': {
      const auto n = parse_number(args);
      if (!n || *n >= kRegisterCount) {
        reply = kErrorMalformed;
      } else {
        append_register(reply, target_.read_register(static_cast<int>(*n)));
      }
      return Action::reply;
    }
    case 'P': {
      const size_t equals = args.find('=');
      const auto n = parse_number(args.substr(0, equals));
      const auto value =
          equals == std::string_view::npos ? std::nullopt : parse_register(args.substr(equals + 1));
      if (!n || *n >= kRegisterCount || !value) {
        reply = kErrorMalformed;
      } else {
        target_.write_register(static_cast<int>(*n), *value);
        reply = "OK";
      }
      return Action::reply;
    }
    case 'm':
      reply = read_memory(args);
      return Action::reply;
    case 'M':
      reply = write_memory(args, false);
      return Action::reply;
    case 'X':
      reply = write_memory(args, true);
      return Action::reply;
    case 'c':
    case 's':
    case 'C':
    case 'S': {
      // c [addr], s [addr], C sig[;addr], S sig[;addr]: a signal cannot be delivered to a bare
      // core and is dropped; an address resumes there.
      std::string_view where = args;
      if (packet[0] == 'C' || packet[0] == 'S') {
        const size_t semicolon = args.find(';');
        if (!parse_number(args.substr(0, semicolon))) {
          reply = kErrorMalformed;
          return Action::reply;
        }
        where =
            semicolon == std::string_view::npos ? std::string_view() : args.substr(semicolon + 1);
      }
      if (!where.empty()) {
        const auto address = parse_number(where);
        if (!address) {
          reply = kErrorMalformed;
          return Action::reply;
        }
        target_.write_register(kPc, *address);
      }
      reply = resume(packet[0] == 's' || packet[0] == 'S');
      return Action::reply;
    }
    case 'v':
      if (packet == "vCont?") {
        reply = "vCont;c;C;s;S";
      } else if (starts_with(packet, "vCont;")) {
        // The one thread does what the first action says: "vCont;s:1;c" steps it.
        const char action = packet.size() > 6 ? packet[6] : '\0';
        if (action == 'c' || action == 'C') {
          reply = resume(false);
        } else if (action == 's' || action == 'S') {
          reply = resume(true);
        } else {
          reply = kErrorMalformed;
        }
      } else if (starts_with(packet, "vKill")) {
        reply = "OK";
        return Action::reply_then_kill;
      } else if (starts_with(packet, "vFlash")) {
        reply = flash(packet);
      }
      return Action::reply;
    case 'q':
      reply = starts_with(packet, "qRcmd,") ? monitor(packet.substr(6)) : query(packet);
      return Action::reply;
    case 'Q':
      if (packet == "QStartNoAckMode") reply = "OK";
      return Action::reply;
    case 'H':
      reply = "OK";
      return Action::reply;
    case 'T': {
      const auto thread = parse_number(args);
      reply = thread && *thread == 1 ? std::string("OK") : std::string(kErrorMalformed);
      return Action::reply;
    }
    case 'z':
    case 'Z':
      reply = breakpoint(packet, packet[0] == 'Z');
      return Action::reply;
    case 'D':
      reply = "OK";
      return Action::detach;
    case 'k':
      return Action::kill;
    default:
      return Action::reply;  // empty: not supported
  }
}

std::string Server::query(std::string_view packet) {
  if (starts_with(packet, "qSupported")) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", kMaxPacket);
    std::string features = std::string("PacketSize=") + size + ";qXfer:features:read+";
    if (!target_.memory_map().empty()) features += ";qXfer:memory-map:read+";
    return features + ";QStartNoAckMode+";
  }
  if (packet == "qAttached") return "1";
  if (packet == "qC") return "QC01";
  if (packet == "qfThreadInfo") return "m01";
  if (packet == "qsThreadInfo") return "l";
  // qXfer:object:read:annex:offset,length
  constexpr std::string_view kFeatures = "qXfer:features:read:";
  constexpr std::string_view kMemoryMap = "qXfer:memory-map:read:";
  const bool features = starts_with(packet, kFeatures);
  if (features || starts_with(packet, kMemoryMap)) {
    const std::string_view rest = packet.substr(features ? kFeatures.size() : kMemoryMap.size());
    const size_t colon = rest.find(':');
    const auto range =
        colon == std::string_view::npos ? std::nullopt : parse_range(rest.substr(colon + 1));
    if (!range || rest.substr(0, colon) != (features ? "target.xml" : "")) return "E00";
    if (features) return xfer_part(kTargetXml, range->address, range->length, kMaxPacket);
    const std::vector<MemoryRegion> regions = target_.memory_map();
    if (regions.empty()) return "";
    return xfer_part(memory_map_xml(regions), range->address, range->length, kMaxPacket);
  }
  return "";
}

// O packets: text for gdb's console while a command runs.
bool Server::output(std::string_view text) {
  std::string packet = "O";
  for (char c : text) append_hex_byte(packet, static_cast<uint8_t>(c));
  return send_packet(packet);
}

// qRcmd,hex: `monitor ...`. The command's text goes out as O packets; the reply is OK, or an
// error after the text for a command that is not known or failed (gdb then fails the command).
std::string Server::monitor(std::string_view hex_command) {
  const auto bytes = parse_hex_bytes(hex_command);
  if (!bytes) return std::string(kErrorMalformed);
  std::string command(bytes->begin(), bytes->end());
  // Words separated by blanks, whatever their number.
  std::vector<std::string> words;
  for (size_t at = 0; at < command.size();) {
    const size_t begin = command.find_first_not_of(" \t", at);
    if (begin == std::string::npos) break;
    const size_t end = std::min(command.find_first_of(" \t", begin), command.size());
    words.push_back(command.substr(begin, end - begin));
    at = end;
  }
  if (words.empty() || (words.size() == 1 && words[0] == "help")) {
    return output(kMonitorHelp) ? "OK" : "";
  }
  if (words[0] == "reset" &&
      (words.size() == 1 || (words.size() == 2 && (words[1] == "halt" || words[1] == "run")))) {
    const std::string failed = target_.reset();
    if (!failed.empty()) {
      output("reset: " + failed + "\n");
      return std::string(kErrorLimit);
    }
    exited_ = false;
    const bool halt = words.size() == 2 && words[1] == "halt";
    // gdb keeps the registers it read before the monitor command until it steps, continues or
    // is told to flush them; as with a probe, the text says so.
    output(std::string("the chip is reset; the core halts at its reset vector, pc 0x") +
           hex_number(target_.read_register(kPc)) +
           (halt ? "" : "; the image runs from there when gdb continues") +
           "\n(gdb shows the registers from before the reset until \"maintenance flush "
           "register-cache\", a step or a continue)\n");
    return "OK";
  }
  // The text, control characters shown as '?'.
  for (char& c : command) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  output("unknown monitor command \"" + command + "\"; \"monitor help\" lists them\n");
  return std::string(kErrorMalformed);
}

// vFlashErase:addr,length, vFlashWrite:addr:binary, vFlashDone: gdb's `load` into the memory
// map's flash regions.
std::string Server::flash(std::string_view packet) {
  constexpr std::string_view kErase = "vFlashErase:";
  constexpr std::string_view kWrite = "vFlashWrite:";
  if (packet == "vFlashDone") {
    target_.flash_done();
    return "OK";
  }
  if (starts_with(packet, kErase)) {
    const auto range = parse_range(packet.substr(kErase.size()));
    if (!range || range->length == 0) return std::string(kErrorMalformed);
    if (!range_fits(*range) || !target_.erase_flash(range->address, range->length)) {
      return std::string(kErrorMemory);
    }
    return "OK";
  }
  if (starts_with(packet, kWrite)) {
    const std::string_view rest = packet.substr(kWrite.size());
    const size_t colon = rest.find(':');
    const auto address =
        colon == std::string_view::npos ? std::nullopt : parse_number(rest.substr(0, colon));
    const auto bytes = address ? unescape_binary(rest.substr(colon + 1)) : std::nullopt;
    if (!bytes) return std::string(kErrorMalformed);
    if (bytes->empty()) return "OK";
    const Range range{*address, static_cast<uint32_t>(bytes->size())};
    bool in_flash = false;
    for (const MemoryRegion& r : target_.memory_map()) {
      in_flash |= r.kind == MemoryRegion::Kind::flash && range.address >= r.start &&
                  uint64_t{range.address} + range.length <= uint64_t{r.start} + r.length;
    }
    if (!range_fits(range) || !in_flash ||
        !target_.write_memory(range.address, bytes->data(), bytes->size())) {
      return std::string(kErrorMemory);
    }
    return "OK";
  }
  return "";
}

// m addr,length: the bytes in hex. A read longer than a reply can carry returns its first part,
// which gdb accepts as a short read.
std::string Server::read_memory(std::string_view args) {
  auto range = parse_range(args);
  if (!range || range->length == 0) return std::string(kErrorMalformed);
  range->length = std::min<uint32_t>(range->length, kMaxPacket / 2);
  if (!range_fits(*range)) return std::string(kErrorMemory);
  std::vector<uint8_t> bytes(range->length);
  if (!target_.read_memory(range->address, bytes.data(), bytes.size())) {
    return std::string(kErrorMemory);
  }
  std::string reply;
  reply.reserve(bytes.size() * 2);
  for (uint8_t byte : bytes) append_hex_byte(reply, byte);
  return reply;
}

// M addr,length:hex or X addr,length:binary. The data must be exactly length bytes. A zero
// length writes nothing and answers OK (gdb probes for X that way).
std::string Server::write_memory(std::string_view args, bool binary) {
  const size_t colon = args.find(':');
  if (colon == std::string_view::npos) return std::string(kErrorMalformed);
  const auto range = parse_range(args.substr(0, colon));
  const std::string_view data = args.substr(colon + 1);
  const auto bytes = binary ? unescape_binary(data) : parse_hex_bytes(data);
  if (!range || !bytes || bytes->size() != range->length) return std::string(kErrorMalformed);
  if (range->length == 0) return "OK";
  if (!range_fits(*range) || !target_.write_memory(range->address, bytes->data(), bytes->size())) {
    return std::string(kErrorMemory);
  }
  return "OK";
}

// Z type,addr,kind / z type,addr,kind. Types 0 (software) and 1 (hardware) are both the target's
// breakpoints, hardware ones as many as its debug unit holds; 2, 3 and 4 are write, read and
// access watchpoints (kind: their length), as many as it holds. Inserting twice or removing what
// is not there is not an error: gdb may repeat a request whose reply it lost.
std::string Server::breakpoint(std::string_view packet, bool insert) {
  if (packet.size() < 3 || packet[2] != ',') return std::string(kErrorMalformed);
  const char type = packet[1];
  if (type < '0' || type > '4') return "";
  const std::string_view rest = packet.substr(3);
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::string(kErrorMalformed);
  std::string_view kind = rest.substr(comma + 1);
  kind = kind.substr(0, kind.find(';'));  // conditions and commands, never asked for, are ignored
  const auto address = parse_number(rest.substr(0, comma));
  const auto length = parse_number(kind);
  if (!address || !length) return std::string(kErrorMalformed);
  if (type >= '2') {
    const WatchKind watch = type == '2'   ? WatchKind::write
                            : type == '3' ? WatchKind::read
                                          : WatchKind::access;
    return watchpoint(watch, *address, *length, insert);
  }
  const unsigned bit = type == '0' ? 1u : 2u;
  auto found = breakpoints_.find(*address);
  const bool has_bit = found != breakpoints_.end() && (found->second & bit) != 0;
  if (insert && !has_bit) {
    if (bit == 2 && hardware_breakpoints_ >= target_.hardware_breakpoints()) {
      return std::string(kErrorLimit);
    }
    if (found == breakpoints_.end()) {
      if (breakpoints_.size() >= kMaxBreakpoints) return std::string(kErrorLimit);
      breakpoints_.emplace(*address, bit);
      target_.set_breakpoint(*address, true);
    } else {
      found->second |= bit;
    }
    if (bit == 2) ++hardware_breakpoints_;
  } else if (!insert && has_bit) {
    found->second &= ~bit;
    if (bit == 2) --hardware_breakpoints_;
    if (found->second == 0) {
      breakpoints_.erase(found);
      target_.set_breakpoint(*address, false);
    }
  }
  return "OK";
}

std::string Server::watchpoint(WatchKind kind, uint32_t address, uint32_t length, bool insert) {
  if (length == 0 || !range_fits({address, length})) return std::string(kErrorMalformed);
  const auto found = std::find_if(watchpoints_.begin(), watchpoints_.end(), [&](const Watch& w) {
    return w.kind == kind && w.address == address && w.length == length;
  });
  if (insert && found == watchpoints_.end()) {
    if (watchpoints_.size() >= target_.watchpoints()) return std::string(kErrorLimit);
    if (!target_.set_watchpoint(kind, address, length, true)) return std::string(kErrorMemory);
    watchpoints_.push_back({kind, address, length});
  } else if (!insert && found != watchpoints_.end()) {
    target_.set_watchpoint(kind, address, length, false);
    watchpoints_.erase(found);
  }
  return "OK";
}

void Server::clear_breakpoints() {
  for (const auto& [address, kinds] : breakpoints_) target_.set_breakpoint(address, false);
  breakpoints_.clear();
  hardware_breakpoints_ = 0;
  for (const Watch& w : watchpoints_) target_.set_watchpoint(w.kind, w.address, w.length, false);
  watchpoints_.clear();
}

}  // namespace sim::gdb
