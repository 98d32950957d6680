// The firmware's telemetry record (App/Inc/telemetry.h) described for programs on the PC side:
// its frame, size and fields (name, type, offset, size, unit, meaning) as JSON, made from the
// record's one definition, TELEMETRY_FIELDS. `kea_sim --telemetry-layout` prints it and the host
// build writes it to build/host/telemetry_layout.json, which tools/scope reads.
#pragma once

#include <string>

namespace runner {

std::string telemetry_layout_json();

}  // namespace runner
