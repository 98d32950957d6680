// The dashboard (kea_sim --web): what a client may send and how the rest is refused, the pieces
// of what the server sends (telemetry frames out of UART0's bytes, a slow client's outbox), the
// gains against the menu's rows, the option, and a run served to WebSocket clients: commands
// steer it, a broken client is dropped without disturbing it.
#include <arpa/inet.h>
#include <civetweb.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "options.h"
#include "run.h"
#include "telemetry.h"
#include "web_dashboard.h"
#include "web_protocol.h"
#include "world_run.h"

namespace {

using nlohmann::json;
using runner::WebDashboard;
namespace web = runner::web;

// ---- What a client may send -------------------------------------------------------------

struct MessageCase {
  std::string text;
  const char* refusal;  // nullptr: accepted; else a part of why it is refused
};

TEST(WebProtocol, EveryClientMessageIsCheckedBeforeAnythingActsOnIt) {
  const std::string long_text(5000, ' ');
  const MessageCase cases[] = {
      {R"({"type":"key","key":"ok","down":true})", nullptr},
      {R"({"down":false,"key":"back","type":"key"})", nullptr},
      {R"({"type":"switch","n":4,"on":false})", nullptr},
      {R"({"type":"set","name":"DirKp","value":"400.5"})", nullptr},
      {R"({"type":"run","action":"step"})", nullptr},
      {R"({"type":"speed","value":"max"})", nullptr},
      {" {\"type\":\"run\",\"action\":\"pause\"}\n", nullptr},  // white space around it
      // Not JSON, not UTF-8, not one object.
      {"", "no UTF-8 JSON"},
      {"not json", "no UTF-8 JSON"},
      {R"({"type":"key","key":"ok","down":true)", "no UTF-8 JSON"},
      {"{\"type\":\"key\",\"key\":\"\xff\",\"down\":true}", "no UTF-8 JSON"},
      {"{\"type\":\"run\",\"action\":\"pause\"} {}", "no UTF-8 JSON"},
      {R"([{"type":"run","action":"pause"}])", "not a JSON object"},
      {"42", "not a JSON object"},
      {"{\"type\":\"run\",\"action\":\"pause\"," + long_text + "}", "bytes (at most 4096)"},
      // The type.
      {R"({"action":"pause"})", "no \"type\""},
      {R"({"type":7,"action":"pause"})", "no \"type\""},
      {R"({"type":"reboot"})", "no command of type \"reboot\""},
      {R"({"type":"hello"})", "no command of type \"hello\""},
      // Fields missing, twice, unknown, of another type, out of range.
      {R"({"type":"key","key":"ok"})", "no field \"down\""},
      {R"({"type":"key","key":"ok","down":true,"down":false})", "twice"},
      {R"({"type":"key","key":"ok","down":true,"extra":1})", "no field \"extra\""},
      {R"({"type":"key","key":"OK","down":true})", "not one of the names"},
      {R"({"type":"key","key":"ok","down":1})", "not a boolean"},
      {R"({"type":"key","key":["ok"],"down":true})", "an object or an array"},
      {R"({"type":"switch","n":0,"on":true})", "no such switch"},
      {R"({"type":"switch","n":5,"on":true})", "no such switch"},
      {R"({"type":"switch","n":1.0,"on":true})", "not a whole number"},
      {R"({"type":"switch","n":"1","on":true})", "not a whole number"},
      {R"({"type":"switch","n":18446744073709551617,"on":true})", "not a whole number"},
      {R"({"type":"set","name":"flag_run","value":"1"})", "not one of the names"},
      {R"({"type":"set","name":"DirKp","value":400})", "not a string"},
      {R"({"type":"set","name":"DirKp","value":""})", "empty or too long"},
      {R"({"type":"set","name":"DirKp","value":")" + std::string(65, '1') + "\"}",
       "empty or too long"},
      {R"({"type":"run","action":"reset"})", "not one of the names"},
      {R"({"type":"run","action":null})", "not a string"},
      {R"({"type":"speed","value":"2x"})", "not one of the names"},
      {R"({"type":"speed","value":{"x":1}})", "an object or an array"},
  };
  for (const MessageCase& c : cases) {
    const auto parsed = web::parse_command(c.text, WebDashboard::vocabulary());
    if (c.refusal == nullptr) {
      EXPECT_TRUE(std::holds_alternative<web::Command>(parsed))
          << c.text << ": " << std::get<std::string>(parsed);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.text << " was accepted";
      EXPECT_NE(std::get<std::string>(parsed).find(c.refusal), std::string::npos)
          << c.text << ": " << std::get<std::string>(parsed);
    }
  }
}

