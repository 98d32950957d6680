// The gdb remote server against a toy target: a client in the test speaks the protocol byte by
// byte, and the real gdb-multiarch debugs the toy target once.
#include "gdb_remote.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sim::gdb::Ended;
using sim::gdb::ServeOptions;
using sim::gdb::Server;
using sim::gdb::StopReason;

// ---- The toy target -------------------------------------------------------------------------
// 4 KB of flash at 0 (erased in blocks of 256 bytes) and 4 KB of RAM at 0x20000000; nothing else
// is mapped. Its program moves the pc by 2 per instruction from kLoopStart to kLoopEnd and jumps
// back: it runs for ever. The instruction at kStorePc stores into the RAM word at kStored (a
// watchpoint there stops the run before it), the one at kFaultPc faults and the one at kExitPc
// ends the program. Its debug unit holds three hardware breakpoints and two watchpoints.
constexpr uint32_t kFlashBase = 0x00000000;
constexpr uint32_t kRamBase = 0x20000000;
constexpr uint32_t kRegionSize = 0x1000;
constexpr uint32_t kLoopStart = 0x100;
constexpr uint32_t kLoopEnd = 0x400;
constexpr uint32_t kFaultPc = 0x800;
constexpr uint32_t kExitPc = 0x900;
constexpr uint32_t kStorePc = 0x180;
constexpr uint32_t kStored = 0x20000100;
constexpr uint32_t kFlashBlock = 0x100;
// The target polls for an interrupt every this many instructions.
constexpr uint64_t kPollEvery = 16;

class FakeTarget : public sim::gdb::Target {
 public:
  FakeTarget() : flash(kRegionSize), ram(kRegionSize) {
    for (int n = 0; n <= 12; ++n) regs[static_cast<size_t>(n)] = 0x1000u + static_cast<uint32_t>(n);
    regs[sim::gdb::kSp] = 0x20000800;
    regs[sim::gdb::kLr] = 0x00000201;
    regs[sim::gdb::kPc] = kLoopStart;
    regs[sim::gdb::kXpsr] = 0x01000000;
    regs[sim::gdb::kMsp] = 0x20000800;
    regs[sim::gdb::kPsp] = 0x20000400;
    regs[sim::gdb::kPrimask] = 1;
    regs[sim::gdb::kControl] = 0;
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<uint8_t>(i);
  }

  uint32_t read_register(int n) override { return regs.at(static_cast<size_t>(n)); }
  void write_register(int n, uint32_t value) override { regs.at(static_cast<size_t>(n)) = value; }
  bool read_memory(uint32_t address, uint8_t* out, size_t length) override {
    EXPECT_LE(uint64_t{address} + length, uint64_t{1} << 32);  // the server passes no wrap
    uint8_t* at = map(address, length);
    if (at) std::copy(at, at + length, out);
    return at != nullptr;
  }
  bool write_memory(uint32_t address, const uint8_t* in, size_t length) override {
    EXPECT_LE(uint64_t{address} + length, uint64_t{1} << 32);
    uint8_t* at = map(address, length);
    if (at) std::copy(in, in + length, at);
    return at != nullptr;
  }
  StopReason step() override { return execute(); }
  StopReason resume(const std::function<bool()>& interrupt_requested) override {
    // Stops only on breakpoints met after the first instruction, so that resuming from a
    // breakpoint goes on; the only way out of the loop is a breakpoint, a watchpoint or an
    // interrupt. A watchpoint stops before the store, whose instruction goes first on resuming.
    for (uint64_t n = 0;; ++n) {
      if (n > 0 && breakpoints.count(pc()) != 0) return StopReason::breakpoint;
      if (n > 0 && pc() == kStorePc) {
        for (const Watch& w : watches) {
          if (w.kind != sim::gdb::WatchKind::read && kStored < w.address + w.length &&
              kStored + 4 > w.address) {
            hit = {w.kind, w.address};
            return StopReason::watchpoint;
          }
        }
      }
      // As an engine does, it polls between slices: a whole slice runs before the first poll.
      if (n > 0 && n % kPollEvery == 0 && interrupt_requested()) return StopReason::interrupted;
      const StopReason reason = execute();
      if (reason != StopReason::stepped) return reason;
    }
  }
  void set_breakpoint(uint32_t address, bool on) override {
    breakpoint_calls.emplace_back(address, on);
    if (on) {
      breakpoints.insert(address);
    } else {
      breakpoints.erase(address);
    }
  }

