// tavi_demo: a page tree of every menu widget, run on the simulated board's OLED panel and driven
// by keys from a script or the keyboard, one key per user-interface cycle as the car drives the
// library (TAVI_InputKey, TAVI_Menu_PageStage, TAVI_Refresh, then 100 ms of virtual time). After
// each cycle it prints a status line (page, key, the widgets' variables) and what the glass shows;
// it can save the glass as PNG files.
//
//   "TAVI demo" (home): links to "Gains", "Text", "Graphs"
//   "Gains":  spin "Kp" (float, 0..100), spin "Speed" (s16, -100..100), switch "Brake" on bit 0
//             of flags, button "Press" and a text row counting its presses
//   "Text":   edit "Name" (10 characters), edit "Code" (4 characters)
//   "Graphs": a bar, a spectrum, an oscillogram fed by the probe with a moving sine, a picture
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KEA_wdog.h"
#include "PanelDriver.h"
#include "TAVI_Include.h"
#include "float_math.h"
#include "keyboard.h"
#include "sim.h"
#include "sim_oled.h"
#include "startup.h"

namespace {

constexpr double kCycleMs = 100.0;  // virtual time of one user-interface cycle
constexpr int kProbeSamples = 4;    // oscillogram samples the probe takes per cycle
constexpr u16 kWaveSize = 54;       // oscillogram samples, one per column of its box
constexpr u16 kSpectrumSize = 27;   // spectrum bins
constexpr int kMaxScriptKeys = 100000;

// ---- The widgets' variables --------------------------------------------------------------------
float kp = 1.5f;
s16 speed = 20;
u32 flags = 0;
int presses = 0;
u8 name_text[11] = "car";
u8 code_text[5] = "42";
s32 wave_mem[kWaveSize];
WaveMemBlk wave{kWaveSize, wave_mem};
s32 spectrum[kSpectrumSize];
u32 tick = 0;  // cycles run, drives the graphs

void home_page();
void gains_page();
void text_page();
void graphs_page();

MENU_PAGE home{reinterpret_cast<const u8*>("TAVI demo"), nullptr, home_page};
MENU_PAGE gains{reinterpret_cast<const u8*>("Gains"), &home, gains_page};
MENU_PAGE text{reinterpret_cast<const u8*>("Text"), &home, text_page};
MENU_PAGE graphs{reinterpret_cast<const u8*>("Graphs"), &home, graphs_page};

void press() { ++presses; }

void home_page() {
  TAVI_Cursor(6, 0, 3);
  TAVI_Widget_GotoPage(0, &gains);
  TAVI_Widget_GotoPage(1, &text);
  TAVI_Widget_GotoPage(2, &graphs);
}

void gains_page() {
  TAVI_Cursor(6, 0, 5);
  TAVI_Widget_Spin(0, "Kp", TAVI_SPIN_FLOAT, 100, 0, &kp);
  TAVI_Widget_Spin(1, "Speed", TAVI_SPIN_S16, 100, -100, &speed);
  TAVI_Widget_Switch(2, "Brake", &flags, 0);
  TAVI_Widget_Button(3, "Press", press);
  TAVI_Widget_OptionText(4, "Presses %d", presses);
}

void text_page() {
  TAVI_Cursor(6, 0, 2);
  TAVI_Widget_Edit(0, "Name", 10, name_text);
  TAVI_Widget_Edit(1, "Code", 4, code_text);
}

// A triangle wave 0..100 with a period of 40 cycles, for the bar.
s32 bar_value() {
  const s32 t = static_cast<s32>(tick % 40);
  return t < 20 ? t * 5 : (40 - t) * 5;
}

void graphs_page() {
  TAVI_Widget_Bar(0, 0, 8, 52, 100, 0, bar_value(), TAVI_BAR_VERTICAL);
  // Bins of a sine whose phase moves with the cycles: a hump that travels across the box.
  for (u16 i = 0; i < kSpectrumSize; ++i) {
    const float phase = 0.4f * static_cast<float>(i) - 0.3f * static_cast<float>(tick);
    spectrum[i] = static_cast<s32>(100.0f * fmath::sinf(phase));
  }
  TAVI_Widget_Spectrum(12, 29, 54, 25, 100, -100, kSpectrumSize, spectrum);
  TAVI_Widget_Oscillogram(12, 0, 54, 25, 100, -100, &wave);
  TAVI_Widget_Picture(70, 0, 56, 54, LIBLOGO60x58, 60, 58, TAVI_PIC_FRAME);
}

// The sine the oscillogram shows, sampled by the probe as the car's control loop would, a few
// samples per user-interface cycle whatever page is shown.
void feed_probe() {
  for (int i = 0; i < kProbeSamples; ++i) {
    const u32 n = tick * kProbeSamples + static_cast<u32>(i);
    TAVI_Oscillogram_Probe(&wave,
                           static_cast<s32>(90.0f * fmath::sinf(0.25f * static_cast<float>(n))));
  }
}

// ---- Keys ---------------------------------------------------------------------------------------
struct KeyName {
  const char* name;
  char letter;
  u8 code;
};
constexpr KeyName kKeys[] = {
    {"up", 'u', TAVI_KEY_UP},       {"down", 'd', TAVI_KEY_DOWN}, {"left", 'l', TAVI_KEY_LEFT},
    {"right", 'r', TAVI_KEY_RIGHT}, {"ok", 'o', TAVI_KEY_OK},     {"back", 'b', TAVI_KEY_BACK},
    {"none", 'n', TAVI_KEY_NONE},
};

std::optional<u8> key_code(const std::string& word) {
  for (const KeyName& k : kKeys) {
    if (word == k.name || (word.size() == 1 && word[0] == k.letter)) return k.code;
  }
  return std::nullopt;
}

const char* key_name(u8 code) {
  for (const KeyName& k : kKeys) {
    if (k.code == code) return k.name;
  }
  return "?";
}

// Words separated by blanks, commas or line ends; '#' starts a comment up to the line's end.
bool parse_keys(const std::string& script, std::vector<u8>& keys) {
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    line = line.substr(0, line.find('#'));
    for (char& c : line) {
      if (c == ',') c = ' ';
    }
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const std::optional<u8> code = key_code(word);
      if (!code) {
        std::fprintf(stderr, "tavi_demo: unknown key \"%s\"\n", word.c_str());
        return false;
      }
      if (keys.size() >= kMaxScriptKeys) {
        std::fprintf(stderr, "tavi_demo: more than %d keys\n", kMaxScriptKeys);
        return false;
      }
      keys.push_back(*code);
    }
  }
  return true;
}