TEST(WebProtocol, CommandsCarryWhatTheClientAskedFor) {
  const auto& v = WebDashboard::vocabulary();
  const auto key =
      std::get<web::Command>(web::parse_command(R"({"type":"key","key":"left","down":true})", v));
  EXPECT_EQ(std::get<web::KeyCommand>(key).key, "left");
  EXPECT_TRUE(std::get<web::KeyCommand>(key).down);
  const auto sw =
      std::get<web::Command>(web::parse_command(R"({"type":"switch","n":3,"on":true})", v));
  EXPECT_EQ(std::get<web::SwitchCommand>(sw).n, 3);
  const auto run =
      std::get<web::Command>(web::parse_command(R"({"type":"run","action":"resume"})", v));
  EXPECT_EQ(std::get<web::RunCommand>(run).action, web::RunCommand::resume);
  // A source that offers nothing (a serial port's) accepts no command at all.
  for (const char* text :
       {R"({"type":"key","key":"ok","down":true})", R"({"type":"run","action":"pause"})",
        R"({"type":"speed","value":"max"})", R"({"type":"switch","n":1,"on":true})"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(web::parse_command(text, web::Vocabulary{})))
        << text;
  }
}

// A set command's value as the dashboard takes it: read as the gain's global's type, then held
// to the menu row's bounds; "" or why not.
std::string gain_refusal(const web::GainSpec& gain, const std::string& text) {
  const auto value = runner::read_global_text(gain.name, text);
  if (const auto* why = std::get_if<std::string>(&value)) return *why;
  return web::check_gain_value(gain, std::get<runner::GlobalValue>(value).number, text);
}

TEST(WebProtocol, AGainIsSetWithinItsMenuRowsBoundsOnly) {
  const web::GainSpec kp{"DirKp", false, -10000, 10000};
  const web::GainSpec max{"speedMax", true, -1000, 1000};
  EXPECT_EQ(gain_refusal(kp, "400.5"), "");
  EXPECT_EQ(gain_refusal(kp, "-10000"), "");
  EXPECT_EQ(gain_refusal(kp, "1e4"), "");
  EXPECT_EQ(gain_refusal(max, "0x3e8"), "");
  EXPECT_EQ(gain_refusal(max, "-1000"), "");
  EXPECT_NE(gain_refusal(kp, "10000.5").find("out of the menu's range -10000..10000"),
            std::string::npos);
  EXPECT_NE(gain_refusal(max, "0x3e9").find("out of"), std::string::npos);
  for (const char* bad :
       {"nan", "inf", "-inf", "1e999", "", "-", "4 00", "0x10", "--5", "+-5", "-+5", "0x-5"}) {
    EXPECT_NE(gain_refusal(kp, bad), "") << bad;
  }
  for (const char* bad : {"--5", "+-5", "0x-5", "0x+5", "-0x-5", "1.5", "nan"}) {
    EXPECT_NE(gain_refusal(max, bad), "") << bad;
  }
}