  size_t hardware_breakpoints() const override { return 3; }
  size_t watchpoints() const override { return 2; }
  bool set_watchpoint(sim::gdb::WatchKind kind, uint32_t address, uint32_t length,
                      bool on) override {
    if (!on) {
      std::erase_if(watches, [&](const Watch& w) {
        return w.kind == kind && w.address == address && w.length == length;
      });
      return true;
    }
    if (map(address, length) == nullptr) return false;
    watches.push_back({kind, address, length});
    return true;
  }
  sim::gdb::WatchStop watch_stop() override { return hit; }
  std::vector<sim::gdb::MemoryRegion> memory_map() override {
    using sim::gdb::MemoryRegion;
    return {{MemoryRegion::Kind::flash, kFlashBase, kRegionSize, kFlashBlock},
            {MemoryRegion::Kind::ram, kRamBase, kRegionSize}};
  }
  bool erase_flash(uint32_t address, uint32_t length) override {
    if (address % kFlashBlock != 0 || length % kFlashBlock != 0 || address >= kRegionSize ||
        length > kRegionSize - address) {
      return false;
    }
    std::fill(flash.begin() + address, flash.begin() + address + length, 0xFF);
    return true;
  }
  void flash_done() override { ++loads_done; }
  std::string reset() override {
    if (!reset_failure.empty()) return reset_failure;
    regs[sim::gdb::kPc] = kLoopStart;
    ++resets;
    return {};
  }

  struct Watch {
    sim::gdb::WatchKind kind;
    uint32_t address, length;
  };
  std::vector<Watch> watches;
  sim::gdb::WatchStop hit{sim::gdb::WatchKind::write, 0};
  int loads_done = 0;
  int resets = 0;
  std::string reset_failure;
  std::array<uint32_t, sim::gdb::kRegisterCount> regs{};
  std::vector<uint8_t> flash;
  std::vector<uint8_t> ram;
  std::set<uint32_t> breakpoints;
  std::vector<std::pair<uint32_t, bool>> breakpoint_calls;
  std::atomic<uint64_t> executed{0};  // instructions run; read by the client's thread

 private:
  uint32_t& pc() { return regs[sim::gdb::kPc]; }
  StopReason execute() {
    if (pc() == kFaultPc) return StopReason::fault;
    if (pc() == kExitPc) return StopReason::exited;
    if (pc() == kStorePc) ++ram[kStored - kRamBase];
    pc() = pc() + 2 == kLoopEnd ? kLoopStart : pc() + 2;
    ++executed;
    return StopReason::stepped;
  }
  uint8_t* map(uint32_t address, size_t length) {
    for (auto [base, bytes] : {std::pair{kFlashBase, &flash}, std::pair{kRamBase, &ram}}) {
      if (address >= base && uint64_t{address} - base + length <= bytes->size()) {
        return bytes->data() + (address - base);
      }
    }
    return nullptr;
  }
};

// ---- The client side ------------------------------------------------------------------------
std::string frame(std::string_view data) {
  unsigned sum = 0;
  for (char c : data) sum += static_cast<uint8_t>(c);
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02x", sum & 0xFF);
  return "$" + std::string(data) + "#" + checksum;
}

// A register value as it goes over the wire (little-endian bytes in hex).
std::string le32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, value >> 8 & 0xFF,
                value >> 16 & 0xFF, value >> 24);
  return text;
}

constexpr int kEndOfStream = -1;
constexpr int kNothingYet = -2;

