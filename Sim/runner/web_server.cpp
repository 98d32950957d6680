#include "web_server.h"

#include <civetweb.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

#include "web_protocol.h"

namespace runner::web {

struct WebServer::Client {
  int id = 0;
  mg_connection* conn = nullptr;
  std::mutex mutex;
  std::condition_variable wake;
  Outbox outbox;
  bool closing = false;
  bool writing = false;
  std::string message;  // a text message's fragments so far
  bool in_message = false;
  std::thread sender;

  // Writes what the outbox holds until the connection closes or a write fails.
  void send_loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return closing || outbox.size() > 0; });
      if (closing) return;
      const std::string text = *outbox.take();
      writing = true;
      lock.unlock();
      const int written =
          mg_websocket_write(conn, MG_WEBSOCKET_OPCODE_TEXT, text.data(), text.size());
      lock.lock();
      writing = false;
      wake.notify_all();
      if (written <= 0) {
        closing = true;  // the connection is gone: civetweb's thread closes it
        return;
      }
    }
  }
};

namespace {

// The page's files by the path the page asks for them under.
struct PageFile {
  const char* suffix;
  const char* type;
};
constexpr PageFile kTypes[] = {{".html", "text/html; charset=utf-8"},
                               {".js", "text/javascript; charset=utf-8"},
                               {".css", "text/css; charset=utf-8"},
                               {".png", "image/png"}};
// The plotting library, installed by tools/install-deps.sh (npm ci in tools/dashboard).
constexpr const char* kLibraryDir = "node_modules/uplot/dist/";

const char* content_type(std::string_view path) {
  for (const PageFile& f : kTypes) {
    if (path.ends_with(f.suffix)) return f.type;
  }
  return nullptr;
}

// Whether a request's path names one of the page's files: a file of the page's folder itself or
// of the library's, no other folder, no hidden file.
bool page_path(std::string_view path) {
  if (path.starts_with(kLibraryDir)) path.remove_prefix(std::string_view(kLibraryDir).size());
  if (path.empty() || path.front() == '.' || content_type(path) == nullptr) return false;
  for (const char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// No page of ours loads anything from elsewhere; the browser is told to refuse it too.
constexpr const char* kSecurityHeaders =
    "Content-Security-Policy: default-src 'self'; connect-src 'self'; img-src 'self' data:; "
    "style-src 'self'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Cache-Control: no-store\r\n";

}  // namespace

WebServer::WebServer(std::string root, MessageHandler on_message, CloseHandler on_close)
    : root_(std::move(root)), on_message_(std::move(on_message)), on_close_(std::move(on_close)) {}

WebServer::~WebServer() { stop(); }

bool WebServer::start(uint16_t port, std::string& error) {
  static std::once_flag library;
  std::call_once(library, [] { mg_init_library(0); });
  if (mg_check_feature(16) == 0) {
    error = "this civetweb has no WebSocket support";
    return false;
  }
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  // Each WebSocket client holds one of civetweb's threads while it is connected; the rest serve
  // the files. Browsers answer civetweb's pings, which keep an idle page's connection open.
  const char* options[] = {"listening_ports",
                           listen.c_str(),
                           "num_threads",
                           "16",
                           "enable_websocket_ping_pong",
                           "yes",
                           "websocket_timeout_ms",
                           "5000",
                           "request_timeout_ms",
                           "10000",
                           nullptr};
  mg_callbacks callbacks{};
  // civetweb's own complaints (a client gone mid-write) are no business of the run's output.
  callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
  context_ = mg_start(&callbacks, this, options);
  if (context_ == nullptr) {
    error = "cannot listen on " + listen + " (is the port in use?)";
    return false;
  }
  mg_server_port ports[4] = {};
  if (mg_get_server_ports(context_, 4, ports) < 1) {
    error = "cannot tell the port it listens on";
    stop();
    return false;
  }
  port_ = static_cast<uint16_t>(ports[0].port);
  mg_set_request_handler(context_, "/", on_request, this);
  mg_set_websocket_handler(context_, "/ws", on_connect, on_ready, on_data, on_close, this);
  return true;
}

void WebServer::stop() {
  if (context_ == nullptr) return;
  mg_stop(context_);  // closes every connection: on_close ends each client's writer
  context_ = nullptr;
}

int WebServer::on_request(mg_connection* conn, void* self) {
  auto& server = *static_cast<WebServer*>(self);
  const mg_request_info* request = mg_get_request_info(conn);
  std::string_view path = request->local_uri != nullptr ? request->local_uri : "";
  if (path == "/" || path.empty()) path = "/index.html";
  path.remove_prefix(1);
  const std::string method = request->request_method != nullptr ? request->request_method : "";
  if (method != "GET" && method != "HEAD") {
    mg_send_http_error(conn, 405, "%s", "the dashboard serves its files only");
    return 405;
  }
  std::string body;
  if (page_path(path)) {
    std::ifstream in(server.root_ + "/" + std::string(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (in) body = text.str();
    if (!in) path = {};
  } else {
    path = {};
  }
  if (path.empty()) {
    mg_send_http_error(conn, 404, "%s", "no such file of the dashboard");
    return 404;
  }
  mg_printf(conn,
            "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%s"
            "Connection: close\r\n\r\n",
            content_type(path), body.size(), kSecurityHeaders);
  if (method == "GET") mg_write(conn, body.data(), body.size());
  return 200;
}

// A page of another site in the same browser may open a WebSocket to 127.0.0.1 too: only our
// own page (or a client that is no browser, which sends no Origin) may steer the run.
bool WebServer::allowed_origin(const mg_connection* conn) const {
  const char* origin = mg_get_header(conn, "Origin");
  if (origin == nullptr) return true;
  const std::string port = std::to_string(port_);
  const std::string o = origin;
  return o == "http://127.0.0.1:" + port || o == "http://localhost:" + port;
}

int WebServer::on_connect(const mg_connection* conn, void* self) {
  auto& server = *static_cast<WebServer*>(self);
  std::lock_guard lock(server.mutex_);
  server.admitted_.erase(conn);  // this worker's earlier connection, if its handshake failed
  const bool room =
      static_cast<int>(server.clients_.size() + server.admitted_.size()) < kMaxClients;
  if (!room || !server.allowed_origin(conn)) return 1;
  server.admitted_.insert(conn);
  return 0;
}

void WebServer::on_ready(mg_connection* conn, void* self) {
  auto& server = *static_cast<WebServer*>(self);
  auto client = std::make_shared<Client>();
  client->conn = conn;
  {
    std::lock_guard lock(server.mutex_);
    server.admitted_.erase(conn);
    client->id = server.next_id_++;
    client->outbox.push(Outbox::Kind::keep, "hello", server.hello_);
    for (const auto& [type, text] : server.newest_) {
      client->outbox.push(Outbox::Kind::newest, type, text);
    }
    server.clients_[client->id] = client;
  }
  mg_set_user_connection_data(conn, client.get());
  client->sender = std::thread([c = client.get()] { c->send_loop(); });
}

int WebServer::on_data(mg_connection* conn, int bits, char* data, size_t size, void* self) {
  auto& server = *static_cast<WebServer*>(self);
  auto* client = static_cast<Client*>(mg_get_user_connection_data(conn));
  if (client == nullptr) return 0;
  const int opcode = bits & 0x0f;
  const bool last = (bits & 0x80) != 0;
  const auto drop = [&] {
    ++server.dropped_;
    return 0;
  };
  switch (opcode) {
    case MG_WEBSOCKET_OPCODE_PING:
    case MG_WEBSOCKET_OPCODE_PONG:
      return 1;
    case MG_WEBSOCKET_OPCODE_CONNECTION_CLOSE:
      return 0;
    case MG_WEBSOCKET_OPCODE_TEXT:
      if (client->in_message) return drop();  // a new message inside another
      client->message.clear();
      client->in_message = true;
      break;
    case MG_WEBSOCKET_OPCODE_CONTINUATION:
      if (!client->in_message) return drop();
      break;
    default:  // binary frames and anything else
      return drop();
  }
  if (client->message.size() + size > kMaxClientMessage) return drop();
  client->message.append(data, size);
  if (!last) return 1;
  client->in_message = false;
  if (!server.on_message_(client->id, client->message)) return drop();
  return 1;
}

void WebServer::on_close(const mg_connection* conn, void* self) {
  auto& server = *static_cast<WebServer*>(self);
  auto* raw = static_cast<Client*>(mg_get_user_connection_data(conn));
  std::shared_ptr<Client> client;
  {
    std::lock_guard lock(server.mutex_);
    server.admitted_.erase(conn);
    if (raw == nullptr) return;
    const auto it = server.clients_.find(raw->id);
    if (it == server.clients_.end()) return;
    client = it->second;
    server.clients_.erase(it);
  }
  {
    std::lock_guard lock(client->mutex);
    client->closing = true;
  }
  client->wake.notify_all();
  if (client->sender.joinable()) client->sender.join();
  if (server.on_close_) server.on_close_(client->id);
}

void WebServer::set_hello(std::string text) {
  std::lock_guard lock(mutex_);
  hello_ = std::move(text);
}

void WebServer::send_all(std::string_view type, const std::string& text) {
  const Outbox::Kind kind = message_kind(type);
  std::lock_guard lock(mutex_);
  if (kind == Outbox::Kind::newest) newest_[std::string(type)] = text;
  for (auto& [id, client] : clients_) {
    (void)id;
    {
      std::lock_guard client_lock(client->mutex);
      client->outbox.push(kind, std::string(type), text);
    }
    client->wake.notify_all();
  }
}

void WebServer::send_to(int client_id, std::string_view type, std::string text) {
  std::lock_guard lock(mutex_);
  const auto it = clients_.find(client_id);
  if (it == clients_.end()) return;
  Client& client = *it->second;
  {
    std::lock_guard client_lock(client.mutex);
    client.outbox.push(message_kind(type), std::string(type), std::move(text));
  }
  client.wake.notify_all();
}

void WebServer::drain(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    bool busy = false;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, client] : clients_) {
        (void)id;
        std::lock_guard client_lock(client->mutex);
        busy = busy || (!client->closing && (client->writing || client->outbox.size() > 0));
      }
    }
    if (!busy) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace runner::web
