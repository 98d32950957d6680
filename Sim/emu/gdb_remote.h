// A GDB remote serial protocol server for the emulated KEA128, so that gdb-multiarch debugs the
// image as it would a board behind a debug probe: `target remote 127.0.0.1:PORT`, then break,
// step, read and write registers and memory, continue, Ctrl-C.
//
// The server knows nothing of the engine that runs the code: it drives a Target. It serves one
// client at a time on the loopback address, in all-stop mode with a single thread (id 1).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::gdb {

// Register numbers as the target description hands them to gdb: the Cortex-M "m-profile"
// feature (r0..r12, sp, lr, pc, xpsr) and the "m-system" feature (the two stack pointers and
// the two special registers an M0+ has). sp is the stack pointer in use (msp or psp, as
// CONTROL.SPSEL and the mode select); msp and psp are the banked registers themselves.
enum Register : int {
  kR0 = 0,
  kR12 = 12,
  kSp = 13,
  kLr = 14,
  kPc = 15,
  kXpsr = 16,
  kMsp = 17,
  kPsp = 18,
  kPrimask = 19,
  kControl = 20,
  kRegisterCount = 21,
};

// Why the target stopped, as reported to gdb.
enum class StopReason {
  breakpoint,   // reached an enabled breakpoint address before executing it (SIGTRAP)
  watchpoint,   // about to make a watched access (SIGTRAP; Target::watch_stop says which): gdb
                // steps the instruction with its watchpoints out, as it does on ARM
  stepped,      // step() executed its instruction (SIGTRAP)
  interrupted,  // interrupt_requested() returned true (SIGINT)
  fault,        // the core cannot go on: lockup, an access nothing answers, ... (SIGSEGV)
  exited,       // the program has ended; it cannot be resumed (reported as exit status 0)
};

// What a watchpoint (Z2, Z3, Z4) watches: stores, reads, or both.
enum class WatchKind { write, read, access };

// The watchpoint a StopReason::watchpoint stop reports.
struct WatchStop {
  WatchKind kind;
  uint32_t address;  // the watchpoint's (as gdb set it)
};

// A region of the target's memory map, as gdb's `info mem` shows it: RAM (any read-write
// memory: SRAM, peripheral registers), ROM, or flash, which gdb programs with `load` through
// the vFlash packets in erase units of block_size bytes.
struct MemoryRegion {
  enum class Kind { ram, rom, flash };
  Kind kind;
  uint32_t start;
  uint32_t length;
  uint32_t block_size = 0;  // flash only
};

// What the server debugs. The emulator implements it over its core and memory map; the tests
// implement it over a toy machine. All calls come from the thread that runs Server::serve. The
// target is halted between calls: its time (the board's virtual time) passes only inside step()
// and resume(), however long the debugger sits at a stop.
class Target {
 public:
  virtual ~Target() = default;
  // Register n (a Register value, 0 <= n < kRegisterCount).
  virtual uint32_t read_register(int n) = 0;
  virtual void write_register(int n, uint32_t value) = 0;
  // The bytes at address .. address + length - 1 as the debugger sees them (a debug access: no
  // side effects a core access would have where the model can avoid them). False when any byte
  // is not mapped; out is then unspecified.
  virtual bool read_memory(uint32_t address, uint8_t* out, size_t length) = 0;
  // Writes them (flash included, as a probe would). False when any byte is not mapped.
  virtual bool write_memory(uint32_t address, const uint8_t* in, size_t length) = 0;
  // Executes one instruction (taking an exception counts as one) and returns stepped, or fault /
  // exited when that happened instead. Breakpoints do not stop a step.
  virtual StopReason step() = 0;
  // Runs until the pc reaches an enabled breakpoint (checked before each instruction except
  // the first, so that resuming from a breakpoint address goes on), a fault or the end, or
  // until interrupt_requested() returns true. The target calls interrupt_requested() between
  // slices of execution, often enough that a Ctrl-C stops it promptly (each call costs a
  // non-blocking system call: every few thousand instructions is about right).
  virtual StopReason resume(const std::function<bool()>& interrupt_requested) = 0;
  // Enables or disables the breakpoint at an address (the server counts gdb's software and
  // hardware breakpoints at one address as one and calls this only on changes).
  virtual void set_breakpoint(uint32_t address, bool on) = 0;
  // How many hardware breakpoints (Z1 addresses) and watchpoints its debug unit holds at once;
  // the server refuses one more with an error, which gdb reports as too many.
  virtual size_t hardware_breakpoints() const = 0;
  virtual size_t watchpoints() const = 0;
  // Arms or disarms a watchpoint over [address, address + length) (length > 0). False: the
  // target cannot watch there (the server answers an error). Called only on changes.
  virtual bool set_watchpoint(WatchKind kind, uint32_t address, uint32_t length, bool on) = 0;
  // After a StopReason::watchpoint: which one.
  virtual WatchStop watch_stop() = 0;
  // The memory map given to gdb (empty: none, and gdb takes all memory as RAM).
  virtual std::vector<MemoryRegion> memory_map() = 0;
  // Erases the flash in [address, address + length) (whole erase units of a flash region).
  // False when that is not so. A load then writes it with write_memory and ends in flash_done.
  virtual bool erase_flash(uint32_t address, uint32_t length) = 0;
  virtual void flash_done() = 0;
  // The chip's reset as a probe makes it ("monitor reset"): the core halted at its reset vector.
  // Empty, or why it could not be made.
  virtual std::string reset() = 0;
};

