// The line cameras and the colour LCD on the flash image: the emu_probe copy runs their drivers
// on the emulated core against the same board models as the host build (the line-camera board,
// the colour-LCD board), and both must see the same thing. The cameras' images and the LCD's
// every pixel and every byte on its bus are compared bit for bit with what the driver compiled
// for the host gives; the time the host build lets pass for the camera's delay loop and
// read-outs and for the LCD's drawing is compared with what they take on the image, and the
// cameras' timing handler is run from its interrupt on the image at the shortest period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "KEA_adc.h"
#include "KEA_gpio.h"
#include "KEA_wdog.h"
#include "ST7735S.h"
#include "TSL1401.h"
#include "ZELT_LCD_CH.h"
#include "colour_lcd_board.h"
#include "emu_support.h"
#include "line_camera_board.h"
#include "sim.h"
#include "sim_ccd.h"
#include "sim_lcd.h"
#include "sim_probe.h"
#include "simulator.h"
#include "startup.h"

namespace {

constexpr int kPixels = sim::kCcdPixels;
constexpr uint64_t kCorePerBus = 2;  // 80 MHz core, 40 MHz bus once start-up has run

// A register write of either build, as its access log shows it.
struct Write {
  uint32_t address;
  uint32_t value;
  uint64_t bus_cycle;
};

std::vector<Write> host_writes(const std::vector<sim::Access>& log) {
  std::vector<Write> out;
  for (const sim::Access& a : log) {
    if (a.write) out.push_back({a.address, a.value, a.cycle});
  }
  return out;
}

std::vector<Write> image_writes(const std::vector<emu::IoAccess>& log) {
  std::vector<Write> out;
  for (const emu::IoAccess& a : log) {
    if (a.write) out.push_back({a.address, a.value, a.bus_cycle});
  }
  return out;
}

// The data output register that drives a pin, and the pin's bit in it.
uint32_t pdor_of(PTXn_e pin) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&GPIOX[PTn_block(pin)]->PDOR));
}
uint32_t mask_of(PTXn_e pin) { return 1u << PTn_bit(pin); }

// One read-out of the left sensor as its SI (PTC0) and CLK (PTC1) lines show it, in bus cycles:
// the rising SI edge, the rising CLK edge that clocks it in (the read-out's start), and the
// 129th rising CLK edge from there, which ends it.
struct Readout {
  uint64_t si_edge = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t duration() const { return end - si_edge; }
};

// The read-outs in a run of writes, in order.
std::vector<Readout> readouts(const std::vector<Write>& writes) {
  const uint32_t pdor = pdor_of(PTC0);
  static_assert(PTn_block(PTC0) == PTn_block(PTC1));
  std::vector<Readout> out;
  bool si = false, clk = false;
  uint64_t si_edge = 0;
  int edges = 0;  // rising CLK edges of the read-out running, 0: none
  for (const Write& w : writes) {
    if (w.address != pdor) continue;
    const bool new_si = (w.value & mask_of(PTC0)) != 0;
    const bool new_clk = (w.value & mask_of(PTC1)) != 0;
    if (new_si && !si) si_edge = w.bus_cycle;
    if (new_clk && !clk) {
      if (new_si) {
        out.push_back({si_edge, w.bus_cycle, 0});
        edges = 1;
      } else if (edges > 0 && ++edges == kPixels + 1) {
        out.back().end = w.bus_cycle;
        edges = 0;
      }
    }
    si = new_si;
    clk = new_clk;
  }
  return out;
}

// ---- The line cameras -------------------------------------------------------------------------

// The scenes: a ramp on the left, on the right a bright, partly saturated pattern with a dark
// line in it; after about 2 ms the pixels cover the whole 8-bit range.
std::vector<double> left_scene() {
  std::vector<double> out(kPixels);
  for (int n = 0; n < kPixels; ++n) out[static_cast<size_t>(n)] = 0.0037 * n + 0.0001;
  return out;
}
std::vector<double> right_scene() {
  std::vector<double> out(kPixels);
  for (int n = 0; n < kPixels; ++n) {
    out[static_cast<size_t>(n)] = n >= 60 && n < 68 ? 0.013 : 0.3 + 0.25 * std::sin(n / 7.0);
  }
  return out;
}

