// The time the host build lets pass for the display library's drawing, the OLED panel's refresh
// over its bit-banged link, the variables' screen and their synchronisation over the radio, and
// the key scan, against what the same calls take on the flash image on the emulated core. Both
// run the same sequence on the car board from start-up: the emu_probe menu page drawn and sent
// under a run of keys, the variables' screen and synchronisation, the scan with the keys
// released, pressed and released again. Every call must take on the host what it takes on the
// image, within a few percent, so that the host's user-interface cycle leaves the control loop
// the time the car leaves it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../target/probe_menu.h"
#include "KEA_wdog.h"
#include "KEY.h"
#include "NRF24L01.h"
#include "NRF24L01_MSG.h"
#include "PanelDriver.h"
#include "TAVI_Include.h"
#include "VAR.h"
#include "emu_support.h"
#include "sim.h"
#include "sim_probe.h"
#include "simulator.h"
#include "startup.h"

namespace {

constexpr uint64_t kCorePerBus = 2;  // 80 MHz core, 40 MHz bus once start-up has run

// The host's copy of emu_probe's menu page: the cursor over seven spin rows of gains and
// counters, with the same start values.
float host_gains[4] = {kProbeMenuGains[0], kProbeMenuGains[1], kProbeMenuGains[2],
                       kProbeMenuGains[3]};
s32 host_counts[3] = {kProbeMenuCounts[0], kProbeMenuCounts[1], kProbeMenuCounts[2]};
void host_menu_page() { probe_menu_rows(host_gains, host_counts); }
MENU_PAGE host_menu = {reinterpret_cast<const u8*>("Gains"), nullptr, host_menu_page};

// Key pins: bit k of `pressed` presses key k.
void press(uint32_t pressed) {
  for (int k = 0; k < KEY_MAX; ++k) sim::pin_input(KEY_PTxn[k], (pressed >> k & 1u) != 0 ? 0 : 1);
}

// One measured call: the image's function and arguments, the host's call, and the key pins both
// boards have before it.
struct Step {
  std::string name;
  const char* function;
  std::vector<uint32_t> args;
  std::function<void()> host;
  uint32_t pressed = 0;
};

// The keys a driver presses through the page: none, down, OK (a spin row edited), up, left, OK
// (edit left), none, up.
constexpr uint32_t kMenuKeys[] = {TAVI_KEY_NONE, TAVI_KEY_DOWN, TAVI_KEY_OK,   TAVI_KEY_UP,
                                  TAVI_KEY_LEFT, TAVI_KEY_OK,   TAVI_KEY_NONE, TAVI_KEY_UP};

std::vector<Step> steps(uint32_t nrf_buffer) {
  std::vector<Step> out;
  // The pieces: one byte over the panel's link, the frame buffer cleared, a character cell on a
  // band (the column-byte path), across two bands and in the taller font (the masked path), a
  // plain and a dotted line across the panel, the whole frame buffer sent.
  const char* put_char = "TAVI_PutChar(unsigned long, unsigned long, unsigned char, unsigned char)";
  for (const uint8_t byte : {0x00, 0xA5, 0xFF}) {
    out.push_back(
        {"OLED_WrDat(" + std::to_string(byte) + ")", "OLED_WrDat(unsigned char)", {byte}, [byte] {
           OLED_WrDat(byte);
         }});
  }
  out.push_back({"TAVI_Clean", "TAVI_Clean()", {}, [] { TAVI_Clean(); }});
  out.push_back({"TAVI_PutChar, 6 x 8 on a band", put_char, {10, 16, 'A', TAVI_FONT_6X8}, [] {
                   TAVI_PutChar(10, 16, 'A', TAVI_FONT_6X8);
                 }});
  out.push_back({"TAVI_PutChar, 6 x 8 across bands", put_char, {10, 13, 'g', TAVI_FONT_6X8}, [] {
                   TAVI_PutChar(10, 13, 'g', TAVI_FONT_6X8);
                 }});
  out.push_back({"TAVI_PutChar, 8 x 10", put_char, {20, 20, 'W', TAVI_FONT_8X10}, [] {
                   TAVI_PutChar(20, 20, 'W', TAVI_FONT_8X10);
                 }});
  out.push_back({"line, 128 pixels plain", "emu_probe_menu_line", {127, TAVI_LINE_PLAIN}, [] {
                   TAVI_GBasic_Line(0, 30, 127, 30, TAVI_LINE_PLAIN);
                 }});
  out.push_back({"line, 16 pixels plain", "emu_probe_menu_line", {15, TAVI_LINE_PLAIN}, [] {
                   TAVI_GBasic_Line(0, 30, 15, 30, TAVI_LINE_PLAIN);
                 }});
  out.push_back({"line, 128 pixels dotted", "emu_probe_menu_line", {127, TAVI_LINE_DOT}, [] {
                   TAVI_GBasic_Line(0, 30, 127, 30, TAVI_LINE_DOT);
                 }});
  // Formatted prints as the widgets make them.
  const auto bits = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
  };
  out.push_back({"print \"%s\" of a 6-letter name", "emu_probe_menu_print", {0, 0}, [] {
                   TAVI_printf(6, 16, TAVI_FONT_6X8, "%s", "Bal_Kp");
                 }});
  out.push_back({"print \"%d\" of 600", "emu_probe_menu_print", {1, 600}, [] {
                   TAVI_printf(68, 16, TAVI_FONT_6X8, "%d", 600);
                 }});
  out.push_back({"print \"%d\" of 1", "emu_probe_menu_print", {1, 1}, [] {
                   TAVI_printf(68, 16, TAVI_FONT_6X8, "%d", 1);
                 }});
  out.push_back({"print \"%f\" of 300", "emu_probe_menu_print", {2, bits(300.0f)}, [] {
                   TAVI_printf(68, 16, TAVI_FONT_6X8, "%f", 300.0);
                 }});
  out.push_back({"print \"%f\" of 0.5", "emu_probe_menu_print", {2, bits(0.5f)}, [] {
                   TAVI_printf(68, 16, TAVI_FONT_6X8, "%f", 0.5);
                 }});
  out.push_back({"print \"%c\"", "emu_probe_menu_print", {3, 0}, [] {
                   TAVI_printf(0, 16, TAVI_FONT_6X8, "%c", 'x');
                 }});
  out.push_back({"print a title", "emu_probe_menu_print", {4, 0}, [] {
                   TAVI_printf(40, 16, TAVI_FONT_6X8, "[ %s ]", "Gains");
                 }});
  out.push_back({"TAVI_Refresh", "TAVI_Refresh()", {}, [] { TAVI_Refresh(); }});
  for (const uint32_t key : kMenuKeys) {
    out.push_back(
        {"menu page stage, key " + std::to_string(key), "emu_probe_menu_stage", {key}, [key] {
           TAVI_InputKey(static_cast<u8>(key));
           TAVI_Menu_PageStage();
         }});
  }
  for (const uint32_t key : kMenuKeys) {
    out.push_back({"menu cycle with refresh, key " + std::to_string(key),
                   "emu_probe_menu_cycle",
                   {key},
                   [key] {
                     TAVI_InputKey(static_cast<u8>(key));
                     TAVI_Menu_PageStage();
                     TAVI_Refresh();
                   }});
  }
  out.push_back({"var_display(VAR_MAX)", "var_display(var_index_e)", {VAR_MAX}, [] {
                   var_display(VAR_MAX);
                 }});
  out.push_back(
      {"nrf_rx, nothing waiting", "nrf_rx(unsigned char*, unsigned long)", {nrf_buffer, 0}, [] {
         static uint8 buffer[4];
         nrf_rx(buffer, 0);
       }});
  out.push_back({"var_syn(VAR_MAX)", "var_syn(var_index_e)", {VAR_MAX}, [] { var_syn(VAR_MAX); }});
  // Three keys: seen pressed once (nothing sent), pressed again (three messages), released
  // (three more), and the scan with nothing pressed.
  constexpr uint32_t kThree = 1u << KEY_U | 1u << KEY_L | 1u << KEY_B;
  const auto scan = [] { key_IRQHandler(); };
  out.push_back({"key_IRQHandler, all released", "key_IRQHandler()", {}, scan, 0});
  out.push_back({"key_IRQHandler, 3 pressed, first scan", "key_IRQHandler()", {}, scan, kThree});
  out.push_back({"key_IRQHandler, 3 pressed, 3 sent", "key_IRQHandler()", {}, scan, kThree});
  out.push_back({"key_IRQHandler, 3 released, 3 sent", "key_IRQHandler()", {}, scan, 0});
  return out;
}

