// The firmware's RAM on the host: the variables of the firmware's units, which the linker
// gathers into one region (firmware_ram.ld). Their bytes as the program starts, before any code
// has run (initialised variables at their values, the others zero), are what the chip's start-up
// gives them; a power-on reset of the host engine puts those bytes back.
#pragma once

namespace sim {

void restore_firmware_ram();

}  // namespace sim