// The dashboard's gains are the Debug page's rows: the same globals, in order, the same bounds
// and kinds (TAVI/src/TAVI_Menu.cpp, _UI_Debug).
TEST(WebProtocol, TheGainsAreTheDebugPagesRows) {
  std::ifstream in(std::string(KEA_SOURCE_ROOT) + "/TAVI/src/TAVI_Menu.cpp");
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  const size_t page = source.find("void _UI_Debug()");
  ASSERT_NE(page, std::string::npos);
  const std::string body = source.substr(page, source.find("\n}", page) - page);
  const std::regex row(
      R"(TAVI_Widget_Spin\(\d+, "[^"]*", TAVI_SPIN_(\w+), (-?\d+), (-?\d+), &(\w+)\))");
  std::vector<web::GainSpec> rows;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator();
       ++it) {
    const double a = std::stod((*it)[2]), b = std::stod((*it)[3]);
    rows.push_back({(*it)[4], (*it)[1] != "FLOAT", std::min(a, b), std::max(a, b)});
  }
  const auto& gains = WebDashboard::gains();
  ASSERT_EQ(rows.size(), gains.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(gains[i].name, rows[i].name);
    EXPECT_EQ(gains[i].integer, rows[i].integer) << rows[i].name;
    EXPECT_EQ(gains[i].min, rows[i].min) << rows[i].name;
    EXPECT_EQ(gains[i].max, rows[i].max) << rows[i].name;
  }
}

// ---- What the server sends --------------------------------------------------------------

std::string frame_of(uint8_t fill) {
  std::string f = "\x03\xfc";
  f += std::string(sizeof(TelemetryRecord), static_cast<char>(fill));
  return f + "\xfc\x03";
}

TEST(WebProtocol, TelemetryFramesComeOutOfUart0sBytesAndTheRestGoesOnInOrder) {
  std::string passed;
  std::vector<std::string> records;
  web::FrameSplitter splitter(sizeof(TelemetryRecord));
  // Text, a frame, text that starts like a frame but is none, a frame whose record holds the
  // frame's own start bytes, a frame cut short by the end of the stream.
  std::string broken = frame_of(0x11);
  broken[broken.size() - 1] = 'x';
  std::string inner = frame_of(0x22);
  inner[10] = '\x03';
  inner[11] = '\xfc';
  const std::string stream = "assert: ok\n" + frame_of(0x55) + "\x03!" + broken + inner + "end" +
                             frame_of(0x66).substr(0, 20);
  for (const char c : stream) {
    splitter.feed(
        c, [&](char b) { passed += b; }, [&](const std::string& r) { records.push_back(r); });
  }
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], std::string(sizeof(TelemetryRecord), '\x55'));
  EXPECT_EQ(records[1].substr(8, 2), "\x03\xfc");
  EXPECT_EQ(passed, "assert: ok\n\x03!" + broken + "end");  // the cut frame is still held
}

TEST(WebProtocol, ASlowClientKeepsTheNewestStateAndLosesOldTelemetryFirst) {
  web::Outbox box;
  box.push(web::Outbox::Kind::keep, "hello", "H");
  for (int i = 0; i < 200; ++i) {
    box.push(web::message_kind("state"), "state", "S" + std::to_string(i));
    box.push(web::message_kind("telemetry"), "telemetry", "T" + std::to_string(i));
    if (i % 50 == 0) box.push(web::message_kind("event"), "event", "E" + std::to_string(i));
  }
  EXPECT_EQ(box.size(), web::Outbox::kMaxQueued);
  std::vector<std::string> out;
  while (auto m = box.take()) out.push_back(*m);
  EXPECT_EQ(out.front(), "H");
  EXPECT_EQ(std::count(out.begin(), out.end(), "S199"), 1);  // one state, the newest
  for (const char* e : {"E0", "E50", "E100", "E150"}) {
    EXPECT_EQ(std::count(out.begin(), out.end(), e), 1) << e;
  }
  EXPECT_EQ(out.back(), "T199");
  // Every push but the states' replacements: hello, 200 telemetry, 4 events, one state.
  EXPECT_EQ(box.dropped(), 1 + 200 + 4 + 1 - web::Outbox::kMaxQueued);
}

