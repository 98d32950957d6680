// The simulated flash's parameter sectors kept in a file between runs: the team's saved gains.
// While a run has the file it holds a lock on it (a second run on the same file is refused, not
// silently merged); the file is read whole and within its size before the run starts, and a
// damaged one is reported before the firmware's store reinitialises it (the old contents are
// kept beside it); at the end it is written whole or not at all.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace runner {

class FlashFile {
 public:
  // Takes the file for this run: locks it and reads it. Throws InputError (naming the file) when
  // another run holds it, it is no regular file, or its size is not the parameter sectors'.
  explicit FlashFile(std::string path);
  ~FlashFile();
  FlashFile(const FlashFile&) = delete;
  FlashFile& operator=(const FlashFile&) = delete;

  const std::string& path() const { return path_; }
  // What the file holds, for the start of the run: a damaged or foreign file, a damaged newest
  // record that the store will skip. Empty when there is nothing to say.
  const std::vector<std::string>& notes() const { return notes_; }
  // Puts the file's contents into the current simulator's flash (erased when there is no file).
  void load() const;
  // Writes the current simulator's parameter sectors to the file; false with the reason.
  bool save(std::string& error) const;

 private:
  std::string path_;
  std::string lock_path_;
  int lock_fd_ = -1;
  bool exists_ = false;
  std::string contents_;
  std::vector<std::string> notes_;
};

}  // namespace runner
