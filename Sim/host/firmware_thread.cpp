/*
 * Caller and firmware thread alternate through one turn flag: resume() hands the turn over and
 * sleeps until yield() or the end of body() hands it back.
 */
#include "firmware_thread.h"

namespace sim {

void FirmwareThread::start(std::function<void()> body_fn) {
  // Assigning over a still joinable std::thread would terminate the program.
  end();
  finished_ = false;
  abandon_ = false;
  firmware_turn_ = false;
  thread_ = std::thread([this, fn = std::move(body_fn)] { body(fn); });
  firmware_id_ = thread_.get_id();
}

void FirmwareThread::body(const std::function<void()>& fn) {
  {
    std::unique_lock lock(mutex_);
    turn_changed_.wait(lock, [this] { return firmware_turn_; });
  }
  // When end() comes before the first resume(), fn never runs.
  if (!abandon_) {
    try {
      fn();
    } catch (const Abandoned&) {
    }
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  firmware_turn_ = false;
  turn_changed_.notify_all();
}

void FirmwareThread::resume() {
  std::unique_lock lock(mutex_);
  // With the body over, nobody would hand the turn back and the wait would never end.
  if (finished_) return;
  firmware_turn_ = true;
  turn_changed_.notify_all();
  turn_changed_.wait(lock, [this] { return !firmware_turn_; });
}

void FirmwareThread::yield() {
  std::unique_lock lock(mutex_);
  firmware_turn_ = false;
  turn_changed_.notify_all();
  turn_changed_.wait(lock, [this] { return firmware_turn_; });
  if (abandon_) throw Abandoned{};
}

void FirmwareThread::end() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    abandon_ = true;
  }
  resume();
  thread_.join();
  firmware_id_ = {};
}

}  // namespace sim