TEST(WebProtocol, Base64OfThePanelsBytes) {
  const uint8_t bytes[] = {0x00, 0xff, 0x10, 0x80, 0x01};
  EXPECT_EQ(web::base64(bytes, 0), "");
  EXPECT_EQ(web::base64(bytes, 1), "AA==");
  EXPECT_EQ(web::base64(bytes, 2), "AP8=");
  EXPECT_EQ(web::base64(bytes, 5), "AP8QgAE=");
}

// ---- The option ---------------------------------------------------------------------------

TEST(WebOption, PortAndTheCombinationsItRefuses) {
  const runner::ParseResult ok = runner::parse_options({"--web", "0", "--world", "--image", "x"});
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.options.web_port, 0);
  struct Refused {
    std::vector<std::string> args;
    const char* why;
  };
  const Refused refused[] = {
      {{"--web", "65536"}, "--web PORT: PORT: \"65536\" is out of range"},
      {{"--web", "-1"}, "out of range"},
      {{"--web", "80.5"}, "out of range"},
      {{"--web", "nan"}, "\"nan\" is"},
      {{"--web", "0x50"}, "is no number"},
      {{"--web"}, "--web needs a value"},
      {{"--web", "0", "--interactive"}, "--web and --interactive do not go together"},
      {{"--web", "0", "--image", "x", "--gdb", "0"}, "--web and --gdb do not go together"},
  };
  for (const Refused& r : refused) {
    const std::string error = runner::parse_options(r.args).error;
    EXPECT_NE(error.find(r.why), std::string::npos) << error;
  }
}

// ---- A run served to clients ------------------------------------------------------------

// A WebSocket client on civetweb's own client side: the messages it got, by type.
class Client {
 public:
  Client(uint16_t port, const char* origin = nullptr) {
    char error[256] = {};
    conn_ = mg_connect_websocket_client("127.0.0.1", port, 0, error, sizeof error, "/ws", origin,
                                        on_data, on_close, this);
    error_ = error;
  }
  ~Client() {
    if (conn_ != nullptr) mg_close_connection(conn_);
  }
  bool connected() const { return conn_ != nullptr; }
  const std::string& error() const { return error_; }
  void send(const std::string& text, int opcode = MG_WEBSOCKET_OPCODE_TEXT) {
    mg_websocket_client_write(conn_, opcode, text.data(), text.size());
  }
  // Waits for a message of `type` that `accept` takes (the newest first); null json if none.
  json wait(const std::string& type, const std::function<bool(const json&)>& accept = {},
            double seconds = 10) {
    std::unique_lock lock(mutex_);
    json found;
    wake_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
        if ((*it)["type"] == type && (!accept || accept(*it))) {
          found = *it;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  bool wait_closed(double seconds = 10) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return closed_; });
  }
  void forget() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  static int on_data(mg_connection*, int bits, char* data, size_t size, void* self) {
    auto& c = *static_cast<Client*>(self);
    if ((bits & 0x0f) != MG_WEBSOCKET_OPCODE_TEXT) return 1;
    std::lock_guard lock(c.mutex_);
    c.messages_.push_back(json::parse(std::string(data, size)));
    c.wake_.notify_all();
    return 1;
  }
  static void on_close(const mg_connection*, void* self) {
    auto& c = *static_cast<Client*>(self);
    std::lock_guard lock(c.mutex_);
    c.closed_ = true;
    c.wake_.notify_all();
  }
  mg_connection* conn_ = nullptr;
  std::string error_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<json> messages_;
  bool closed_ = false;
};