// Each step takes on the host what it takes on the image, within 3 %: the pieces (a byte on the
// panel's link, the frame buffer cleared, character cells, lines, formatted prints, a take from
// the radio) and what they make up (the refresh, the menu's stages and cycles under a run of
// keys, the variables' screen and their synchronisation, the key scan).
TEST(HostTiming, TheUserInterfaceTakesOnTheHostWhatItTakesOnTheImage) {
  const emu::ElfImage& image = test::target_image("emu_probe.elf");
  test::Board board;
  ASSERT_EQ(board.boot(image).kind, emu::StopKind::time_limit);
  for (const char* setup : {"emu_probe_nrf_setup", "emu_probe_menu_init"}) {
    ASSERT_EQ(board.call(image, setup).kind, emu::StopKind::returned) << setup;
  }
  ASSERT_EQ(board.call(image, "key_init(KEY_e)", {KEY_MAX}).kind, emu::StopKind::returned);

  sim::Simulator car(sim::Simulator::host_engine, sim::attach_car_board);
  sim::Simulator::Scope use(car);
  sim::reset();
  wdog_disable();
  sysinit();
  OLED_Init();
  nrf_init();
  nrf_msg_init();
  var_init();
  TAVI_Init(&host_menu);
  key_init(KEY_MAX);

  const uint32_t scratch = image.at("emu_probe_key_log").address;
  for (const Step& s : steps(image.at("emu_probe_nrf_buf").address)) {
    SCOPED_TRACE(s.name);
    // The key queue emptied on both.
    KEY_MSG_t m{};
    for (int guard = 0; guard <= KEY_MSG_FIFO_SIZE && get_key_msg(&m) != 0; ++guard) {
    }
    uint32_t taken = 1;
    for (int guard = 0; guard <= KEY_MSG_FIFO_SIZE && taken != 0; ++guard) {
      ASSERT_EQ(board.call(image, "get_key_msg(KEY_MSG_t*)", {scratch}, 1.0, &taken).kind,
                emu::StopKind::returned);
    }
    press(s.pressed);
    board.on_board([&] { press(s.pressed); });

    const uint64_t image_start = board.emulator.cycles();
    ASSERT_EQ(
        board.emulator.call(image.at(s.function).address, s.args, board.emulator.seconds() + 1.0)
            .kind,
        emu::StopKind::returned);
    const double on_image = static_cast<double>(board.emulator.cycles() - image_start);
    const uint64_t host_start = sim::now_cycles();
    s.host();
    const double on_host = static_cast<double>((sim::now_cycles() - host_start) * kCorePerBus);
    std::printf("%-40s image %8.0f core cycles, host %8.0f (%+.1f%%)\n", s.name.c_str(), on_image,
                on_host, 100.0 * (on_host - on_image) / on_image);
    EXPECT_NEAR(on_host, on_image, 0.03 * on_image) << "core cycles";
    RecordProperty(s.name + " image core cycles", std::to_string(on_image));
    RecordProperty(s.name + " host core cycles", std::to_string(on_host));
  }
}

}  // namespace
