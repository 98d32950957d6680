// PTB4 is the NMI input out of reset: a switch to ground there raises a non-maskable interrupt
// that PRIMASK does not hold back, until the pin is made a GPIO (as the keys do with Switch2).
#include "KEA_gpio.h"
#include "KEY.h"
#include "test_support.h"

namespace {

int nmi_taken = 0;
void count_nmi() { ++nmi_taken; }

class NmiPin : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    nmi_taken = 0;
    table_.exception(2, count_nmi).activate();
  }
  // The pin pulled high, then switched to ground, then a little time for the core to notice.
  static void switch_to_ground() {
    sim::pin_input(PTB4, 1);
    sim::pin_input(PTB4, 0);
    sim::run_ms(0.01);
  }

 private:
  test::VectorTable table_;
};

TEST_F(NmiPin, LowPinRaisesTheNmiOutOfResetEvenWithInterruptsMasked) {
  struct Case {
    const char* what;
    bool masked;
  };
  for (const Case c : {Case{"interrupts on", false}, Case{"PRIMASK set", true}}) {
    SCOPED_TRACE(c.what);
    nmi_taken = 0;
    if (c.masked) __disable_irq();
    switch_to_ground();
    __enable_irq();
    EXPECT_EQ(nmi_taken, 1) << "one falling edge, one NMI";
    sim::pin_input(PTB4, 0);  // staying low raises no further one
    sim::run_ms(0.01);
    EXPECT_EQ(nmi_taken, 1);
  }
}

// Every way the pin is made a GPIO takes it from the NMI input: the switch reads pressed and
// raises nothing.
TEST_F(NmiPin, AGpioOnThePinTakesItFromTheNmi) {
  struct Case {
    const char* what;
    void (*configure)();
  };
  const Case cases[] = {
      {"key_init(Switch2)", [] { key_init(Switch2); }},
      {"key_init(KEY_MAX)", [] { key_init(KEY_MAX); }},
      {"gpio_init as an output", [] { gpio_init(PTB4, GPO, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.configure();
    EXPECT_EQ(SIM->SOPT0.read() & SIM_SOPT0_NMIE, 0u);
    EXPECT_EQ(SIM->SOPT0.read() & SIM_SOPT0_RSTPE, SIM_SOPT0_RSTPE) << "the reset pin stays";
    gpio_ddr(PTB4, GPI);
    switch_to_ground();
    EXPECT_EQ(nmi_taken, 0);
    EXPECT_EQ(key_get(Switch2), KEY_DOWN);
  }
}

}  // namespace
