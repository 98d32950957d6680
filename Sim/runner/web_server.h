// The dashboard's server (docs/dashboard_protocol.md) on civetweb: the page's files over HTTP and
// the messages over a WebSocket on /ws, on 127.0.0.1 only. civetweb's threads read the clients;
// each client has a thread of its own that writes what its outbox holds, so that a slow client
// slows nobody: the run only puts messages into outboxes (web_protocol.h's Outbox keeps the
// newest state, panel, pins, world and gains and drops old telemetry first).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

struct mg_context;
struct mg_connection;

namespace runner::web {

class WebServer {
 public:
  // A whole text message from a client, on one of civetweb's threads; false drops the client.
  using MessageHandler = std::function<bool(int client, const std::string& text)>;
  // A client gone (closed by itself, dropped for what it sent, or at stop()), on one of
  // civetweb's threads; no message of it comes after.
  using CloseHandler = std::function<void(int client)>;
  static constexpr int kMaxClients = 8;

  // Serves the page's files from `root` (its own .html, .js and .css files and the plotting
  // library's under node_modules/uplot/dist).
  WebServer(std::string root, MessageHandler on_message, CloseHandler on_close = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens on 127.0.0.1:port (0: any free port); false with `error` set when it cannot.
  bool start(uint16_t port, std::string& error);
  // The port it listens on, once started (0 before); any thread may ask.
  uint16_t port() const { return port_; }
  // The message every client gets first.
  void set_hello(std::string text);
  // To every client; the newest of each kept kind also goes to clients that connect later.
  void send_all(std::string_view type, const std::string& text);
  void send_to(int client, std::string_view type, std::string text);
  // Clients dropped for what they sent, since the start.
  uint64_t dropped_clients() const { return dropped_; }
  // Waits up to `seconds` for every client to have written out its messages.
  void drain(double seconds);
  void stop();

  struct Client;

 private:
  static int on_request(mg_connection* conn, void* self);
  static int on_connect(const mg_connection* conn, void* self);
  static void on_ready(mg_connection* conn, void* self);
  static int on_data(mg_connection* conn, int bits, char* data, size_t size, void* self);
  static void on_close(const mg_connection* conn, void* self);
  bool allowed_origin(const mg_connection* conn) const;

  std::string root_;
  MessageHandler on_message_;
  CloseHandler on_close_;
  mg_context* context_ = nullptr;
  std::atomic<uint16_t> port_{0};
  mutable std::mutex mutex_;  // the clients, the hello, the newest messages
  std::map<int, std::shared_ptr<Client>> clients_;
  // Connections let in by on_connect and not yet ready: they count against kMaxClients, so that
  // clients connecting at once cannot pass it. civetweb keeps one connection per worker thread,
  // so a handshake that fails without a close leaves a stale entry that the thread's next
  // connection takes over.
  std::set<const mg_connection*> admitted_;
  int next_id_ = 1;
  std::string hello_;
  std::map<std::string, std::string, std::less<>> newest_;
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace runner::web