// A client that opens the WebSocket and then reads nothing, with a receive buffer of a few
// kilobytes: the server's writes to it block as soon as they fill it.
class StuckClient {
 public:
  explicit StuckClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const std::string request =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    connected_ = connected_ &&
                 write(fd_, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  }
  ~StuckClient() { close(fd_); }
  bool connected() const { return connected_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A field of a message that may not have come (null): `fallback` then.
template <typename T>
T field(const json& message, const char* name, T fallback) {
  return message.is_object() && message.contains(name) ? message[name].get<T>() : fallback;
}

// The dashboard's port once its server listens; 0 if it has not within a few seconds.
uint16_t listening_port(const WebDashboard& dashboard) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (dashboard.port() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return dashboard.port();
}

TEST(WebDashboardRun, ClientsSteerTheRunAndABrokenOneIsDroppedWithoutDisturbingIt) {
  runner::Options o =
      runner::parse_options({"--no-scenario", "--flash", "none", "--seconds", "8", "--web", "0"})
          .options;
  runner::Run run(o);
  WebDashboard dashboard(0);
  run.attach(dashboard);
  std::string failure;
  std::thread clients([&] {
    const auto check = [&](bool ok, const std::string& what) {
      if (!ok && failure.empty()) failure = what;
      return ok;
    };
    if (!check(listening_port(dashboard) != 0, "the server did not listen")) return;
    Client a(dashboard.port());
    if (!check(a.connected(), "no connection: " + a.error())) return;
    const json hello = a.wait("hello");
    check(hello["source"] == "sim" && hello["engine"] == "host" && hello["world"] == false &&
              hello["track"].is_null() && hello["keys"].size() == 6 && hello["gains"].size() == 7 &&
              hello["layout"]["size"] == 48,
          "hello: " + hello.dump());
    // Past start-up, which loads the gains from flash, at ten times real time; then paused.
    a.send(R"({"type":"speed","value":"10x"})");
    if (!check(!a.wait("state", [](const json& s) { return s["t_ms"] > 1000; }).is_null(),
               "the run did not get past start-up")) {
      return;
    }
    a.send(R"({"type":"run","action":"pause"})");
    const json paused = a.wait("state", [](const json& s) { return s["paused"] == true; });
    if (!check(!paused.is_null(), "no paused state")) return;
    // Paused: virtual time stands still while the server goes on answering.
    a.send(R"({"type":"switch","n":1,"on":true})");
    check(!a.wait("pins", [](const json& p) { return p["switches"][0] == true; }).is_null(),
          "switch 1 not on");
    // Off again: the telemetry it turns on costs the simulation much of its speed.
    a.send(R"({"type":"switch","n":1,"on":false})");
    check(!a.wait("pins", [](const json& p) { return p["switches"][0] == false; }).is_null(),
          "switch 1 not off");
    a.send(R"({"type":"set","name":"DirKp","value":"123.5"})");
    check(!a.wait("gains", [](const json& g) { return g["values"]["DirKp"] == 123.5; }).is_null(),
          "DirKp not set");
    a.send(R"({"type":"set","name":"DirKp","value":"99999"})");
    check(!a.wait("error").is_null(), "no error for a gain out of range");
    a.send(R"({"type":"key","key":"ok","down":true})");
    check(!a.wait("pins", [](const json& p) { return p["keys"] == json::array({"ok"}); }).is_null(),
          "ok not held");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double t0 = field(a.wait("state"), "t_ms", -1.0);
    // A client that sends a binary frame, and one that sends no JSON, are dropped.
    Client b(dashboard.port());
    b.wait("hello");
    b.send("\x01\x02", MG_WEBSOCKET_OPCODE_BINARY);
    check(b.wait_closed(), "binary client kept");
    Client c(dashboard.port());
    c.wait("hello");
    c.send("{\"type\":");
    check(c.wait_closed(), "garbage client kept");
    // ... and a browser page of another site may not connect.
    Client d(dashboard.port(), "http://example.invalid");
    check(!d.connected(), "a foreign origin connected");
    a.forget();
    const double t1 = field(a.wait("state"), "t_ms", -1.0);
    check(t1 == t0, "time passed while paused: " + std::to_string(t1 - t0));
    // A step is one control cycle: twenty of them are twenty control periods (5 ms), give or
    // take a slice and the lateness of the cycle that waits for the menu's.
    constexpr int kSteps = 20;
    double t = t0;
    for (int i = 0; i < kSteps; ++i) {
      a.forget();
      a.send(R"({"type":"run","action":"step"})");
      const json s = a.wait("state", [&](const json& m) { return m["t_ms"] > t; });
      if (!check(field(s, "paused", false), "step " + std::to_string(i) + ": " + s.dump())) return;
      t = field(s, "t_ms", t);
    }
    check(std::abs(t - t0 - kSteps * 5.0) <= 2 * WebDashboard::kSliceMs,
          "twenty steps took " + std::to_string(t - t0) + " ms");
    a.forget();
    // A client that takes nothing in slows neither the run nor the other clients.
    StuckClient stuck(dashboard.port());
    check(stuck.connected(), "the stuck client did not connect");
    // Resumed as fast as it goes, the run reaches its end; the clients hear of it.
    a.send(R"({"type":"speed","value":"max"})");
    a.send(R"({"type":"run","action":"resume"})");
    const json ended = a.wait(
        "state", [](const json& s) { return s["ended"] == true; }, 60);
    check(field(ended, "why", std::string()) == "time limit",
          "end: " + ended.dump() + "; the last state: " + a.wait("state", {}, 0).dump());
  });
  // A client that blocked the run would hang it here.
  const int status = run.run();
  clients.join();
  EXPECT_EQ(failure, "") << "the run ended at " << run.now_ms() << " ms: " << run.end()->why;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run.end()->why, "time limit");
  // The gain set from the page is the firmware's.
  EXPECT_EQ(sim::global<float>("DirKp"), 123.5f);
  EXPECT_EQ(dashboard.dropped_clients(), 2u);  // the binary one and the garbage one
}

// In the car's world, whose scenario presses the keys that set "run" (1200..4400 ms): the page's
// first key takes the keys over from it, so that the scenario's presses no longer land; a
// client dropped while it holds a key down lets go of it (after the press's least hold); the
// hello's rings are the track's.
TEST(WebDashboardRun, ThePagesKeysTakeOverAndADroppedClientsKeyGoesUp) {
  runner::Options o =
      runner::parse_options({"--world", "--flash", "none", "--seconds", "6", "--web", "0"}).options;
  runner::Run run(o);
  WebDashboard dashboard(0);
  run.attach(dashboard);
  std::string failure;
  std::thread clients([&] {
    const auto check = [&](bool ok, const std::string& what) {
      if (!ok && failure.empty()) failure = what;
      return ok;
    };
    if (!check(listening_port(dashboard) != 0, "the server did not listen")) return;
    Client a(dashboard.port());
    if (!check(a.connected(), "no connection: " + a.error())) return;
    const json hello = a.wait("hello");
    const std::vector<world::Ring>& rings = run.world()->track().rings();
    bool same_rings = hello["track"]["rings"].size() == rings.size() && !rings.empty();
    for (size_t i = 0; same_rings && i < rings.size(); ++i) {
      const json& r = hello["track"]["rings"][i];
      same_rings =
          r["x"] == rings[i].centre_x && r["y"] == rings[i].centre_y && r["r"] == rings[i].radius;
    }
    check(same_rings, "hello's rings: " + hello["track"]["rings"].dump());
    {
      Client b(dashboard.port());
      b.wait("hello");
      b.send(R"({"type":"key","key":"back","down":true})");
      check(!a.wait("pins", [](const json& p) { return p["keys"] == json::array({"back"}); })
                 .is_null(),
            "back not held");
      a.forget();
      b.send("garbage");
      check(b.wait_closed(), "garbage client kept");
    }
    check(!a.wait("pins", [](const json& p) { return p["keys"].empty(); }).is_null(),
          "back still held after its client was dropped");
    a.send(R"({"type":"speed","value":"max"})");
    check(!a.wait(
                "state", [](const json& s) { return s["ended"] == true; }, 60)
               .is_null(),
          "the run did not end");
  });
  const int status = run.run();
  clients.join();
  EXPECT_EQ(failure, "") << "the run ended at " << run.now_ms() << " ms: " << run.end()->why;
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(run.scenario_keys());
  EXPECT_EQ(sim::global<int>("flag_run"), 0);  // the scenario's presses did not set "run"
  EXPECT_EQ(dashboard.dropped_clients(), 1u);
}

}  // namespace