constexpr uint32_t kExposureMs = 5;  // the driver's period (PIT0 runs, its interrupt stays off)

// One exposure by hand, as emu_probe_ccd_frame runs it: a clearing read-out, `delay` core
// cycles, a read-out.
struct Frame {
  std::vector<uint8_t> left, right;
  std::vector<Readout> readouts;  // the clearing read-out's and the read-out's
  double exposure_ms = 0;         // of the left sensor, by the model
  uint64_t exposure() const { return readouts.at(1).start - readouts.at(0).start; }
};

Frame host_frame(uint32_t delay) {
  sim::Simulator cams(sim::Simulator::host_engine, sim::attach_line_camera_board);
  sim::Simulator::Scope use(cams);
  sim::reset();
  wdog_disable();
  sysinit();
  sim::ccd_scene(TSL1401_L, left_scene());
  sim::ccd_scene(TSL1401_R, right_scene());
  static uint8 left[kPixels], right[kPixels];
  std::fill(std::begin(left), std::end(left), uint8{0xA5});
  std::fill(std::begin(right), std::end(right), uint8{0xA5});
  tsl1401_set_addrs(TSL1401_MAX, left, right);
  tsl1401_init(kExposureMs);
  sim::log_start();
  tsl1401_restet();
  cpu_delay_cycles(delay);
  tsl1401_gather();
  Frame f;
  f.readouts = readouts(host_writes(sim::log_take()));
  sim::log_stop();
  f.left.assign(std::begin(left), std::end(left));
  f.right.assign(std::begin(right), std::end(right));
  f.exposure_ms = sim::ccd_last_exposure_ms(TSL1401_L);
  return f;
}

std::vector<uint8_t> image_bytes(test::Board& board, const emu::ElfImage& image, const char* name,
                                 size_t size) {
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(board.emulator.read_memory(image.at(name).address, out)) << name;
  return out;
}

Frame image_frame(uint32_t delay) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board(sim::attach_line_camera_board);
  EXPECT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  board.on_board([] {
    sim::ccd_scene(TSL1401_L, left_scene());
    sim::ccd_scene(TSL1401_R, right_scene());
  });
  EXPECT_EQ(board.call(image, "emu_probe_ccd_setup", {kExposureMs}).kind, emu::StopKind::returned);
  board.emulator.log_start();
  EXPECT_EQ(board.call(image, "emu_probe_ccd_frame", {delay}).kind, emu::StopKind::returned);
  Frame f;
  f.readouts = readouts(image_writes(board.emulator.log_take()));
  board.emulator.log_stop();
  f.left = image_bytes(board, image, "emu_probe_ccd_left", kPixels);
  f.right = image_bytes(board, image, "emu_probe_ccd_right", kPixels);
  board.on_board([&] { f.exposure_ms = sim::ccd_last_exposure_ms(TSL1401_L); });
  return f;
}

std::string bytes_text(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (const uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", b);
    out += hex;
  }
  return out;
}

// The delay loop's passes cost on the host exactly what they take on the image: each further
// pass one more kTsl1401DelayCyclesPerPass, over the counts the driver uses and beyond.
TEST(LineCameraImage, EachDelayPassTakesWhatTheHostCharges) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board(sim::attach_line_camera_board);
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  const auto measure = [&](uint32_t passes) {
    const uint64_t start = board.emulator.cycles();
    EXPECT_EQ(board.call(image, "tsl1401_delay(unsigned long)", {passes}).kind,
              emu::StopKind::returned);
    return board.emulator.cycles() - start;
  };
  const uint64_t none = measure(0);
  for (const uint32_t passes : {1u, 2u, 10u, 1000u}) {
    EXPECT_EQ(measure(passes) - none, uint64_t{passes} * kTsl1401DelayCyclesPerPass) << passes;
  }
  RecordProperty("core cycles per pass", std::to_string(measure(2) - measure(1)));
}

