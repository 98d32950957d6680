// The reference tables of the control arithmetic (tests/control_reference, written by
// tools/control_reference/control_reference.py apart from the firmware) run against a firmware:
// the host build in this process or the flash image on the emulated core. Each row's inputs go
// in, its calls run, and every output must hold exactly the bits of the table.
//
// Columns: '>name' is written into a global before the row's calls and '<name' compared after
// them ('name', 'name[i]' for an element of 4 bytes, 'name.Field' for a field of the attitude
// structs); a cell '-' leaves the global alone, or is not compared. 'seq' powers on before the
// first row of each new value (and before the first row when a table has none); 'op' names the
// calls of the row; 'wire0'..'wire3' are the guide-wire sensors in 10-bit counts; 'imu.*' the
// inertial sensor's raw counts (gyroscope 1000/32768 deg/s, accelerometer 1/512 g); 'pulses.right'
// and 'pulses.left' a wheel's signed pulses since the last cycle, on its encoder's pins. Floats are
// the hex of their bits (0x...), integers decimal.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "PORT_cfg.h"
#include "drive_train.h"
#include "kea128_regs.h"
#include "sim.h"
#include "sim_car.h"
#include "simulator.h"

namespace control_reference {

// The firmware under test.
class Target {
 public:
  virtual ~Target() = default;
  // Power-on: the firmware's variables at their start, the chip as start-up leaves it.
  virtual void power_on() = 0;
  // A function of the firmware by name; throws when it does not return.
  virtual void call(const std::string& function) = 0;
  // A global's size in bytes; throws for an unknown name.
  virtual size_t size_of(const std::string& global) = 0;
  virtual void write(const std::string& global, size_t offset, const void* bytes, size_t n) = 0;
  virtual void read(const std::string& global, size_t offset, void* bytes, size_t n) = 0;
  // Runs fn with the sim:: surface reaching this firmware's board.
  virtual void on_board(const std::function<void()>& fn) = 0;
};

struct Table {
  std::string path;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<int> lines;  // of each row in the file

  int column(const std::string& name) const {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i] == name) return static_cast<int>(i);
    }
    return -1;
  }
};

inline Table load(const std::string& name) {
  Table t;
  t.path = std::string(KEA_SOURCE_ROOT) + "/tests/control_reference/" + name + ".txt";
  std::ifstream in(t.path);
  if (!in) throw std::runtime_error(t.path + ": cannot be read");
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> cells;
    for (std::string w; words >> w;) cells.push_back(w);
    if (t.columns.empty()) {
      t.columns = cells;
      continue;
    }
    if (cells.size() != t.columns.size()) {
      throw std::runtime_error(t.path + ":" + std::to_string(n) + ": " +
                               std::to_string(cells.size()) + " cells, the header has " +
                               std::to_string(t.columns.size()));
    }
    t.rows.push_back(cells);
    t.lines.push_back(n);
  }
  if (t.rows.empty()) throw std::runtime_error(t.path + ": no rows");
  return t;
}

// A cell as the bytes of its value (little-endian, as both builds store them).
inline uint64_t cell_value(const Table& t, size_t row, size_t col) {
  const std::string& cell = t.rows[row][col];
  char* end = nullptr;
  const bool hex = cell.rfind("0x", 0) == 0;
  const uint64_t v = hex ? std::strtoull(cell.c_str() + 2, &end, 16)
                         : static_cast<uint64_t>(std::strtoll(cell.c_str(), &end, 10));
  if (cell.empty() || end == nullptr || *end != '\0') {
    throw std::runtime_error(t.path + ":" + std::to_string(t.lines[row]) + ": " + t.columns[col] +
                             " is not a number: '" + cell + "'");
  }
  return v;
}

// Where a column's global lies: its name, the byte offset and the width.
struct Place {
  std::string global;
  size_t offset;
  size_t width;
};

