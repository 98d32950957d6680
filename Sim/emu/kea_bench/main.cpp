// kea_bench: cycles per call of the control units, the float math and the single-precision
// soft-float helpers, measured on the flash image (the emu_probe copy, which keeps them
// callable) on the emulated Cortex-M0+ with the board's models. The inputs vary from call to call:
// inertial sensor readings through the sensor model (also at and beyond full scale), guide-wire
// sensor levels through the ADC model, tilt and gains by symbol, and arguments across each math
// function's range. The line cameras' read-outs and the colour LCD's drawing run on emulators of
// their own with the line-camera and the colour-LCD boards; the keys and the radio on the car
// board.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "KEY.h"
#include "NRF24L01_MSG.h"
#include "VAR.h"
#include "bench.h"
#include "chip_port.h"
#include "colour_lcd_board.h"
#include "elf_image.h"
#include "emulator.h"
#include "line_camera_board.h"
#include "sim.h"
#include "sim_ccd.h"
#include "sim_radio.h"

namespace {

constexpr unsigned kCalls = 200;
constexpr double kStepTarget = 80000;  // core cycles of one control step's arithmetic

// A small deterministic generator: the same inputs on every run.
class Inputs {
 public:
  double uniform(double lo, double hi) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    const double u = static_cast<double>(state_ >> 11) / 9007199254740992.0;
    return lo + (hi - lo) * u;
  }

 private:
  uint64_t state_ = 0x2545F4914F6CDD1Dull;
};

// Sensor readings of a car rocking about upright, every 16th call far beyond the sensor's range.
void imu_reading(emu::ChipPort& port, Inputs& in, unsigned i) {
  const double tilt = in.uniform(-0.6, 0.6);
  float gyro[3] = {static_cast<float>(in.uniform(-300, 300)),
                   static_cast<float>(in.uniform(-60, 60)),
                   static_cast<float>(in.uniform(-60, 60))};
  float acc[3] = {static_cast<float>(in.uniform(-0.05, 0.05)),
                  static_cast<float>(std::cos(tilt) + in.uniform(-0.1, 0.1)),
                  static_cast<float>(-std::sin(tilt))};
  if (i % 16 == 15) {
    gyro[0] = static_cast<float>(in.uniform(-4000, 4000));
    acc[2] = static_cast<float>(in.uniform(-8, 8));
  }
  port.imu_set(gyro, acc);
}

void adc_levels(emu::ChipPort& port, Inputs& in) {
  for (int ch = 12; ch < 16; ++ch) {
    port.adc_set(ch, static_cast<uint16_t>(in.uniform(0, 4096)));
  }
}

// A magnitude from 1e-3 to 1e3, evenly over the decades, of either sign.
double magnitude(Inputs& in) {
  const double m = std::pow(10.0, in.uniform(-3, 3));
  return in.uniform(-1, 1) < 0 ? -m : m;
}

std::vector<uint32_t> floats(std::initializer_list<double> values) {
  std::vector<uint32_t> out;
  for (double v : values) out.push_back(emu::float_bits(static_cast<float>(v)));
  return out;
}

// Doubles as the words a call takes them in, low word first; `float_sized` rounds each to a float
// first (a 24-bit significand).
std::vector<uint32_t> doubles(std::initializer_list<double> values, bool float_sized) {
  std::vector<uint32_t> out;
  for (double v : values) {
    const uint64_t bits = std::bit_cast<uint64_t>(float_sized ? double{static_cast<float>(v)} : v);
    out.push_back(static_cast<uint32_t>(bits));
    out.push_back(static_cast<uint32_t>(bits >> 32));
  }
  return out;
}

// Boots the image on an emulator of its own; false (with a message) when start-up stops early.
bool boot(emu::Emulator& emulator, const emu::ElfImage& image) {
  emulator.load(image);
  emulator.reset();
  const emu::Stop boot = emulator.run_until(0.01);
  if (boot.kind != emu::StopKind::time_limit) {
    std::fprintf(stderr, "kea_bench: start-up stopped: %s %s\n", emu::to_string(boot.kind),
                 boot.detail.c_str());
    return false;
  }
  return true;
}