// The same scene exposed for the same time gives the same two images on the image as on the
// host: the read-out clocks out and converts every pixel in the same place on both. The host's
// exposure is matched to the image's to the bus cycle first (the read-outs' own durations set
// it too), so that only the drivers' sequences can make a difference.
TEST(LineCameraImage, AReadoutGivesTheHostsImagesBitForBit) {
  constexpr uint32_t kDelay = 160000;  // core cycles: 2 ms
  const Frame image = image_frame(kDelay);
  ASSERT_EQ(image.readouts.size(), 2u);
  const Frame first = host_frame(kDelay);
  ASSERT_EQ(first.readouts.size(), 2u);
  const int64_t gap =
      static_cast<int64_t>(image.exposure()) - static_cast<int64_t>(first.exposure());
  const Frame host = host_frame(static_cast<uint32_t>(kDelay + gap * int64_t{kCorePerBus}));
  ASSERT_EQ(host.readouts.size(), 2u);
  ASSERT_EQ(host.exposure(), image.exposure()) << "bus cycles";
  EXPECT_NEAR(host.exposure_ms, image.exposure_ms, 1e-9);
  EXPECT_EQ(bytes_text(host.left), bytes_text(image.left)) << "left";
  EXPECT_EQ(bytes_text(host.right), bytes_text(image.right)) << "right";
  // Not a trivial picture: dark, mid-range and saturated pixels.
  std::vector<uint8_t> levels = host.left;
  levels.insert(levels.end(), host.right.begin(), host.right.end());
  std::sort(levels.begin(), levels.end());
  EXPECT_GT(std::unique(levels.begin(), levels.end()) - levels.begin(), 100);
  EXPECT_TRUE(std::count(host.right.begin(), host.right.end(), uint8_t{255}) > 4);
  EXPECT_LT(host.left.front(), 4);
  RecordProperty("exposure bus cycles", std::to_string(image.exposure()));
  RecordProperty("host exposure before matching, bus cycles", std::to_string(first.exposure()));
}

// A read-out and a clearing read-out, from the SI edge to the 129th CLK edge, take on the host
// what they take on the image, within a few percent.
TEST(LineCameraImage, ReadoutsTakeOnTheHostWhatTheyTakeOnTheImage) {
  const Frame image = image_frame(1000);
  const Frame host = host_frame(1000);
  ASSERT_EQ(image.readouts.size(), 2u);
  ASSERT_EQ(host.readouts.size(), 2u);
  const char* names[] = {"clearing read-out", "read-out"};
  for (size_t i = 0; i < 2; ++i) {
    const double on_image = static_cast<double>(image.readouts[i].duration() * kCorePerBus);
    const double on_host = static_cast<double>(host.readouts[i].duration() * kCorePerBus);
    std::printf("%s: image %.0f core cycles, host %.0f (%+.1f%%)\n", names[i], on_image, on_host,
                100.0 * (on_host - on_image) / on_image);
    EXPECT_NEAR(on_host, on_image, 0.03 * on_image) << names[i] << ", core cycles";
    RecordProperty(std::string(names[i]) + " image core cycles", std::to_string(on_image));
    RecordProperty(std::string(names[i]) + " host core cycles", std::to_string(on_host));
  }
}