class Client {
 public:
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // A server that never answers fails the test instead of hanging it.
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Packets and acknowledgements go out at once, as gdb sends them.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send_raw(std::string_view bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // The next byte, kEndOfStream when the server closed, kNothingYet after the guard time.
  int next_byte() {
    if (pos_ == in_.size()) {
      in_.clear();
      pos_ = 0;
      std::array<char, 4096> chunk;
      const ssize_t got = ::recv(fd_, chunk.data(), chunk.size(), 0);
      if (got == 0) return kEndOfStream;
      if (got < 0) return kNothingYet;
      in_.assign(chunk.data(), static_cast<size_t>(got));
    }
    return static_cast<uint8_t>(in_[pos_++]);
  }
  // A whole packet from the server, its checksum checked; "<error>" when none arrives intact.
  std::string read_packet() {
    if (next_byte() != '$') return "<error: no packet>";
    std::string data;
    for (int c = next_byte(); c != '#'; c = next_byte()) {
      if (c < 0) return "<error: cut off>";
      data.push_back(static_cast<char>(c));
    }
    std::string checksum;
    for (int i = 0; i < 2; ++i) {
      const int c = next_byte();
      if (c < 0) return "<error: cut off>";
      checksum.push_back(static_cast<char>(c));
    }
    if (frame(data) != "$" + data + "#" + checksum) return "<error: checksum>";
    return data;
  }
  // Sends a packet and returns the reply. With acks, the server must acknowledge the packet
  // first, and the reply is acknowledged.
  std::string exchange(std::string_view data) {
    send_raw(frame(data));
    if (acks) {
      const int ack = next_byte();
      if (ack != '+') return "<error: ack " + std::to_string(ack) + ">";
    }
    std::string reply = read_packet();
    if (acks) send_raw("+");
    return reply;
  }
  // Sends a packet whose reply may follow console output (O packets, as `monitor` gets):
  // the output's text, and the reply.
  std::pair<std::string, std::string> command(std::string_view data) {
    std::string text;
    std::string reply = exchange(data);
    while (reply.size() > 1 && reply[0] == 'O' && reply != "OK") {
      for (size_t i = 1; i + 1 < reply.size(); i += 2) {
        text.push_back(static_cast<char>(std::stoi(reply.substr(i, 2), nullptr, 16)));
      }
      reply = read_packet();
      if (acks) send_raw("+");
    }
    return {text, reply};
  }

  bool acks = true;

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string in_;
  size_t pos_ = 0;
};

// A server on its own thread, serving the toy target to one client (the guard times only keep a
// broken server from hanging the test).
class GdbServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen(0)) << server.error();
    ASSERT_NE(server.port(), 0);
    options.accept_timeout = 10s;
    options.read_timeout = 10s;
  }
  void start() {
    thread = std::thread([this] { ended = server.serve(options); });
  }
  void connect() {
    start();
    client.emplace(server.port());
    ASSERT_TRUE(client->connected());
  }
  // Closes the client's end and waits for the server to return.
  Ended finish() {
    client.reset();
    if (thread.joinable()) thread.join();
    return ended;
  }
  void TearDown() override { finish(); }

  struct Exchange {
    std::string packet;
    std::string reply;
  };
  void expect_replies(const std::vector<Exchange>& table) {
    for (const auto& [packet, reply] : table) {
      EXPECT_EQ(client->exchange(packet), reply) << "packet " << packet;
    }
  }

  FakeTarget target;
  Server server{target};
  ServeOptions options;
  std::thread thread;
  Ended ended = Ended::failed;
  std::optional<Client> client;
};

std::string all_registers(const FakeTarget& target) {
  std::string text;
  for (uint32_t value : target.regs) text += le32(value);
  return text;
}

// ---- Queries and registers ------------------------------------------------------------------
TEST_F(GdbServerTest, AnswersTheQueriesOfAConnectingGdb) {
  connect();
  const std::string registers = all_registers(target);
  expect_replies({
      {"qSupported:multiprocess+;swbreak+;hwbreak+;qRelocInsn+",
       "PacketSize=1000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+"},
      {"vMustReplyEmpty", ""},
      {"Hg0", "OK"},
      {"Hc-1", "OK"},
      {"qTStatus", ""},
      {"?", "T05thread:01;"},
      {"qfThreadInfo", "m01"},
      {"qsThreadInfo", "l"},
      {"qAttached", "1"},
      {"qC", "QC01"},
      {"T1", "OK"},
      {"T2", "E02"},
      {"vCont?", "vCont;c;C;s;S"},
      {"g", registers},
      {"!", ""},
      {"Z5,20000000,4", ""},  // no such breakpoint type
  });
}

TEST_F(GdbServerTest, ReadsAndWritesSingleRegisters) {
  connect();
  expect_replies({
      {"p0", le32(0x1000)},
      {"pc", le32(0x100c)},
      {"pd", le32(0x20000800)},
      {"pf", le32(kLoopStart)},
      {"p10", le32(0x01000000)},
      {"p11", le32(0x20000800)},
      {"p12", le32(0x20000400)},
      {"p13", le32(1)},
      {"p14", le32(0)},
      {"P1=78563412", "OK"},
      {"p1", "78563412"},
      {"P14=02000000", "OK"},
      // out of range or malformed: refused, nothing written
      {"p15", "E02"},
      {"pffffffff", "E02"},
      {"p100000000", "E02"},
      {"p", "E02"},
      {"pzz", "E02"},
      {"P15=00000000", "E02"},
      {"P2=123", "E02"},
      {"P2=1234567890", "E02"},
      {"P2=1234567g", "E02"},
      {"P2", "E02"},
      {"P=00000000", "E02"},
  });
  EXPECT_EQ(finish(), Ended::disconnected);
  EXPECT_EQ(target.regs[1], 0x12345678u);
  EXPECT_EQ(target.regs[sim::gdb::kControl], 2u);
  EXPECT_EQ(target.regs[2], 0x1002u);
}

