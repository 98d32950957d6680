// Writes pictures of the simulated panels as PNG files (libpng's simplified interface).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// A picture of width x height pixels, rows from the top: one byte per pixel (grey) or three
// (red, green, blue). Each pixel becomes a square of scale x scale. The file is written whole or
// not at all. Returns false when the picture does not fit its size or the file cannot be written.
bool write_png(const std::string& path, int width, int height, bool rgb,
               const std::vector<uint8_t>& pixels, int scale);

}  // namespace sim