// With the timing handler running from PIT0's interrupt on the image, the shortest period the
// driver accepts is kept: every expiry is answered (the handler ends inside its period), the
// image asked for holds exactly one period's light, and the clearing read-outs go on after it.
// A period shorter than a read-out is refused.
TEST(LineCameraImage, TheShortestPeriodIsKeptByTheInterruptHandler) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board(sim::attach_line_camera_board);
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  const uint32_t ticks = image.at("emu_probe_ticks").address;
  board.on_board([] {
    sim::ccd_scene(TSL1401_L, left_scene());
    sim::ccd_scene(TSL1401_R, right_scene());
  });
  EXPECT_EQ(board.call(image, "emu_probe_ccd_start", {1}).kind, emu::StopKind::fault_hook)
      << "1 ms is shorter than a read-out";

  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  board.on_board([] {
    sim::ccd_scene(TSL1401_L, left_scene());
    sim::ccd_scene(TSL1401_R, right_scene());
  });
  ASSERT_EQ(board.call(image, "emu_probe_ccd_start", {2}).kind, emu::StopKind::returned);
  ASSERT_EQ(board.call(image, "tsl1401_get_img", {}, 0.01).kind, emu::StopKind::returned);
  double exposure = 0;
  board.on_board([&] { exposure = sim::ccd_last_exposure_ms(TSL1401_L); });
  // The period and the few microseconds by which a read-out's SI edge comes later in its handler
  // than a clearing read-out's (its longer delays).
  EXPECT_NEAR(exposure, 2.0, 0.01);
  const std::vector<uint8_t> left = image_bytes(board, image, "emu_probe_ccd_left", kPixels);
  const std::vector<double> light = left_scene();
  for (int n = 0; n < kPixels; ++n) {
    ASSERT_EQ(left[static_cast<size_t>(n)],
              sim::ccd_level(light[static_cast<size_t>(n)] * exposure) >> 4)
        << n;
  }
  const uint32_t before = board.word(ticks);
  ASSERT_EQ(board.emulator.run_until(board.emulator.seconds() + 0.02).kind,
            emu::StopKind::time_limit);
  EXPECT_EQ(board.word(ticks) - before, 10u) << "one handler run per 2 ms";
  EXPECT_EQ(board.lost_ticks(), 0u);
  board.on_board([&] { EXPECT_NEAR(sim::ccd_last_exposure_ms(TSL1401_L), 2.0, 1e-6); });
}

// ---- The colour LCD ---------------------------------------------------------------------------

constexpr uint16_t kWhite = 0xFFFF, kNavy = 0x000F, kYellow = 0xFFE0, kRed = 0xF800;

uint32_t site_word(Site_t site) { return site.x | uint32_t{site.y} << 16; }

// What the panel holds and took.
struct Panel {
  std::vector<uint16_t> pixels;  // glass pixels, rows from the top
  std::vector<sim::LcdByte> bus;
  sim::LcdState state{};
  size_t unmodelled = 0;
};

Panel panel_now() {
  Panel p;
  for (int y = 0; y < sim::kLcdHeight; ++y) {
    for (int x = 0; x < sim::kLcdWidth; ++x) p.pixels.push_back(sim::lcd_pixel(x, y));
  }
  p.bus = sim::lcd_bus();
  p.state = sim::lcd_state();
  p.unmodelled = sim::lcd_unmodelled().size();
  return p;
}

struct LcdCase {
  const char* name;
  uint8_t orientation;
  Site_t site;
  uint16_t color, bk_color, clear;
};
const LcdCase kLcdCases[] = {
    {"portrait, wrapping at the right edge", 0, {8, 20}, kWhite, kNavy, kNavy},
    {"landscape, from near the bottom back to the top", 1, {40, 96}, kYellow, kRed, kWhite},
};