// The line cameras on their board: a read-out, a clearing read-out and the delay between a
// read-out's steps, each sensor seeing a bright line at a place that moves from call to call.
bool line_camera_rows(const emu::EmulatorConfig& config, const emu::ElfImage& image,
                      std::vector<emu::BenchResult>& results) {
  emu::EmulatedSimulator cams(config, sim::attach_line_camera_board);
  if (!boot(cams.emulator(), image)) return false;
  emu::FunctionBench bench(cams.emulator(), image);
  bench.call("emu_probe_ccd_setup", {5});
  const auto scene = [&](unsigned i) {
    cams.on_board([i] {
      std::vector<double> light(sim::kCcdPixels, 0.05);
      for (int n = 0; n < 8; ++n) light[(i * 5 + static_cast<unsigned>(n)) % light.size()] = 0.4;
      sim::ccd_scene(0, light);
      sim::ccd_scene(1, light);
    });
    return std::vector<uint32_t>{};
  };
  results.push_back(bench.run("tsl1401_gather (read-out, 2 x 128)", "tsl1401_gather", 50, scene));
  results.push_back(bench.run("tsl1401_restet (clearing read-out)", "tsl1401_restet", 50, scene));
  results.push_back(bench.run("tsl1401_delay(10) (read-out step)", "tsl1401_delay", kCalls,
                              [](unsigned) { return std::vector<uint32_t>{10}; }));
  return true;
}

// The colour LCD on its board after start-up: one bus write, a 16 x 16 glyph bitmap at places
// across the panel, and the probe's line of mixed text.
bool colour_lcd_rows(const emu::EmulatorConfig& config, const emu::ElfImage& image,
                     std::vector<emu::BenchResult>& results) {
  emu::EmulatedSimulator lcd(config, sim::attach_colour_lcd_board);
  if (!boot(lcd.emulator(), image)) return false;
  emu::FunctionBench bench(lcd.emulator(), image);
  bench.call("LCD_ST7735S_init");
  results.push_back(bench.run("lcd_write_data (one bus write)", "lcd_write_data", kCalls,
                              [](unsigned i) { return std::vector<uint32_t>{i & 0xFFu}; }));
  const uint32_t glyph = image.at("lcd_hanzi16x16").address;
  results.push_back(
      bench.run("LCD_FChar_CH (16 x 16 glyph)", "LCD_FChar_CH", kCalls, [glyph](unsigned i) {
        const uint32_t x = (i * 16) % 112, y = (i * 16 / 112 * 16) % 144;
        return std::vector<uint32_t>{x | y << 16, glyph + 32 * (i % 17), 0xFFFFu, 0x000Fu};
      }));
  results.push_back(
      bench.run("LCD_Str_ENCH (probe's mixed text)", "emu_probe_lcd_show", 10, [](unsigned i) {
        return std::vector<uint32_t>{(i % 4) << 16, 0xFFE0u, 0xF800u};
      }));
  return true;
}

