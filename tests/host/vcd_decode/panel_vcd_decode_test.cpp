// The value-change dump as a logic analyser's user reads it: sigrok-cli's SPI decoder finds the
// OLED panel's bytes in the dump of either engine (the host build, and the flash image on the
// emulated core), each with its data/command state; they are the bytes the panel model took from
// its pins, and the same on both engines. Only the times differ: the host lets the measured code
// time pass, the image runs its instructions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "oled_support.h"
#include "options.h"
#include "run.h"
#include "run_options.h"
#include "sim_oled.h"
#include "test_support.h"
#include "vcd.h"

namespace {

using sim::OledByte;

// The start-up drawing (the controller's set-up, the blanked panel, the start-up picture and its
// text) is over 0.13 s into a run on either engine.
constexpr double kRunSeconds = 0.15;

struct EngineRun {
  int status = -1;
  std::vector<OledByte> link;  // what the panel model took from its pins
  bool lit = false;            // the panel on at the end, its charge pump too
};

// kea_sim --seconds 0.15 --flash none --vcd `vcd`, on the flash image `image` or ("") the host
// build, with the default pins in the dump.
EngineRun run_engine(const std::string& image, const std::string& vcd) {
  std::vector<std::string> args = {
      "--seconds", std::to_string(kRunSeconds), "--flash", "none", "--vcd", vcd};
  if (!image.empty()) args.insert(args.end(), {"--image", image});
  const runner::ParseResult parsed = runner::parse_options(args);
  EXPECT_EQ(parsed.error, "");
  EngineRun out;
  struct LinkRecord final : runner::RunObserver {
    EngineRun& out;
    explicit LinkRecord(EngineRun& o) : out(o) {}
    void finished(runner::Run&, runner::RunEnd&) override {
      out.link = sim::oled_link();
      out.lit = sim::oled_state().display_on && sim::oled_state().charge_pump;
    }
  } record(out);
  out.status = runner::run_with_options(parsed.options, {&record});
  return out;
}

struct Decoded {
  std::vector<OledByte> bytes;
  std::string error;  // "" when the decoder ran and every byte had one data/command state
};

// The value of `"key": "..."` in one line of sigrok-cli's JSON trace, or "".
std::string json_text(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\": \"";
  const size_t from = line.find(tag);
  if (from == std::string::npos) return "";
  const size_t begin = from + tag.size();
  const size_t end = line.find('"', begin);
  return end == std::string::npos ? "" : line.substr(begin, end - begin);
}

// The panel's bytes in a dump as sigrok-cli's SPI decoder finds them: clock, data as MOSI, chip
// select active low, mode 0, 8-bit words most significant bit first. The data/command line goes
// in as MISO, so that the decoder samples it on the same rising edges: a command's MISO word is
// 0x00 and a data byte's 0xFF (anything else: the line changed within the byte). The dump's idle
// stretches are shortened for the decoder (compress), which moves no edge past another.
Decoded sigrok_decode(const std::string& vcd) {
  using oled_test::kClockPin, oled_test::kCsPin, oled_test::kDataPin, oled_test::kDcPin;
  const std::string command = "sigrok-cli -I vcd:compress=1000 -i '" + vcd +
                              "' -P spi:clk=" + runner::vcd_signal_name(kClockPin) +
                              ":mosi=" + runner::vcd_signal_name(kDataPin) +
                              ":miso=" + runner::vcd_signal_name(kDcPin) +
                              ":cs=" + runner::vcd_signal_name(kCsPin) +
                              ":cs_polarity=active-low:cpol=0:cpha=0:bitorder=msb-first:wordsize=8"
                              " -A spi=mosi-data:miso-data --protocol-decoder-jsontrace 2>&1";
  Decoded out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {{}, "cannot start: " + command};
  std::string text, line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  const int status = ::pclose(pipe);
  if (status != 0) {
    out.error = "sigrok-cli failed (status " + std::to_string(status) +
                "; tools/install-deps.sh test installs it): " + command + "\n" + text;
    return out;
  }
  // Each word opens ("ph": "B") one MISO and one MOSI annotation at its first clock edge.
  struct Word {
    std::string mosi, miso;
  };
  std::vector<std::string> order;
  std::map<std::string, Word> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    if (json_text(line, "ph") != "B") continue;
    const size_t ts = line.find("\"ts\": ");
    if (ts == std::string::npos) continue;
    const std::string stamp = line.substr(ts, line.find(',', ts) - ts);
    if (words.find(stamp) == words.end()) order.push_back(stamp);
    const std::string row = json_text(line, "tid");
    (row == "MOSI data" ? words[stamp].mosi : words[stamp].miso) = json_text(line, "name");
  }
  for (const std::string& stamp : order) {
    const Word& w = words[stamp];
    if (w.mosi.size() != 2 || (w.miso != "00" && w.miso != "FF")) {
      out.error = "word at " + stamp + ": MOSI '" + w.mosi + "', data/command '" + w.miso + "'";
      return out;
    }
    out.bytes.push_back({w.miso == "FF", static_cast<uint8_t>(std::stoul(w.mosi, nullptr, 16))});
  }
  return out;
}

// "" when the two sequences are equal, else their lengths and the first byte that differs.
std::string first_difference(const std::vector<OledByte>& a, const std::vector<OledByte>& b) {
  const auto text = [](const std::vector<OledByte>& v, size_t i) {
    if (i >= v.size()) return std::string("nothing");
    return ::testing::PrintToString(v[i]);
  };
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size() || !(a[i] == b[i])) {
      return std::to_string(a.size()) + " bytes against " + std::to_string(b.size()) + "; byte " +
             std::to_string(i) + " is " + text(a, i) + " against " + text(b, i);
    }
  }
  return "";
}

TEST(RunnerVcdDecode, PanelBytesDecodeAlikeFromBothEnginesDumps) {
  test::ScratchDir dir;
  const std::string image = std::string(KEA_TARGET_IMAGE_DIR) + "/firmware.elf";
  const std::map<std::string, std::string> engines = {{"host", ""}, {"image", image}};
  std::map<std::string, Decoded> decoded;
  for (const auto& [engine, elf] : engines) {
    SCOPED_TRACE(engine);
    const std::string vcd = dir.path(engine + ".vcd");
    const EngineRun run = run_engine(elf, vcd);
    ASSERT_EQ(run.status, 0);
    Decoded& d = decoded[engine];
    d = sigrok_decode(vcd);
    ASSERT_EQ(d.error, "");
    // The start-up drawing went over the link: the set-up commands, display off first, and the
    // screen's pages of data; the panel was switched on.
    ASSERT_GT(d.bytes.size(), 3000u);
    EXPECT_EQ(d.bytes.front(), (OledByte{false, 0xAE}));
    EXPECT_TRUE(run.lit);
    // What the decoder reads is what the panel took, byte for byte with data/command.
    EXPECT_EQ(first_difference(d.bytes, run.link), "");
  }
  EXPECT_EQ(first_difference(decoded["host"].bytes, decoded["image"].bytes), "");
}

}  // namespace
