// The dashboard of a run (kea_sim --web PORT): a web page on 127.0.0.1 that shows the run live
// (the track and the car, the OLED panel, the LEDs and the buzzer, the telemetry and the world's
// truth as plots, the firmware's events) and steers it (the keys and switches, the Debug page's
// gains, pause, one control cycle, the pace). The protocol is docs/dashboard_protocol.md, the
// page tools/dashboard/.
//
// The run's loop stays in the main thread: the server's threads only check what clients send
// and queue it, and take out the messages the run left for them. Between slices (slice_done)
// the dashboard applies the queued commands and leaves the messages that are due; paused, it
// stays in slice_done, serving, until the page resumes the run or steps it one control cycle.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "car_board.h"
#include "run.h"
#include "telemetry.h"
#include "web_protocol.h"
#include "web_server.h"

namespace runner {

class WebDashboard final : public RunObserver {
 public:
  // Slices short enough that one of them holds at most one control cycle (every 5 ms, each
  // lasting about 1 ms), so that a step is one control cycle.
  static constexpr double kSliceMs = 4.0;
  // A key the page lets go of sooner than the interactive mode's press lasts
  // (InteractiveSession::kHoldMs) goes up that long after it went down: the menu's scan samples
  // the keys every 100 ms, so that every click is seen.

  explicit WebDashboard(uint16_t port, std::string root = default_root());
  ~WebDashboard() override;
  void started(Run& run) override;
  void control_cycle(Run& run) override;
  void slice_done(Run& run) override;
  void finished(Run& run, RunEnd& end) override;
  double slice_ms() const override { return kSliceMs; }
  // Real time until the page asks for another pace.
  bool paced() const override { return true; }

  uint16_t port() const { return server_.port(); }
  // Clients dropped for what they sent, since the start.
  uint64_t dropped_clients() const { return server_.dropped_clients(); }
  // The page's folder in the tree the runner was built from.
  static std::string default_root();
  // The Debug page's gains with their rows' bounds, and what a client may name.
  static const std::vector<web::GainSpec>& gains();
  static const web::Vocabulary& vocabulary();

 private:
  // A client's command, or (no command) the news that the client is gone.
  struct Pending {
    int client;
    std::optional<web::Command> command;
  };
  bool on_message(int client, const std::string& text);
  void apply(Run& run, int client, const web::Command& command);
  void client_gone(Run& run, int client);
  void apply_commands(Run& run);
  void release_keys(Run& run);
  void publish(Run& run);
  void send_state(Run& run);
  void event(double t_ms, const char* kind, const std::string& text);
  std::string hello(Run& run) const;
  bool holding(Run& run) const;

  uint16_t requested_port_;
  web::WebServer server_;
  std::mutex pending_mutex_;
  std::condition_variable pending_wake_;
  std::deque<Pending> pending_;

  // The run's steering, in the main thread only.
  bool paused_ = false;
  std::optional<uint64_t> step_until_;  // the control cycle a step stops after
  uint64_t cycles_ = 0;                 // control cycles so far
  std::string speed_ = "real";
  bool state_changed_ = true;
  // The keys the page holds: which client pressed each (0: none), when, and when it goes up.
  struct KeyHold {
    int client = 0;
    double down_ms = 0;
    std::optional<double> release_ms;
  };
  std::array<KeyHold, sim::car_board::kKeyPins.size()> keys_{};
  bool keys_taken_ = false;  // the page's first key took the keys over from the scenario

  // What has been sent, and when (wall seconds).
  struct Clock {
    double last = -1e9;
    bool due(double now, double period) const { return now - last >= period; }
  };
  Clock state_clock_, panel_clock_, pins_clock_, world_clock_, telemetry_clock_, truth_clock_,
      gains_clock_;
  struct Panel {
    std::string gddram;  // base64
    bool on;
  };
  std::optional<Panel> last_panel_;
  std::string last_pins_, last_gains_;
  uint64_t world_sent_cycle_ = 0;
  // The pace over the last second: (wall, virtual ms) pairs.
  std::deque<std::pair<double, double>> pace_samples_;

  // Gathered while the firmware runs (its UART, its control cycles), sent at the next look.
  std::unique_ptr<web::FrameSplitter> frames_;
  std::function<void(char)> uart_onward_;
  // The newest records since the last telemetry and truth messages (the oldest dropped when
  // full), written out as JSON when they are sent.
  struct TelemetrySample {
    TelemetryRecord record;
    double t_ms;
  };
  struct TruthSample {
    double t_ms, tilt_deg, tilt_estimate_deg, speed_mps, expect_speed, lateral_error_m;
  };
  std::deque<TelemetrySample> telemetry_;
  std::deque<TruthSample> truth_;
  std::vector<std::string> events_;
  int in_circle_ = 0;
  bool wire_seen_ = false;
  bool fallen_ = false;
  int laps_ = 0;
};

}  // namespace runner
