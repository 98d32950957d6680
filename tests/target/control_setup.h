// The set-up the control units need before their first step. Both the emulator's test image and
// the host build's side of the equality test run this same source, so that both start alike.
#pragma once

extern "C" void control_setup();