// Start-up, an orientation, a clear and the probe's mixed text produce the same picture, the
// same bytes on the bus and the same controller state on the image as on the host.
TEST(ColourLcdImage, StartUpAndMixedTextShowTheHostsPicture) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  std::vector<uint8> text;
  {
    const emu::ElfSymbol& s = image.at("emu_probe_lcd_text");
    text.resize(s.size);
    test::Board reader;
    reader.emulator.load(image);
    ASSERT_TRUE(reader.emulator.read_memory(s.address, text));
    ASSERT_EQ(text.back(), 0);
  }
  for (const LcdCase& c : kLcdCases) {
    SCOPED_TRACE(c.name);
    Panel host;
    {
      sim::Simulator lcd(sim::Simulator::host_engine, sim::attach_colour_lcd_board);
      sim::Simulator::Scope use(lcd);
      sim::reset();
      wdog_disable();
      sysinit();
      LCD_ST7735S_init();
      LCD_ST7735S_dir(c.orientation);
      lcd_clear(c.clear);
      LCD_Str_ENCH(c.site, text.data(), c.color, c.bk_color);
      host = panel_now();
    }
    test::Board board(sim::attach_colour_lcd_board);
    ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
    ASSERT_EQ(board.call(image, "LCD_ST7735S_init()").kind, emu::StopKind::returned);
    ASSERT_EQ(board.call(image, "LCD_ST7735S_dir(unsigned char)", {c.orientation}).kind,
              emu::StopKind::returned);
    ASSERT_EQ(board.call(image, "lcd_clear(unsigned short)", {c.clear}).kind,
              emu::StopKind::returned);
    ASSERT_EQ(
        board.call(image, "emu_probe_lcd_show", {site_word(c.site), c.color, c.bk_color}).kind,
        emu::StopKind::returned);
    Panel on_image;
    board.on_board([&] { on_image = panel_now(); });

    EXPECT_EQ(on_image.bus.size(), host.bus.size());
    const auto bus_diff =
        std::mismatch(host.bus.begin(), host.bus.end(), on_image.bus.begin(), on_image.bus.end());
    EXPECT_TRUE(bus_diff.first == host.bus.end())
        << "bus byte " << (bus_diff.first - host.bus.begin()) << " differs";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < host.pixels.size(); ++i) {
      if (host.pixels[i] != on_image.pixels[i] && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first at x " << first % sim::kLcdWidth << ", y "
                             << first / sim::kLcdWidth;
    EXPECT_EQ(on_image.state.madctl, host.state.madctl);
    EXPECT_EQ(on_image.state.sleeping, host.state.sleeping);
    EXPECT_EQ(on_image.state.display_on, host.state.display_on);
    EXPECT_EQ(on_image.state.software_resets, host.state.software_resets);
    EXPECT_EQ(on_image.unmodelled, 0u);
    EXPECT_EQ(host.unmodelled, 0u);
    // The text is there: glyph pixels in its colour, its background around them.
    EXPECT_GT(std::count(host.pixels.begin(), host.pixels.end(), c.color), 400);
    EXPECT_GT(std::count(host.pixels.begin(), host.pixels.end(), c.bk_color), 2000);
  }
}

// Drawing takes on the host what it takes on the image, within a few percent: one bus write, a
// glyph bitmap and a fill of the whole panel, after start-up on both.
TEST(ColourLcdImage, DrawingTakesOnTheHostWhatItTakesOnTheImage) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board(sim::attach_colour_lcd_board);
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  ASSERT_EQ(board.call(image, "LCD_ST7735S_init()").kind, emu::StopKind::returned);
  sim::Simulator lcd(sim::Simulator::host_engine, sim::attach_colour_lcd_board);
  sim::Simulator::Scope use(lcd);
  sim::reset();
  wdog_disable();
  sysinit();
  LCD_ST7735S_init();

  struct Case {
    const char* name;
    const char* function;
    std::vector<uint32_t> args;
    std::function<void()> host;
  };
  const Site_t site = {24, 40};
  const Case cases[] = {
      {"one bus write", "lcd_write_data(unsigned char)", {0x5A}, [] { lcd_write_data(0x5A); }},
      {"LCD_FChar_CH",
       "LCD_FChar_CH",
       {site_word(site), image.at("lcd_hanzi16x16").address, kWhite, kNavy},
       [&] { LCD_FChar_CH(site, lcd_hanzi16x16, kWhite, kNavy); }},
      {"lcd_clear", "lcd_clear(unsigned short)", {kRed}, [] { lcd_clear(kRed); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t image_start = board.emulator.cycles();
    ASSERT_EQ(board.emulator.call(image.at(c.function).address, c.args, 10.0).kind,
              emu::StopKind::returned);
    const double on_image = static_cast<double>(board.emulator.cycles() - image_start);
    const uint64_t host_start = sim::now_cycles();
    c.host();
    const double on_host = static_cast<double>((sim::now_cycles() - host_start) * kCorePerBus);
    std::printf("%s: image %.0f core cycles, host %.0f (%+.1f%%)\n", c.name, on_image, on_host,
                100.0 * (on_host - on_image) / on_image);
    EXPECT_NEAR(on_host, on_image, 0.03 * on_image) << "core cycles";
    RecordProperty(std::string(c.name) + " image core cycles", std::to_string(on_image));
    RecordProperty(std::string(c.name) + " host core cycles", std::to_string(on_host));
  }
}

}  // namespace