TEST_F(GdbServerTest, WritesAllRegistersAtOnce) {
  connect();
  std::string values;
  for (uint32_t n = 0; n < sim::gdb::kRegisterCount; ++n) values += le32(0xA0000000 + n * 0x111);
  expect_replies({
      {"G" + values.substr(0, 7), "E02"},
      {"G" + values + "00000000", "E02"},
      {"G" + values.substr(0, 8 * 20) + "0000000x", "E02"},
      {"g", all_registers(FakeTarget())},      // the refused writes changed nothing
      {"G" + values.substr(0, 8 * 17), "OK"},  // the m-profile registers alone
      {"p11", le32(0x20000800)},
      {"G" + values, "OK"},
      {"g", values},
  });
  EXPECT_EQ(finish(), Ended::disconnected);
  EXPECT_EQ(target.regs[sim::gdb::kPc], 0xA0000000u + 15 * 0x111);
}

// ---- Memory -----------------------------------------------------------------------------------
TEST_F(GdbServerTest, ReadsAndWritesMappedMemoryAndRefusesTheRest) {
  connect();
  expect_replies({
      {"m20000000,4", "00010203"},
      {"m20000ffc,4", "fcfdfeff"},
      {"M20000000,4:deadBEEF", "OK"},
      {"m20000000,6", "deadbeef0405"},
      // X carries binary, with '#', '$', '}' and '*' escaped as '}' and the byte xor 0x20
      {std::string("X20000010,5:}\x03}\x04}]}\x0a") + "A", "OK"},
      {"m20000010,5", "23247d2a41"},
      {"X20000000,0:", "OK"},  // gdb's probe for X
      {"M0,2:4711", "OK"},     // flash is writable by the debugger
      {"m0,2", "4711"},
      // not mapped, partly mapped, wrapping past 4 GB
      {"m30000000,4", "E01"},
      {"m20000ffe,4", "E01"},
      {"mfffffffe,4", "E01"},
      {"M30000000,2:0102", "E01"},
      {"M20000fff,2:0102", "E01"},
      {"X30000000,1:a", "E01"},
      // malformed
      {"m20000000", "E02"},
      {"m20000000,0", "E02"},
      {"m2000000g,4", "E02"},
      {"m,4", "E02"},
      {"m100000000,4", "E02"},
      {"M20000000,4:dead", "E02"},
      {"M20000000,2:deadbe", "E02"},
      {"M20000000,2:zzzz", "E02"},
      {"M20000000,2", "E02"},
      {"X20000000,2:a", "E02"},
      {"X20000000,1:}", "E02"},
      {"m20000000,4", "deadbeef"},  // no refused write landed
  });
  EXPECT_EQ(finish(), Ended::disconnected);
  EXPECT_EQ(target.ram[0xfff], 0xff);
}

TEST_F(GdbServerTest, ALongReadReturnsWhatFitsInAPacket) {
  connect();
  const std::string reply = client->exchange("m0,100000");
  EXPECT_EQ(reply, std::string(Server::kMaxPacket, '0'));
}

// ---- Target description -------------------------------------------------------------------
TEST_F(GdbServerTest, TheTargetDescriptionReadsInPieces) {
  connect();
  const std::string whole = client->exchange("qXfer:features:read:target.xml:0,ffff");
  ASSERT_EQ(whole.substr(0, 6), "l<?xml");
  std::string joined;
  for (size_t offset = 0;; offset += 100) {
    char request[64];
    std::snprintf(request, sizeof request, "qXfer:features:read:target.xml:%zx,64", offset);
    const std::string part = client->exchange(request);
    ASSERT_FALSE(part.empty());
    joined += part.substr(1);
    if (part[0] == 'l') break;
    ASSERT_EQ(part, "m" + whole.substr(1 + offset, 100));
  }
  EXPECT_EQ(joined, whole.substr(1));
  expect_replies({
      {"qXfer:features:read:target.xml:ffff,10", "l"},
      {"qXfer:features:read:other.xml:0,10", "E00"},
      {"qXfer:features:read:target.xml:0", "E00"},
      {"qXfer:features:read:target.xml", "E00"},
  });
}