inline Place place_of(Target& target, const std::string& column) {
  const std::string name = column.substr(1);
  static const std::map<std::string, size_t> fields = {
      {"W", 0},   {"X", 4},    {"Y", 8},     {"Z", 12},    {"Pitch", 0},
      {"Yaw", 4}, {"Roll", 8}, {"Xdata", 0}, {"Ydata", 4}, {"Zdata", 8}};
  Place p;
  if (const size_t bracket = name.find('['); bracket != std::string::npos) {
    p = {name.substr(0, bracket), 4 * std::stoul(name.substr(bracket + 1)), 4};
  } else if (const size_t dot = name.find('.'); dot != std::string::npos) {
    p = {name.substr(0, dot), fields.at(name.substr(dot + 1)), 4};
  } else {
    p = {name, 0, 0};
  }
  const size_t size = target.size_of(p.global);
  if (p.width == 0) p.width = size;
  if (p.offset + p.width > size || p.width > 8) {
    throw std::runtime_error(column + ": beyond the global's " + std::to_string(size) + " bytes");
  }
  return p;
}

inline std::string show(uint64_t v, size_t width, bool as_float) {
  char text[64];
  if (as_float && width == 4) {
    const auto b = static_cast<uint32_t>(v);
    std::snprintf(text, sizeof text, "0x%08X (%.9g)", b,
                  static_cast<double>(std::bit_cast<float>(b)));
  } else {
    const int shift = static_cast<int>(64 - 8 * width);
    std::snprintf(text, sizeof text, "%lld",
                  static_cast<long long>(static_cast<int64_t>(v << shift) >> shift));
  }
  return text;
}

// A wheel's pulses since the last cycle: the direction pin says the sign (high forward), the
// encoder's counter takes the count.
inline void wheel_pulses(int ftm, int direction_pin, int64_t pulses) {
  sim::pin_input(direction_pin, pulses >= 0 ? 1 : 0);
  if (pulses != 0) sim::ftm_pulses(ftm, static_cast<uint32_t>(pulses < 0 ? -pulses : pulses));
}
inline int ftm_index(uint32 base) {
  return static_cast<int>((base - FTM0_BASE) / (FTM1_BASE - FTM0_BASE));
}

// The wheels stand still whatever the motors are sent: the drive train would otherwise turn
// them with the rows' wheel commands and add its own encoder pulses to the table's.
class StillWheels : public sim::WheelDynamics {
 public:
  Turn advance(double, const std::array<double, 2>&) override { return {}; }
  double step_seconds() const override { return sim::kDriveStepSeconds; }
};

// Hands the target's wheels to StillWheels while it lives.
class WheelsHeld {
 public:
  explicit WheelsHeld(Target& target) : target_(target) { hold(&still_); }
  ~WheelsHeld() { hold(nullptr); }
  WheelsHeld(const WheelsHeld&) = delete;
  WheelsHeld& operator=(const WheelsHeld&) = delete;
  void hold(sim::WheelDynamics* dynamics) {
    target_.on_board([&] {
      sim::Simulator::current().board().get<sim::DriveTrain>("drive train").set_dynamics(dynamics);
    });
  }

 private:
  Target& target_;
  StillWheels still_;
};

struct Run {
  std::string table;
  std::vector<std::string> setup;                         // calls after each power-on
  std::map<std::string, std::vector<std::string>> calls;  // by 'op'; "" when there is no op
};

