// The fault hooks: the report of a failed check, the character output of formatted messages and
// the handler of interrupts without a handler of their own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "KEA_gpio.h"
#include "KEA_uart.h"
#include "LED.h"
#include "fault_hooks.h"
#include "test_support.h"

namespace {

constexpr int kLed0Pin = PTG0;
constexpr uint32_t kGpioB = 0x400FF040u;  // ports E-H, LED0's block

// What happened, in order: "msg" as the first character of a message goes out, "LED0=<level>"
// as LED0's driven level changes, each with its virtual time.
struct Timeline {
  struct Event {
    std::string what;
    double seconds;
  };
  std::vector<Event> events;
  sim::PinObserver observer{[this](int pin, int level) {
    if (pin == kLed0Pin) events.push_back({"LED0=" + std::to_string(level), sim::now_seconds()});
  }};
  Timeline() {
    sim::uart_sink(0, [this](char ch) {
      if (ch == 'A') events.push_back({"msg", sim::now_seconds()});
    });
  }
  ~Timeline() { sim::uart_sink(0, nullptr); }
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.what);
    return out;
  }
};

// Clocks and UART0 as start-up leaves them, so that messages go out at 115200 baud.
class FaultHooks : public test::SimTest {
 protected:
  void SetUp() override {
    test::SimTest::SetUp();
    start_clocks();
    uart_init(UART0, 115200);
  }
};

TEST_F(FaultHooks, AssertionMessageRepeatsEverySecondWithLed0Toggling) {
  led_init(LED0);
  Timeline timeline;
  const sim::Halt halt = sim::catch_halt([] { assert_failed("Board/src/some_unit.cpp", 34); });
  ASSERT_TRUE(halt.halted);
  const std::string message = "Assertion failed in Board/src/some_unit.cpp at line 34\n";
  EXPECT_EQ(halt.uart0, message + message);
  ASSERT_EQ(timeline.order(), (std::vector<std::string>{"msg", "LED0=0", "msg", "LED0=1"}));
  const auto& e = timeline.events;
  EXPECT_NEAR(e[2].seconds - e[0].seconds, 1.0, 0.02);  // messages about a second apart
  EXPECT_NEAR(e[3].seconds - e[1].seconds, 1.0, 0.02);  // LED0 blinks with a 2 s period
}

TEST_F(FaultHooks, AssertionBeforeLed0IsAnOutputStillReportsAndLeavesLed0Alone) {
  sim::log_start();
  // A check failing in the pin driver itself: toggling LED0 would fail the same kind of check.
  const test::AssertionReport report =
      test::expect_assertion("Chip/src/KEA_gpio.cpp", [] { gpio_turn(PTA5); });
  EXPECT_EQ(report.repeats, 2);  // one message per pass, nothing from a nested report
  for (const auto& a : sim::log_take()) {
    EXPECT_FALSE(a.write && a.address >= kGpioB && a.address < kGpioB + 0x1C)
        << sim::register_name(a.address, a.width);
  }
  EXPECT_EQ(sim::pin_output(kLed0Pin), -1);
}

TEST_F(FaultHooks, CharacterOutputSendsTheByteAndReturnsItSignExtended) {
  struct Case {
    unsigned char byte;
    int returned;
  };
  const Case cases[] = {{'A', 65},    {'\n', 10},  {0, 0},    {0x7F, 127},
                        {0x80, -128}, {0xE9, -23}, {0xFF, -1}};
  std::string sent_bytes;
  for (const Case& c : cases) {
    EXPECT_EQ(enter_fputc(static_cast<char>(c.byte)), c.returned) << "byte " << int{c.byte};
    sent_bytes += static_cast<char>(c.byte);
  }
  sim::run_ms(2);
  EXPECT_EQ(sim::uart_take(0), sent_bytes);
}

TEST_F(FaultHooks, DefaultHandlerMakesLed0AnOutputAndBlinksItSilently) {
  Timeline timeline;
  const sim::Halt halt = sim::catch_halt([] { default_isr(); });
  ASSERT_TRUE(halt.halted);
  EXPECT_EQ(halt.uart0, "");
  EXPECT_GE(sim::pin_output(kLed0Pin), 0);
  // Initialised off, then toggled once per second.
  const auto order = timeline.order();
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
            (std::vector<std::string>{"LED0=1", "LED0=0", "LED0=1"}));
  const auto& e = timeline.events;
  EXPECT_NEAR(e[e.size() - 1].seconds - e[e.size() - 2].seconds, 1.0, 0.01);
}

TEST_F(FaultHooks, InterruptWithTheImagesDefaultEntryEndsInTheDefaultHandler) {
  struct Case {
    const char* what;
    int exception;
    std::function<void()> pend;
  };
  const auto irq = [](IRQn_Type n) {
    return [n] {
      NVIC_EnableIRQ(n);
      NVIC->ISPR.write(1u << n);
    };
  };
  const Case cases[] = {
      {"FTMRE", 16 + FTMRE_IRQn, irq(FTMRE_IRQn)},
      {"ICS", 16 + ICS_IRQn, irq(ICS_IRQn)},
      {"MSCAN transmit", 16 + MSCAN_Tx_IRQn, irq(MSCAN_Tx_IRQn)},
      {"KBI1", 16 + KBI1_IRQn, irq(KBI1_IRQn)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The image's own table is the one in use after reset (VTOR 0).
    ASSERT_EQ(__VECTOR_TABLE[c.exception].handler, &default_isr);
    std::vector<std::vector<int>> active_at_toggle;
    sim::PinObserver observer([&](int pin, int) {
      if (pin == kLed0Pin) active_at_toggle.push_back(sim::active_exceptions());
    });
    const sim::Halt halt = sim::catch_halt(c.pend);
    ASSERT_TRUE(halt.halted);
    EXPECT_EQ(halt.uart0, "");
    EXPECT_EQ(sim::exceptions_taken(c.exception), 1u);
    ASSERT_FALSE(active_at_toggle.empty());
    EXPECT_EQ(active_at_toggle.back(), std::vector<int>{c.exception});  // blinking in the handler
  }
}

}  // namespace