// ---- Output -------------------------------------------------------------------------------------
struct Options {
  bool final_only = false;
  bool ascii = false;
  const char* png_file = nullptr;
  const char* png_dir = nullptr;
};

// shown: the page the cycle drew; a different current page afterwards (entered or left with
// this key) follows as "then".
void print_status(unsigned n, u8 key, const MENU_PAGE* shown) {
  std::printf("cycle %u key %s page \"%s\"", n, key_name(key),
              reinterpret_cast<const char*>(shown->pageTitle));
  if (current_page != shown) {
    std::printf(" then \"%s\"", reinterpret_cast<const char*>(current_page->pageTitle));
  }
  std::printf(
      " | Kp %.3f Speed %d Brake %s Presses %d | Name \"%s\" Code "
      "\"%s\"\n",
      static_cast<double>(kp), speed, (flags & 1u) ? "on" : "off", presses,
      reinterpret_cast<const char*>(name_text), reinterpret_cast<const char*>(code_text));
}

bool write_png(const std::string& path) {
  if (sim::oled_write_png(path)) return true;
  std::fprintf(stderr, "tavi_demo: cannot write %s\n", path.c_str());
  return false;
}

// One user-interface cycle with key, then its output.
bool cycle(unsigned n, u8 key, const Options& options, bool last) {
  const MENU_PAGE* const shown = current_page;
  feed_probe();
  TAVI_InputKey(key);
  TAVI_Menu_PageStage();
  TAVI_Refresh();
  sim::run_ms(kCycleMs);
  ++tick;
  print_status(n, key, shown);
  if (!options.final_only || last) std::fputs(sim::oled_screen_text(options.ascii).c_str(), stdout);
  std::fflush(stdout);
  if (options.png_dir != nullptr) {
    char file[32];
    std::snprintf(file, sizeof file, "/cycle_%04u.png", n);
    if (!write_png(std::string(options.png_dir) + file)) return false;
  }
  if (last && options.png_file != nullptr) return write_png(options.png_file);
  return true;
}

// ---- The terminal -------------------------------------------------------------------------------
// Raw mode for single keys without echo, put back as it was when the object goes, and also when
// Ctrl-C or a termination signal ends the program.
termios saved_terminal{};

extern "C" void restore_terminal_and_exit(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  _exit(128 + signal_number);
}

class RawTerminal {
 public:
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    std::signal(SIGINT, restore_terminal_and_exit);
    std::signal(SIGTERM, restore_terminal_and_exit);
    std::signal(SIGHUP, restore_terminal_and_exit);
    termios raw = saved_terminal;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

 private:
  bool active_ = false;
};

// The keys' help line under every screen.
constexpr const char* kKeysHelp =
    "keys: arrows/wasd, Enter ok, Backspace/Esc back, space none, q quit";
// A lone Esc is back once nothing has followed it for this long (a sequence's bytes come
// together).
constexpr int kLoneEscMs = 50;

