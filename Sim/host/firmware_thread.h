// The firmware as a program that pauses, on the host. Its main() never returns, so it runs on a
// stack of its own: a thread that hands control back and forth with the caller through a mutex
// and a condition variable, so that exactly one of the two runs at a time. The caller resumes
// it; it yields at a pause point (inside virtual time) and waits there for the next resume. To
// end it while it waits, the caller resumes it with the abandon flag set: the pause point throws
// Abandoned, which unwinds the firmware's stack to the thread's top, and the thread is joined.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {

// Unwinds an abandoned firmware; nothing but the thread's top catches it.
struct Abandoned {};

class FirmwareThread {
 public:
  FirmwareThread() = default;
  ~FirmwareThread() { end(); }
  FirmwareThread(const FirmwareThread&) = delete;
  FirmwareThread& operator=(const FirmwareThread&) = delete;

  // ---- The caller's side ----
  bool started() const { return thread_.joinable(); }
  bool finished() const { return finished_; }
  // Makes the thread, which waits for the first resume to run body (which must catch what it
  // throws, Abandoned excepted).
  void start(std::function<void()> body);
  // Runs the firmware until it yields or its body returns.
  void resume();
  // Ends the firmware wherever it waits and joins the thread; nothing when none was started.
  void end();

  // ---- The firmware's side ----
  // Whether the calling thread is this firmware's.
  bool on_firmware_thread() const { return std::this_thread::get_id() == firmware_id_; }
  // Hands control back to the caller and waits for the next resume; throws Abandoned when the
  // caller ends the firmware meanwhile.
  void yield();

 private:
  void body(const std::function<void()>& fn);

  std::thread thread_;
  std::thread::id firmware_id_;
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  bool firmware_turn_ = false;
  bool abandon_ = false;
  bool finished_ = false;
};

}  // namespace sim
