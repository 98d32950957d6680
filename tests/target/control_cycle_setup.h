// The board as main leaves it right before it enables interrupts, for running the control cycle
// pit0_irq by hand: the four PWM outputs at duty 0, LED0, the encoders, both periodic timers
// (their interrupts not enabled) and the four guide-wire channels. The reference tables' tests
// run this same source on the host build and in the image on the emulated core.
#pragma once

extern "C" void control_cycle_setup();