// The car's key by its name in the demo's table of keys.
u8 tavi_key(runner::CarKey key) {
  return key_code(scenario::key_name(key)).value_or(TAVI_KEY_NONE);
}

// The next key from the keyboard, decoded as kea_sim --interactive decodes it (keyboard.h);
// nullopt to quit (q, or the end of input; Ctrl-C ends the program through its signal).
std::optional<u8> read_key(runner::KeyDecoder& decoder, std::deque<runner::InputEvent>& ready) {
  for (;;) {
    while (!ready.empty()) {
      const runner::InputEvent e = ready.front();
      ready.pop_front();
      switch (e.kind) {
        case runner::InputEvent::quit:
          return std::nullopt;
        case runner::InputEvent::idle:
          return TAVI_KEY_NONE;
        case runner::InputEvent::key:
          return tavi_key(e.car_key);
        case runner::InputEvent::toggle_switch:  // the demo has no switches
          break;
      }
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int polled = poll(&p, 1, decoder.pending() ? kLoneEscMs : -1);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      for (const runner::InputEvent& e : decoder.flush()) ready.push_back(e);
      continue;
    }
    char buffer[64];
    const ssize_t n = polled < 0 ? -1 : read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;  // the end of input
    for (const runner::InputEvent& e : decoder.feed({buffer, static_cast<size_t>(n)})) {
      ready.push_back(e);
    }
  }
}

int interactive(const Options& options) {
  RawTerminal terminal;
  Options each = options;
  each.final_only = false;
  unsigned n = 0;
  cycle(n++, TAVI_KEY_NONE, each, false);
  std::puts(kKeysHelp);
  std::fflush(stdout);
  runner::KeyDecoder decoder;
  std::deque<runner::InputEvent> ready;
  while (const std::optional<u8> key = read_key(decoder, ready)) {
    std::fputs("\033[H\033[2J", stdout);  // clear the terminal, cursor home
    if (!cycle(n++, *key, each, false)) return 1;
    std::puts(kKeysHelp);
    std::fflush(stdout);
  }
  if (options.png_file != nullptr && !write_png(options.png_file)) return 1;
  return 0;
}

void usage() {
  std::fprintf(
      stderr,
      "usage: tavi_demo [--keys \"KEYS\" | --keys-file FILE] [--final] [--ascii]\n"
      "                 [--png FILE] [--png-dir DIR]\n"
      "  Runs a demo menu of every widget on the simulated OLED panel, one key per\n"
      "  100 ms user-interface cycle. KEYS: up down left right ok back none (or u d l r o\n"
      "  b n), separated by blanks or commas; in a file '#' starts a comment. The first\n"
      "  cycle always runs with no key. Without keys and with a terminal on stdin it\n"
      "  reads the keyboard as kea_sim --interactive does: arrows or w/a/s/d, Enter =\n"
      "  ok, Backspace or Esc = back, space = none, q (or Ctrl-C) = quit.\n"
      "  After every cycle: a status line and the panel (--ascii: '#' and '.'; --final:\n"
      "  the panel only after the last cycle). --png writes the last screen, --png-dir\n"
      "  one PNG per cycle (DIR must exist).\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::optional<std::string> script;
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--keys") == 0 && has_value) {
      script = argv[++i];
    } else if (std::strcmp(argv[i], "--keys-file") == 0 && has_value) {
      std::ifstream in(argv[++i]);
      if (!in) {
        std::fprintf(stderr, "tavi_demo: cannot read %s\n", argv[i]);
        return 2;
      }
      std::ostringstream text_in;
      text_in << in.rdbuf();
      script = text_in.str();
    } else if (std::strcmp(argv[i], "--final") == 0) {
      options.final_only = true;
    } else if (std::strcmp(argv[i], "--ascii") == 0) {
      options.ascii = true;
    } else if (std::strcmp(argv[i], "--png") == 0 && has_value) {
      options.png_file = argv[++i];
    } else if (std::strcmp(argv[i], "--png-dir") == 0 && has_value) {
      options.png_dir = argv[++i];
    } else {
      usage();
      return 2;
    }
  }
  std::vector<u8> keys;
  if (script && !parse_keys(*script, keys)) return 2;
  if (!script && isatty(STDIN_FILENO) == 0) {
    usage();
    return 2;
  }

  // The board as start-up leaves it: watchdog off, clocks set; then the panel and the menu.
  sim::reset();
  wdog_disable();
  ics_init();
  TAVI_Init(&home);

  if (!script) return interactive(options);
  // Cycle 0 shows the home page; then one cycle per key.
  if (!cycle(0, TAVI_KEY_NONE, options, keys.empty())) return 1;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!cycle(static_cast<unsigned>(i + 1), keys[i], options, i + 1 == keys.size())) return 1;
  }
  return 0;
}
