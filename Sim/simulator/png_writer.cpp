#include "png_writer.h"

#include <png.h>

#include <cstring>

#include "files.h"

namespace sim {

bool write_png(const std::string& path, int width, int height, bool rgb,
               const std::vector<uint8_t>& pixels, int scale) {
  const size_t channels = rgb ? 3 : 1;
  if (scale < 1 || width < 1 || height < 1 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * channels) {
    return false;
  }
  const size_t out_width = static_cast<size_t>(width) * static_cast<size_t>(scale);
  const size_t out_height = static_cast<size_t>(height) * static_cast<size_t>(scale);
  std::vector<png_byte> scaled(out_width * out_height * channels);
  for (size_t y = 0; y < out_height; ++y) {
    for (size_t x = 0; x < out_width; ++x) {
      const size_t from = ((y / static_cast<size_t>(scale)) * static_cast<size_t>(width) +
                           x / static_cast<size_t>(scale)) *
                          channels;
      std::memcpy(&scaled[(y * out_width + x) * channels], &pixels[from], channels);
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(out_width);
  image.height = static_cast<png_uint_32>(out_height);
  image.format = rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  // Encoded in memory first (libpng says how large), then written whole or not at all.
  const auto stride = static_cast<png_int_32>(out_width * channels);
  png_alloc_size_t bytes = 0;
  if (png_image_write_to_memory(&image, nullptr, &bytes, 0, scaled.data(), stride, nullptr) == 0) {
    png_image_free(&image);
    return false;
  }
  std::string encoded(bytes, '\0');
  const int ok =
      png_image_write_to_memory(&image, encoded.data(), &bytes, 0, scaled.data(), stride, nullptr);
  png_image_free(&image);
  std::string error;
  return ok != 0 && write_file_atomically(path, std::string_view(encoded.data(), bytes), error);
}

}  // namespace sim