// The keys and the radio on the car board: the scan with every key released and with keys
// pressed (the queue emptied before each), a take from the queue, the key events of one message
// (an edit and the screen redrawn), and the message layer's reception of a COM_VAR message (one
// packet waiting) and of a nine-packet COM_CCD message (three packets waiting, the rest arriving
// over the air during the call), and its transmission of a COM_VAR message (until acknowledged).
bool key_radio_rows(const emu::EmulatorConfig& config, const emu::ElfImage& image,
                    std::vector<emu::BenchResult>& results) {
  emu::EmulatedSimulator car(config);
  emu::Emulator& emulator = car.emulator();
  if (!boot(emulator, image)) return false;
  emu::FunctionBench bench(emulator, image);
  bench.call("emu_probe_key_events_setup");
  const uint32_t scratch = image.at("emu_probe_key_log").address;
  const auto drain = [&] {
    for (int guard = 0; guard < 21 && bench.call("get_key_msg", {scratch}) != 0; ++guard) {
    }
  };
  // The keys' pins: bit k of `pressed` presses key k.
  const auto keys = [&](uint32_t pressed) {
    car.on_board([pressed] {
      for (int k = 0; k < KEY_MAX; ++k)
        sim::pin_input(KEY_PTxn[k], (pressed >> k & 1u) != 0 ? 0 : 1);
    });
  };
  keys(0);
  results.push_back(bench.run("key_IRQHandler (all keys released)", "key_IRQHandler", kCalls,
                              [&](unsigned) { return std::vector<uint32_t>{}; }));
  results.push_back(
      bench.run("key_IRQHandler (3 keys pressed)", "key_IRQHandler", kCalls, [&](unsigned i) {
        drain();
        keys((0x5u << (i / 8 % 8)) | 1u << 8);
        return std::vector<uint32_t>{};
      }));
  keys(0);
  drain();
  const auto message = [](uint32_t key, uint32_t status) { return key | status << 8; };
  results.push_back(
      bench.run("get_key_msg (one message waiting)", "get_key_msg", kCalls, [&](unsigned i) {
        bench.call("send_key_msg", {message(i % KEY_MAX, i % 3)});
        return std::vector<uint32_t>{scratch};
      }));
  results.push_back(
      bench.run("deal_key_event (U/D key, redraw)", "deal_key_event", 20, [&](unsigned i) {
        bench.call("send_key_msg", {message(i % 2 == 0 ? KEY_U : KEY_D, KEY_DOWN)});
        return std::vector<uint32_t>{};
      }));

  bench.call("emu_probe_nrf_setup");
  const auto air = [&](uint8_t com, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> m(payload.size() + 4);
    m[0] = com;
    m[1] = static_cast<uint8_t>(0xFF - com);
    std::copy(payload.begin(), payload.end(), m.begin() + 2);
    m[payload.size() + 2] = static_cast<uint8_t>(0xFF - com);
    m[payload.size() + 3] = com;
    car.on_board([&m] { sim::radio_send(m); });
    emulator.run_until(emulator.seconds() + 0.002);  // the first packets into the radio's FIFO
  };
  results.push_back(
      bench.run("nrf_msg_rx (COM_VAR, shown)", "emu_probe_nrf_receive", 20, [&](unsigned i) {
        air(COM_VAR,
            {static_cast<uint8_t>(i % VAR_MAX), 0, 0, 0, static_cast<uint8_t>(i), 0x12, 0, 0});
        return std::vector<uint32_t>{1000000};
      }));
  results.push_back(bench.run("nrf_msg_rx (COM_CCD 9 packets, air)", "emu_probe_nrf_receive", 20,
                              [&](unsigned i) {
                                std::vector<uint8_t> image_bytes(256);
                                for (size_t n = 0; n < image_bytes.size(); ++n) {
                                  image_bytes[n] = static_cast<uint8_t>(n * 3 + i);
                                }
                                air(COM_CCD, image_bytes);
                                return std::vector<uint32_t>{1000000};
                              }));
  results.push_back(
      bench.run("nrf_msg_tx (COM_VAR, until acked)", "emu_probe_nrf_send_var", 20, [&](unsigned i) {
        car.on_board([] { sim::radio_take_sent(); });
        return std::vector<uint32_t>{i % VAR_MAX, i * 77};
      }));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = std::string(KEA_TARGET_IMAGE_DIR) + "/emu_probe.elf";
  emu::EmulatorConfig config;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--wait-states" && i + 1 < argc) {
      config.flash_wait_states = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (!arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      std::fprintf(stderr,
                   "usage: kea_bench [--wait-states N] [image.elf]\n"
                   "  Cycles per call of the control units and the float math on the image\n"
                   "  (default: the target build's emu_probe.elf), N flash wait states (1).\n");
      return 2;
    }
  }
  try {
    const emu::ElfImage image = emu::ElfImage::load(path);
    emu::EmulatedSimulator simulated(config);
    emu::ChipPort* const port = &simulated.port();
    emu::Emulator& emulator = simulated.emulator();
    emulator.load(image);
    emulator.reset();
    const emu::Stop boot = emulator.run_until(0.01);
    if (boot.kind != emu::StopKind::time_limit) {
      std::fprintf(stderr, "kea_bench: start-up stopped: %s %s\n", emu::to_string(boot.kind),
                   boot.detail.c_str());
      return 1;
    }
    emu::FunctionBench bench(emulator, image);
    bench.call("control_setup");
    Inputs in;
    // The sensor driver's start-up phase (its first 14 readings) and the attitude's first step.
    for (unsigned i = 0; i < 20; ++i) {
      imu_reading(*port, in, i);
      bench.call("GetAngle");
    }

    std::vector<emu::BenchResult> results;
    results.push_back(
        bench.run("GetAngle (IMU, some beyond range)", "GetAngle", kCalls, [&](unsigned i) {
          imu_reading(*port, in, i);
          return std::vector<uint32_t>{};
        }));
    results.push_back(
        bench.run("BalanceControl (tilt, rate)", "BalanceControl", kCalls, [&](unsigned) {
          bench.set_float("g_AngleOfCar", float(in.uniform(-40, 40)));
          bench.set_float("AngleSpeed", float(in.uniform(-500, 500)));
          return std::vector<uint32_t>{};
        }));
    results.push_back(bench.run("Dir_Control (ADC 0..4095)", "Dir_Control", kCalls, [&](unsigned) {
      adc_levels(*port, in);
      return std::vector<uint32_t>{};
    }));
    const emu::BenchResult step =
        bench.run("control step (all three)", "emu_probe_control_step", kCalls, [&](unsigned i) {
          imu_reading(*port, in, i);
          adc_levels(*port, in);
          return std::vector<uint32_t>{};
        });
    results.push_back(step);
    // One user-interface cycle on a page of seven spin rows: keys as a driver presses them.
    bench.call("emu_probe_menu_init");
    results.push_back(bench.run(
        "menu cycle (7 spin rows, refresh)", "emu_probe_menu_cycle", kCalls, [&](unsigned i) {
          constexpr uint32_t kKeys[] = {0x00, 0x20, 0x40, 0x50, 0x30, 0x40, 0x00, 0x50};
          return std::vector<uint32_t>{kKeys[i % 8]};
        }));
    // The page stage alone (the same keys, no refresh): what the drawing code itself costs.
    results.push_back(
        bench.run("menu page stage (7 spin rows)", "emu_probe_menu_stage", kCalls, [&](unsigned i) {
          constexpr uint32_t kKeys[] = {0x00, 0x20, 0x40, 0x50, 0x30, 0x40, 0x00, 0x50};
          return std::vector<uint32_t>{kKeys[i % 8]};
        }));
    if (!line_camera_rows(config, image, results) || !colour_lcd_rows(config, image, results) ||
        !key_radio_rows(config, image, results)) {
      return 1;
    }
    struct Math {
      const char* label;
      const char* function;
      std::function<std::vector<uint32_t>()> args;
    };
    const Math math[] = {
        {"fmath::sqrtf (1e-6 .. 1e6)", "fmath::sqrtf",
         [&] { return floats({std::pow(10.0, in.uniform(-6, 6))}); }},
        {"fmath::sinf (-10 .. 10)", "fmath::sinf", [&] { return floats({in.uniform(-10, 10)}); }},
        {"fmath::cosf (-10 .. 10)", "fmath::cosf", [&] { return floats({in.uniform(-10, 10)}); }},
        {"fmath::sinf (1e3 .. 1e5)", "fmath::sinf", [&] { return floats({in.uniform(1e3, 1e5)}); }},
        {"fmath::atan2f (-100 .. 100)^2", "fmath::atan2f",
         [&] {
           return floats({in.uniform(-100, 100), in.uniform(-100, 100)});
         }},
        {"fmath::asinf (-1 .. 1)", "fmath::asinf", [&] { return floats({in.uniform(-1, 1)}); }},
        {"fmath::acosf (-1 .. 1)", "fmath::acosf", [&] { return floats({in.uniform(-1, 1)}); }},
        {"__aeabi_fadd (+-1e-3 .. 1e3)^2", "__aeabi_fadd",
         [&] {
           return floats({magnitude(in), magnitude(in)});
         }},
        {"__aeabi_fsub (+-1e-3 .. 1e3)^2", "__aeabi_fsub",
         [&] {
           return floats({magnitude(in), magnitude(in)});
         }},
        {"__aeabi_fmul (+-1e-3 .. 1e3)^2", "__aeabi_fmul",
         [&] {
           return floats({magnitude(in), magnitude(in)});
         }},
        {"__aeabi_fdiv (+-1e-3 .. 1e3)^2", "__aeabi_fdiv",
         [&] {
           return floats({magnitude(in), magnitude(in)});
         }},
        {"__aeabi_dmul floats (+-1e-3..1e3)^2", "__aeabi_dmul",
         [&] {
           return doubles({magnitude(in), magnitude(in)}, true);
         }},
        {"__aeabi_dmul 53-bit (+-1e-3..1e3)^2", "__aeabi_dmul",
         [&] {
           return doubles({magnitude(in), magnitude(in)}, false);
         }},
        {"__aeabi_ddiv 53-bit (+-1e-3..1e3)^2", "__aeabi_ddiv",
         [&] {
           return doubles({magnitude(in), magnitude(in)}, false);
         }},
        {"__aeabi_dadd 53-bit (+-1e-3..1e3)^2", "__aeabi_dadd",
         [&] {
           return doubles({magnitude(in), magnitude(in)}, false);
         }},
    };
    for (const Math& m : math) {
      results.push_back(bench.run(m.label, m.function, kCalls, [&](unsigned) { return m.args(); }));
    }

    const double n = step.calls;
    const double waits = static_cast<double>(step.cycles_of(emu::kWaits)) / n;
    const double interrupts = static_cast<double>(step.cycles_of(emu::kInterrupts)) / n;
    const double mean = static_cast<double>(step.total()) / n;
    const double arithmetic = mean - waits - interrupts;
    char footer[640];
    std::snprintf(
        footer, sizeof footer,
        "Image %s; core %.0f MHz, flash %u wait state(s) per access, exception entry and return "
        "%u cycles.\n"
        "One control step (Dir_Control, GetAngle, BalanceControl): median %llu core cycles, "
        "mean %.0f,\n"
        "  of which %.0f wait on the bus and peripherals (20 ADC conversions, the sensor's I2C "
        "reads):\n"
        "  its arithmetic takes %.0f core cycles; target <= %.0f core cycles: %s.\n",
        path.c_str(), port->clocks().core / 1e6, emulator.config().flash_wait_states,
        emulator.config().exception_entry_cycles, static_cast<unsigned long long>(step.median),
        mean, waits, arithmetic, kStepTarget, arithmetic <= kStepTarget ? "met" : "NOT met");
    std::fputs(emu::format_bench(results, footer).c_str(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kea_bench: %s\n", e.what());
    return 1;
  }
}