// Runs the table on the target. Reports the first differences (row, column, both values) and
// how many rows differ; returns that count.
inline int check(Target& target, const Run& run) {
  const Table t = load(run.table);
  const int seq = t.column("seq");
  const int op = t.column("op");
  std::vector<Place> places(t.columns.size());
  for (size_t c = 0; c < t.columns.size(); ++c) {
    const char kind = t.columns[c][0];
    if (kind == '>' || kind == '<') places[c] = place_of(target, t.columns[c]);
  }
  std::unique_ptr<WheelsHeld> wheels_held;
  const auto power_on = [&] {
    wheels_held.reset();
    target.power_on();
    wheels_held = std::make_unique<WheelsHeld>(target);
    for (const std::string& fn : run.setup) target.call(fn);
  };
  int differing_rows = 0;
  int reported = 0;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    const auto& row = t.rows[r];
    if (r == 0 || (seq >= 0 && row[seq] != t.rows[r - 1][seq])) power_on();
    // From outside the chip: sensors and wheels.
    float gyro[3] = {}, acc[3] = {};
    bool imu = false;
    std::vector<std::pair<int, int>> wires;
    int64_t right = 0, left = 0;
    bool wheels = false;
    for (size_t c = 0; c < t.columns.size(); ++c) {
      const std::string& name = t.columns[c];
      if (name.rfind("wire", 0) == 0) {
        wires.emplace_back(std::stoi(name.substr(4)), static_cast<int>(cell_value(t, r, c)));
      } else if (name.rfind("imu.", 0) == 0) {
        const auto counts = static_cast<float>(static_cast<int64_t>(cell_value(t, r, c)));
        const int axis = name.back() - 'x';
        if (name.rfind("imu.gyro.", 0) == 0) gyro[axis] = counts * (1000.0f / 32768.0f);
        if (name.rfind("imu.acc.", 0) == 0) acc[axis] = counts / 512.0f;
        imu = true;
      } else if (name == "pulses.right" || name == "pulses.left") {
        (name == "pulses.right" ? right : left) = static_cast<int64_t>(cell_value(t, r, c));
        wheels = true;
      }
    }
    target.on_board([&] {
      for (const auto& [sensor, counts] : wires) sim::wire_sensor_set(sensor, counts);
      if (imu) sim::imu_set(gyro, acc);
      if (wheels) {
        wheel_pulses(ftm_index(ENCODER_RIGHT_FTM_BASE), ENCODER_RIGHT_DIR, right);
        wheel_pulses(ftm_index(ENCODER_LEFT_FTM_BASE), ENCODER_LEFT_DIR, left);
      }
    });
    for (size_t c = 0; c < t.columns.size(); ++c) {
      if (t.columns[c][0] != '>' || row[c] == "-") continue;
      const uint64_t v = cell_value(t, r, c);
      target.write(places[c].global, places[c].offset, &v, places[c].width);
    }
    const std::string which = op >= 0 ? row[op] : "";
    const auto calls = run.calls.find(which);
    if (calls == run.calls.end()) {
      throw std::runtime_error(t.path + ":" + std::to_string(t.lines[r]) + ": unknown op '" +
                               which + "'");
    }
    for (const std::string& fn : calls->second) target.call(fn);
    bool same = true;
    for (size_t c = 0; c < t.columns.size(); ++c) {
      if (t.columns[c][0] != '<' || row[c] == "-") continue;
      const Place& p = places[c];
      uint64_t got = 0;
      target.read(p.global, p.offset, &got, p.width);
      const uint64_t mask = p.width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * p.width)) - 1;
      const uint64_t expected = cell_value(t, r, c) & mask;
      if ((got & mask) == expected) continue;
      same = false;
      if (++reported <= 12) {
        const bool as_float = row[c].rfind("0x", 0) == 0;
        ADD_FAILURE() << run.table << ".txt line " << t.lines[r] << ", " << t.columns[c].substr(1)
                      << ": expected " << show(expected, p.width, as_float) << ", the firmware has "
                      << show(got, p.width, as_float);
      }
    }
    if (!same) ++differing_rows;
  }
  EXPECT_EQ(differing_rows, 0) << "rows of " << run.table << ".txt that differ, of "
                               << t.rows.size();
  return differing_rows;
}

// The tables and how each runs.
inline const std::vector<Run>& runs() {
  static const std::vector<Run> list = {
      {"attitude",
       {},
       {{"init", {"Quaternion_init"}}, {"step", {"Attitude_UpdateGyro", "Attitude_UpdateAcc"}}}},
      {"get_angle", {}, {{"", {"GetAngle"}}}},
      {"balance", {}, {{"", {"BalanceControl"}}}},
      {"steering", {"control_setup"}, {{"", {"Dir_Control"}}}},
      {"control_cycle", {"control_cycle_setup"}, {{"", {"pit0_irq"}}}},
  };
  return list;
}

inline const Run& run_of(const std::string& table) {
  for (const Run& r : runs()) {
    if (r.table == table) return r;
  }
  throw std::runtime_error("no table " + table);
}

}  // namespace control_reference