// How a serve() ended.
enum class Ended {
  detached,      // the client sent D: the target should go on as if no debugger had been there
  killed,        // the client sent k or vKill: the session (and the simulation) should end
  disconnected,  // the connection closed without either
  timed_out,     // no client within accept_timeout, or nothing from it within read_timeout
  failed,        // a socket error; error() says which
  cancelled,     // ServeOptions::cancelled said so while serve() waited
};

struct ServeOptions {
  // How long serve() waits for a client, and for the next byte from it while the target is
  // halted. nullopt: no limit (an interactive session). A running target has no limit: the
  // client interrupts it with Ctrl-C or by closing the connection.
  std::optional<std::chrono::milliseconds> accept_timeout;
  std::optional<std::chrono::milliseconds> read_timeout;
  // When set, asked whenever a signal interrupts a wait for the client: true ends serve() with
  // Ended::cancelled (so that Ctrl-C ends a run even while gdb holds it halted).
  std::function<bool()> cancelled;
  // When set, every packet received ("<- ...") and sent ("-> ...").
  std::function<void(std::string_view)> log;
};

class Server {
 public:
  // The largest packet accepted, in bytes between '$' and '#' (advertised as PacketSize).
  static constexpr size_t kMaxPacket = 0x1000;
  // The most breakpoint addresses held at once (software breakpoints: the target stops at them
  // without writing them into its memory, so that they work in flash too).
  static constexpr size_t kMaxBreakpoints = 256;

  explicit Server(Target& target) : target_(target) {}
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listening socket on 127.0.0.1:port (0: any free port). False on failure, with
  // error() telling why.
  bool listen(uint16_t port);
  // The port listened on, once listen() succeeded.
  uint16_t port() const { return port_; }
  const std::string& error() const { return error_; }

  // Accepts one client and serves it until it detaches, kills or leaves. The breakpoints and
  // watchpoints it set are removed from the target on the way out. May be called again for the
  // next client.
  Ended serve(const ServeOptions& options = {});
  // Whether a client is waiting to be served (never blocks).
  bool client_waiting() const;

 private:
  enum class Read { packet, closed, timed_out, failed, cancelled };
  // What follows the reply to a packet: go on, end the session after it, or end it without one
  // (k has no reply).
  enum class Action { reply, detach, reply_then_kill, kill };

  Read read_packet(std::string& packet);
  Read fill(std::optional<std::chrono::milliseconds> timeout);
  // poll() on one descriptor, waiting again when a signal interrupts it unless the options say
  // the wait is cancelled (-2 then).
  int wait_for(int fd, int ms) const;
  bool send_packet(std::string_view data);
  bool send_raw(std::string_view bytes);
  bool interrupt_requested();
  Action handle(std::string_view packet, std::string& reply);
  std::string resume(bool single_step);
  std::string stop_reply(StopReason reason);
  std::string query(std::string_view packet);
  std::string read_memory(std::string_view args);
  std::string write_memory(std::string_view args, bool binary);
  std::string breakpoint(std::string_view packet, bool insert);
  std::string watchpoint(WatchKind kind, uint32_t address, uint32_t length, bool insert);
  std::string monitor(std::string_view hex_command);
  std::string flash(std::string_view packet);
  bool output(std::string_view text);
  void clear_breakpoints();
  void close_client();
  void log(char direction, std::string_view text) const;

  Target& target_;
  int listen_fd_ = -1;
  int client_fd_ = -1;
  uint16_t port_ = 0;
  std::string error_;
  const ServeOptions* options_ = nullptr;
  // Bytes received and not yet taken; in_pos_ is the first one not taken.
  std::string in_;
  size_t in_pos_ = 0;
  bool client_closed_ = false;
  bool acks_ = true;
  std::string last_sent_;  // for a retransmission after '-'
  bool exited_ = false;
  // Inserted breakpoints: address -> bit 0 software, bit 1 hardware.
  std::map<uint32_t, unsigned> breakpoints_;
  size_t hardware_breakpoints_ = 0;  // addresses with bit 1
  struct Watch {
    WatchKind kind;
    uint32_t address, length;
  };
  std::vector<Watch> watchpoints_;
};

}  // namespace sim::gdb
