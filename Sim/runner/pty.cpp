#include "pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim.h"

namespace runner {

std::unique_ptr<Pty> Pty::open(std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) {
    error = std::string("posix_openpt: ") + std::strerror(errno);
    return nullptr;
  }
  const char* name = nullptr;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
    error = std::string("cannot set up the pseudo-terminal: ") + std::strerror(errno);
    close(master);
    return nullptr;
  }
  // Copied at once, since ptsname returns a static buffer that a later call may overwrite.
  std::string path = name;
  const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    close(master);
    return nullptr;
  }
  // Raw on the line: the bytes pass as they are, both ways.
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tcsetattr(slave, TCSANOW, &tio);
  }
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<Pty>(new Pty(master, slave, std::move(path)));
}

Pty::~Pty() {
  close(keep_slave_);
  close(master_);
}

void Pty::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n <= 0) {
      // Only an interrupted write is retried; any other failure, a full buffer included, drops and
      // counts the rest.
      if (n < 0 && errno == EINTR) continue;
      dropped_ += bytes.size();
      return;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string Pty::receive() {
  std::string out;
  char buffer[256];
  for (int i = 0; i < 64; ++i) {  // bounded: at most 16 KB a call
    const ssize_t n = read(master_, buffer, sizeof buffer);
    // Nothing waiting shows up as an error from the non-blocking read and simply ends the loop.
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

PtyUart::PtyUart() {
  std::string error;
  pty_ = Pty::open(error);
  if (!pty_) throw InputError("--pty: " + error);
}

void PtyUart::started(Run& run) {
  std::fprintf(stderr, "kea_sim: UART0 is on %s (picocom -b 115200 %s); Ctrl-C ends the run\n",
               pty_->path().c_str(), pty_->path().c_str());
  run.route_uart0([this](char c) { out_.push_back(c); });
}

void PtyUart::slice_done(Run&) {
  if (!out_.empty()) {
    pty_->send(out_);
    out_.clear();
  }
  sim::uart_give(0, pty_->receive());
}

}  // namespace runner
