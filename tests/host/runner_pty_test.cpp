// UART0's pseudo-terminal: a terminal program on the slave side reads what is sent and what it
// writes comes back from the master side, byte for byte, with no line discipline in between.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "pty.h"

namespace {

// Reads from fd until `want` bytes came or nothing more arrives for a while (bounded).
std::string read_some(int fd, size_t want) {
  std::string got;
  for (int tries = 0; tries < 50 && got.size() < want; ++tries) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

TEST(RunnerPty, TerminalSeesSentBytesAndTypedBytesArrive) {
  std::string error;
  const auto pty = runner::Pty::open(error);
  ASSERT_NE(pty, nullptr) << error;
  EXPECT_EQ(pty->path().rfind("/dev/pts/", 0), 0u) << pty->path();
  const int terminal = open(pty->path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);

  // Line ends and control bytes pass unchanged (no CR added, no echo).
  const std::string sent = std::string("hello\n\r\x03\x7f", 9) + std::string(1, '\0');
  pty->send(sent);
  EXPECT_EQ(read_some(terminal, sent.size()), sent);

  const std::string typed = "k\r\x1b[A";
  ASSERT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  std::string got;
  for (int tries = 0; tries < 50 && got.size() < typed.size(); ++tries) {
    got += pty->receive();
    if (got.size() < typed.size()) usleep(2000);
  }
  EXPECT_EQ(got, typed);
  EXPECT_EQ(read_some(terminal, 1), "") << "typed bytes were echoed";
  close(terminal);
}

TEST(RunnerPty, SendingWithNobodyReadingNeverBlocks) {
  std::string error;
  const auto pty = runner::Pty::open(error);
  ASSERT_NE(pty, nullptr) << error;
  const std::string block(4096, 'x');
  for (int i = 0; i < 64; ++i) pty->send(block);  // far more than the line buffers hold
  EXPECT_GT(pty->dropped(), 0u);
}

}  // namespace
