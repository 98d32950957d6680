// A user's files as the simulator's tools read and write them: a file is read whole and within a
// bound (a device or a huge file must not make a run read for ever), and written whole or not at
// all (a temporary file beside it, flushed to the disk, then renamed over it), so that a failed
// write never destroys what was there.
#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// The contents of the regular file at `path`, at most `max_bytes`; nullopt with the reason in
// `error` (naming the path) when it is missing, not a regular file, larger, or unreadable.
std::optional<std::string> read_file(const std::string& path, size_t max_bytes, std::string& error);

// Replaces the file at `path` with `bytes`, or leaves it as it was; false with the reason.
bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error);

// A file written as a stream and put in place only by commit(): until then the data goes to a
// temporary file in the same folder, which is removed if the object goes without a commit.
class OutputFile {
 public:
  // Creates the temporary file; ok() tells whether it could, error() why not.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool ok() const { return error_.empty() && stream_.good(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  std::ostream& stream() { return stream_; }
  // Flushes, syncs and renames the file into place; false (the old file kept) when any write
  // failed.
  bool commit();

 private:
  std::string path_;
  std::string temporary_;
  std::ofstream stream_;
  std::string error_;
  bool committed_ = false;
};

}  // namespace sim
