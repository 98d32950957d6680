// The host's stand-in for the resident component in flash: the entry points of the resident
// service table at their addresses, as tokens of the host functions.
#pragma once

namespace sim {

class FlashModel;
class PointerTokens;

// Writes the table once into the flash model; power-on reset keeps the flash as it is.
void install_resident_component(FlashModel& flash, PointerTokens& tokens);

}  // namespace sim