// ---- Running ------------------------------------------------------------------------------------
TEST_F(GdbServerTest, BreakpointsStopAContinueAndStepsAdvanceOneInstruction) {
  connect();
  expect_replies({
      {"Z0,120,2", "OK"},
      {"c", "T05thread:01;"},
      {"pf", le32(0x120)},
      // from the breakpoint's own address the loop goes round once and meets it again
      {"c", "T05thread:01;"},
      {"pf", le32(0x120)},
      {"s", "T05thread:01;"},
      {"pf", le32(0x122)},
      {"vCont;s:1;c", "T05thread:01;"},
      {"pf", le32(0x124)},
      {"S05", "T05thread:01;"},  // the signal is dropped
      {"pf", le32(0x126)},
      // a hardware breakpoint is a breakpoint too; removing the first leaves the second
      {"Z1,200,2", "OK"},
      {"z0,120,2", "OK"},
      {"vCont;c", "T05thread:01;"},
      {"pf", le32(0x200)},
      // software and hardware at one address: the breakpoint stays until both are gone
      {"Z0,200,2", "OK"},
      {"z1,200,2", "OK"},
      {"c", "T05thread:01;"},
      {"pf", le32(0x200)},
      {"z0,200,2", "OK"},
      {"z0,200,2", "OK"},  // removing again is harmless
      // resuming elsewhere
      {"Z0,300,2", "OK"},
      {"c2f0", "T05thread:01;"},
      {"pf", le32(0x300)},
      {"C02;104", "T05thread:01;"},
      {"pf", le32(0x300)},
      // malformed requests
      {"Z0,12x,2", "E02"},
      {"Z0,120", "E02"},
      {"Z0120,2", "E02"},
      {"Z", "E02"},
      {"cxyz", "E02"},
      {"C;100", "E02"},
      {"vCont;t", "E02"},
  });
  EXPECT_EQ(finish(), Ended::disconnected);
  // each address reached the target once on, once off; leaving removed the one still set
  const std::vector<std::pair<uint32_t, bool>> calls = {
      {0x120, true}, {0x200, true}, {0x120, false}, {0x200, false}, {0x300, true}, {0x300, false}};
  EXPECT_EQ(target.breakpoint_calls, calls);
  EXPECT_TRUE(target.breakpoints.empty());
}

TEST_F(GdbServerTest, HoldsABoundedNumberOfBreakpoints) {
  connect();
  for (uint32_t n = 0; n < Server::kMaxBreakpoints; ++n) {
    ASSERT_EQ(client->exchange("Z0," + std::to_string(2000 + 2 * n) + ",2"), "OK");
  }
  expect_replies({
      {"Z1,100,2", "E03"},
      {"Z1,2000,2", "OK"},  // another kind at a held address costs nothing
      {"z0,2000,2", "OK"},
      {"Z1,100,2", "E03"},  // 2000 is still held by its hardware breakpoint
      {"z1,2000,2", "OK"},
      {"Z1,100,2", "OK"},
  });
  EXPECT_EQ(finish(), Ended::disconnected);
  EXPECT_TRUE(target.breakpoints.empty());
}

TEST_F(GdbServerTest, HardwareBreakpointsAreAsManyAsTheTargetHolds) {
  connect();
  expect_replies({
      {"Z1,100,2", "OK"},
      {"Z1,102,2", "OK"},
      {"Z1,102,2", "OK"},  // again: still one
      {"Z1,104,2", "OK"},
      {"Z1,106,2", "E03"},  // a fourth: the target holds three
      {"Z0,106,2", "OK"},   // software breakpoints are not counted
      {"Z1,106,2", "E03"},
      {"z1,102,2", "OK"},
      {"z1,102,2", "OK"},  // removing again frees nothing more
      {"Z1,106,2", "OK"},
      {"Z1,108,2", "E03"},
      {"c", "T05thread:01;"},  // from the breakpoint at 0x100 to the next
      {"pf", le32(0x104)},
  });
  EXPECT_EQ(finish(), Ended::disconnected);
  EXPECT_TRUE(target.breakpoints.empty());
}

TEST_F(GdbServerTest, WatchpointsStopBeforeTheAccessAndAreAsManyAsTheTargetHolds) {
  connect();
  expect_replies({
      // a write watchpoint over the stored word stops the run at the store, which has not run
      {"Z2,20000100,4", "OK"},
      {"c", "T05watch:20000100;thread:01;"},
      {"pf", le32(kStorePc)},
      {"m20000100,1", "00"},
      // gdb steps it with the watchpoint out, as it does on ARM
      {"z2,20000100,4", "OK"},
      {"s", "T05thread:01;"},
      {"m20000100,1", "01"},
      // the same range again, a read watchpoint (the toy's store reads nothing) and an access one
      {"Z2,20000100,4", "OK"},
      {"Z2,20000100,4", "OK"},
      {"Z3,20000102,1", "OK"},
      {"Z4,20000100,2", "E03"},  // a third: the target holds two
      {"z3,20000102,1", "OK"},
      {"z2,20000100,4", "OK"},
      {"Z4,20000100,2", "OK"},
      {"c", "T05awatch:20000100;thread:01;"},
      {"z4,20000100,2", "OK"},
      {"Z3,20000100,4", "OK"},  // a read watchpoint does not stop at a store
      {"Z1,100,2", "OK"},
      {"c", "T05thread:01;"},
      {"pf", le32(0x100)},
      // where the target cannot watch, or what makes no sense
      {"Z2,30000000,4", "E01"},
      {"Z2,20000100,0", "E02"},
      {"Z2,fffffffe,4", "E02"},
      {"Z2,20000100", "E02"},
      {"Z4,2000010g,4", "E02"},
  });
  EXPECT_EQ(finish(), Ended::disconnected);
  EXPECT_TRUE(target.watches.empty()) << "left behind by the client";
}

// ---- Memory map, load and monitor commands ------------------------------------------------
TEST_F(GdbServerTest, TheMemoryMapReadsInPiecesAndLoadProgramsTheFlash) {
  connect();
  const std::string map = client->exchange("qXfer:memory-map:read::0,fff");
  ASSERT_EQ(map.substr(0, 6), "l<?xml");
  const std::string regions[] = {
      R"(<memory type="flash" start="0x0" length="0x1000">)",
      R"(<property name="blocksize">0x100</property>)",
      R"(<memory type="ram" start="0x20000000" length="0x1000"/>)",
  };
  for (const std::string& region : regions) {
    EXPECT_NE(map.find(region), std::string::npos) << region << " in\n" << map;
  }
  std::string joined;
  for (size_t offset = 0;; offset += 0x40) {
    char request[64];
    std::snprintf(request, sizeof request, "qXfer:memory-map:read::%zx,40", offset);
    const std::string part = client->exchange(request);
    ASSERT_FALSE(part.empty());
    joined += part.substr(1);
    if (part[0] == 'l') break;
  }
  EXPECT_EQ(joined, map.substr(1));
  expect_replies({
      {"qXfer:memory-map:read:x:0,10", "E00"},
      {"qXfer:memory-map:read::0", "E00"},
      // gdb's load: erase whole blocks, write, done
      {"vFlashErase:100,200", "OK"},
      {"m100,2", "ffff"},
      {"m300,1", "00"},  // past the erased blocks
      {std::string("vFlashWrite:100:") + "AB}\x03", "OK"},
      {"vFlashDone", "OK"},
      {"m100,4", "414223ff"},
      // not whole blocks, outside the flash, malformed
      {"vFlashErase:180,100", "E01"},
      {"vFlashErase:100,80", "E01"},
      {"vFlashErase:f00,200", "E01"},
      {"vFlashErase:100,0", "E02"},
      {"vFlashErase:100", "E02"},
      {"vFlashWrite:20000000:AB", "E01"},
      {"vFlashWrite:ffe:AB", "OK"},  // binary: two bytes
      {"vFlashWrite:fff:A", "OK"},
      {"vFlashWrite:fff:AB", "E01"},
      {"vFlashWrite:10x:AB", "E02"},
      {"vFlashWrite:100:}", "E02"},
      {"vFlashWrite", ""},
  });
  EXPECT_EQ(target.loads_done, 1);
}

TEST_F(GdbServerTest, MonitorCommandsAnswerWithTheirTextThenOkOrAnError) {
  connect();
  const auto hex = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", static_cast<uint8_t>(c));
      out += pair;
    }
    return "qRcmd," + out;
  };
  target.regs[sim::gdb::kPc] = 0x300;
  struct Case {
    std::string command;
    std::string text;  // a part of the output
    std::string reply;
    int resets;  // by now
  };
  const Case cases[] = {
      {"help", "monitor reset halt", "OK", 0},
      {"", "monitor help", "OK", 0},
      {"reset halt", "halts at its reset vector, pc 0x100\n", "OK", 1},
      {"  reset  ", "runs from there when gdb continues", "OK", 2},
      {"reset run", "runs from there when gdb continues", "OK", 3},
      {"reset now", "unknown monitor command \"reset now\"", "E02", 3},
      {"frobnicate\x01", "unknown monitor command \"frobnicate?\"; \"monitor help\" lists them",
       "E02", 3},
  };
  for (const Case& c : cases) {
    const auto [text, reply] = client->command(hex(c.command));
    EXPECT_NE(text.find(c.text), std::string::npos) << c.command << ": " << text;
    EXPECT_EQ(reply, c.reply) << c.command;
    EXPECT_EQ(target.resets, c.resets) << c.command;
  }
  EXPECT_EQ(target.regs[sim::gdb::kPc], kLoopStart);
  target.reset_failure = "the run has ended";
  const auto [text, reply] = client->command(hex("reset halt"));
  EXPECT_EQ(text, "reset: the run has ended\n");
  EXPECT_EQ(reply, "E03");
  expect_replies({{"qRcmd,7", "E02"}, {"qRcmd,zz", "E02"}});
}

TEST_F(GdbServerTest, FaultAndEndOfProgramAreReported) {
  connect();
  expect_replies({
      {"Pf=" + le32(kFaultPc - 2), "OK"},
      {"s", "T05thread:01;"},
      {"s", "T0bthread:01;"},
      {"c", "T0bthread:01;"},
      {"Pf=" + le32(kExitPc), "OK"},
      {"c", "W00"},
      {"?", "W00"},
      {"s", "W00"},
  });
}

TEST_F(GdbServerTest, CtrlCInterruptsAContinueThatWouldRunForever) {
  connect();
  client->send_raw(frame("c"));
  ASSERT_EQ(client->next_byte(), '+');
  client->send_raw("\x03");
  EXPECT_EQ(client->read_packet(), "T02thread:01;");
  client->send_raw("+");
  EXPECT_GE(target.executed.load(), kPollEvery) << "it ran until the Ctrl-C";
  // the interrupt byte right behind the packet, in one segment
  client->send_raw(frame("c") + "\x03");
  ASSERT_EQ(client->next_byte(), '+');
  EXPECT_EQ(client->read_packet(), "T02thread:01;");
  client->send_raw("+");
  // a late interrupt byte while halted is ignored: the next continue runs to its breakpoint
  client->send_raw("\x03");
  expect_replies({{"Z0,300,2", "OK"}, {"c", "T05thread:01;"}, {"pf", le32(0x300)}});
}

TEST_F(GdbServerTest, AClientLeavingWhileTheTargetRunsStopsItAndEndsTheSession) {
  connect();
  client->send_raw(frame("c"));
  ASSERT_EQ(client->next_byte(), '+');
  EXPECT_EQ(finish(), Ended::disconnected);
}

// ---- Ending a session ---------------------------------------------------------------------------
TEST_F(GdbServerTest, DetachAndKillEndTheSession) {
  struct Case {
    std::string packet;
    std::string reply;  // empty: none
    Ended ended;
  };
  const Case cases[] = {
      {"D", "OK", Ended::detached},
      {"D;1", "OK", Ended::detached},
      {"k", "", Ended::killed},
      {"vKill;1", "OK", Ended::killed},
  };
  for (const Case& c : cases) {
    connect();
    expect_replies({{"Z0,200,2", "OK"}});
    client->send_raw(frame(c.packet));
    EXPECT_EQ(client->next_byte(), '+');
    if (!c.reply.empty()) {
      EXPECT_EQ(client->read_packet(), c.reply);
    }
    EXPECT_EQ(client->next_byte(), kEndOfStream) << c.packet;
    EXPECT_EQ(finish(), c.ended) << c.packet;
    EXPECT_TRUE(target.breakpoints.empty()) << c.packet;  // left behind by the client
  }
}

TEST_F(GdbServerTest, WaitsForAClientOrItsNextPacketOnlyAsLongAsAllowed) {
  options.accept_timeout = 20ms;
  start();
  EXPECT_EQ(finish(), Ended::timed_out);
  options.accept_timeout = 10s;
  options.read_timeout = 20ms;
  connect();
  EXPECT_EQ(client->exchange("?"), "T05thread:01;");
  EXPECT_EQ(client->next_byte(), kEndOfStream);  // silent for too long: dropped
  EXPECT_EQ(finish(), Ended::timed_out);
}

TEST_F(GdbServerTest, ServesTheNextClientAfterOneDetaches) {
  connect();
  expect_replies({{"P0=44332211", "OK"}, {"D", "OK"}});
  EXPECT_EQ(finish(), Ended::detached);
  connect();
  expect_replies({{"p0", "44332211"}});
}

TEST(GdbServer, ListeningOnAPortInUseFails) {
  FakeTarget target;
  Server first(target);
  ASSERT_TRUE(first.listen(0));
  Server second(target);
  EXPECT_FALSE(second.listen(first.port()));
  EXPECT_NE(second.error().find(std::to_string(first.port())), std::string::npos);
  EXPECT_EQ(second.serve(), Ended::failed);
}

// ---- Framing -------------------------------------------------------------------------------
TEST_F(GdbServerTest, RefusesBadChecksumsAndResynchronises) {
  connect();
  // bad checksums, a bad checksum digit: '-' and no reply
  for (const char* bad : {"$g#00", "$?#3e", "$?#zz", "$?#3"}) {
    client->send_raw(bad);
    if (std::string(bad).size() == 5) {
      EXPECT_EQ(client->next_byte(), '-') << bad;
    }
  }
  // "$?#3" took the next packet's '$' as a restart: its checksum digit went with it
  EXPECT_EQ(client->exchange("?"), "T05thread:01;");
  // garbage and acks between packets are skipped; a '$' inside a packet starts over
  client->send_raw("xyz++}#");
  EXPECT_EQ(client->exchange("?"), "T05thread:01;");
  client->send_raw("$m2000");
  EXPECT_EQ(client->exchange("qC"), "QC01");
  // '-' asks for the last reply again
  client->send_raw("-");
  EXPECT_EQ(client->read_packet(), "QC01");
  // an over-long packet is acknowledged and refused
  const std::string longest(Server::kMaxPacket, 'q');
  EXPECT_EQ(client->exchange(longest + "x"), "E02");
  EXPECT_EQ(client->exchange(longest), "");
  EXPECT_EQ(client->exchange("qAttached"), "1");
}

TEST_F(GdbServerTest, NoAckModeDropsTheAcknowledgements) {
  connect();
  EXPECT_EQ(client->exchange("QStartNoAckMode"), "OK");
  client->acks = false;
  client->send_raw("$?#00");  // dropped without a word
  client->send_raw("-");      // no retransmission either
  EXPECT_EQ(client->exchange("qC"), "QC01");
  EXPECT_EQ(client->exchange("m20000000,2"), "0001");
}

// Random packets with good checksums and every command letter that answers without running or
// ending the session: each gets exactly one reply, and nothing reaches outside the buffers (the
// sanitizer build checks that).
TEST_F(GdbServerTest, AnswersEveryRandomPacket) {
  connect();
  std::mt19937 random(12345);
  const std::string letters = "gGpPmMXzZqQHT?!";
  const std::string alphabet = "0123456789abcdefABCDEFxyz,:;=}#$*-+\x03:target.xmlfeatures";
  for (int i = 0; i < 3000; ++i) {
    std::string packet(1, letters[random() % letters.size()]);
    const size_t length = random() % (i % 10 == 0 ? 3000 : 24);
    for (size_t k = 0; k < length; ++k) {
      char c = alphabet[random() % alphabet.size()];
      if (c == '#' || c == '$') c = '}';
      packet.push_back(c);
    }
    const std::string reply = client->exchange(packet);
    ASSERT_EQ(reply.find("<error"), std::string::npos) << packet;
  }
  EXPECT_EQ(client->exchange("qC"), "QC01");
  EXPECT_EQ(finish(), Ended::disconnected);
}

// ---- The real debugger -------------------------------------------------------------------------
// gdb-multiarch connects, takes the target description, shows the registers, reads and writes
// memory and registers, stops at a breakpoint, steps and detaches.
TEST_F(GdbServerTest, GdbMultiarchDebugsTheTarget) {
  options.accept_timeout = 60s;
  options.read_timeout = 60s;
  start();
  const std::string target_remote = "target remote 127.0.0.1:" + std::to_string(server.port());
  const std::vector<std::string> commands = {
      "set architecture arm",
      target_remote,
      "info registers",
      "x/4xw 0x20000000",
      "p/x $msp",
      "p/x $psp",
      "p/x $primask",
      "set $r2 = 0xcafe",
      "set {int}0x20000020 = 0x11223344",
      "x/1xw 0x20000020",
      "break *0x120",
      "continue",
      "stepi",
      "p/x $pc",
      "detach",
  };
  std::string command = "timeout -k 5 60 gdb-multiarch -nx -batch";
  for (const std::string& c : commands) command += " -ex '" + c + "'";
  command += " 2>&1";
  std::string output;
  FILE* gdb = ::popen(command.c_str(), "r");
  ASSERT_NE(gdb, nullptr);
  std::array<char, 4096> chunk;
  for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), gdb)) > 0;) {
    output.append(chunk.data(), got);
  }
  const int status = ::pclose(gdb);
  if (thread.joinable()) thread.join();
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(ended, Ended::detached) << output;

  // every register of the m-profile feature, by name, with the target's value
  const std::pair<const char*, uint32_t> shown[] = {
      {"r0", 0x1000},     {"r1", 0x1001},      {"r2", 0x1002},  {"r3", 0x1003},     {"r4", 0x1004},
      {"r5", 0x1005},     {"r6", 0x1006},      {"r7", 0x1007},  {"r8", 0x1008},     {"r9", 0x1009},
      {"r10", 0x100a},    {"r11", 0x100b},     {"r12", 0x100c}, {"sp", 0x20000800}, {"lr", 0x201},
      {"pc", kLoopStart}, {"xpsr", 0x01000000}};
  for (const auto& [name, value] : shown) {
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "\n%s +0x%x[ \t]", name, value);
    EXPECT_TRUE(std::regex_search(output, std::regex(pattern))) << name << " in\n" << output;
  }
  const char* expected_lines[] = {
      "0x20000000:\t0x03020100\t0x07060504\t0x0b0a0908\t0x0f0e0d0c",
      "$1 = 0x20000800",
      "$2 = 0x20000400",
      "$3 = 0x1",
      "0x20000020:\t0x11223344",
      "Breakpoint 1, 0x00000120 in ?? ()",
      "$4 = 0x122",
  };
  for (const char* line : expected_lines) {
    EXPECT_NE(output.find(line), std::string::npos) << line << " in\n" << output;
  }
  EXPECT_EQ(target.regs[2], 0xcafeu);
  EXPECT_EQ(target.regs[sim::gdb::kPc], 0x122u);
  EXPECT_EQ(target.ram[0x20], 0x44);
  EXPECT_TRUE(target.breakpoints.empty());
}

}  // namespace
