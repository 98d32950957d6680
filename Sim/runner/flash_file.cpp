#include "flash_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files.h"
#include "flash_log_survey.h"
#include "parameters.h"
#include "run.h"
#include "sim_car.h"

namespace runner {

namespace {

// Takes the lock file beside the flash file; -1 when another run holds it. The lock file is
// removed by its holder while it still holds it, so a run that locked a file removed meanwhile
// tries again on the new one.
int take_lock(const std::string& lock_path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      throw InputError("flash file: cannot make its lock " + lock_path + ": " +
                       std::strerror(errno) + " (--flash FILE chooses another file)");
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return -1;
    }
    struct stat held {};
    struct stat named {};
    if (fstat(fd, &held) == 0 && stat(lock_path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return fd;
    }
    close(fd);
  }
  throw InputError("flash file: its lock " + lock_path + " keeps changing under this run");
}

// The tuning record the car's firmware keeps in the area: its gains.
constexpr uint32_t kRecordBytes = sizeof(my_data_t);

// The part of the contents that is not erased, in words: for a file of all zeros or random bytes.
std::string what_is_there(const std::string& bytes) {
  if (bytes.find_first_not_of('\0') == std::string::npos) return "every byte is 0x00";
  return "neither erased nor a record in it";
}

}  // namespace

FlashFile::FlashFile(std::string path) : path_(std::move(path)), lock_path_(path_ + ".lock") {
  std::error_code ec;
  if (std::filesystem::is_directory(path_, ec)) {
    throw InputError("flash file " + path_ + ": a directory, not a file");
  }
  lock_fd_ = take_lock(lock_path_);
  if (lock_fd_ < 0) {
    throw InputError("flash file " + path_ + ": in use by another run (it holds " + lock_path_ +
                     "); give this run another file with --flash");
  }
  exists_ = std::filesystem::exists(path_, ec) || ec;
  if (!exists_) return;
  std::string error;
  const std::optional<std::string> contents = sim::read_file(path_, sim::kFlashFileBytes, error);
  if (!contents || contents->size() != sim::kFlashFileBytes) {
    const std::string why =
        contents ? path_ + ": " + std::to_string(contents->size()) + " bytes, not the " +
                       std::to_string(sim::kFlashFileBytes) + " of the parameter sectors"
                 : error;
    throw InputError("flash file " + why + " (--flash none runs without one)");
  }
  contents_ = *contents;
  const sim::FlashLogSurvey survey = sim::survey_flash_log(
      {reinterpret_cast<const uint8_t*>(contents_.data()), contents_.size()}, kRecordBytes);
  if (survey.unreadable()) {
    const std::string kept = path_ + ".damaged";
    std::string ignored;
    const bool copied = sim::write_file_atomically(kept, contents_, ignored);
    notes_.push_back("flash file " + path_ + " holds no valid record (" + what_is_there(contents_) +
                     "): the firmware's store starts it afresh" +
                     (copied ? "; the old contents are kept in " + kept : ""));
  } else if (survey.newest_damaged) {
    notes_.push_back("flash file " + path_ +
                     ": its newest record is damaged; the firmware's store "
                     "skips it and loads the one before it (sequence " +
                     std::to_string(survey.newest_sequence.value_or(0)) + ")");
  }
}

FlashFile::~FlashFile() {
  if (lock_fd_ >= 0) {
    unlink(lock_path_.c_str());
    close(lock_fd_);
  }
}

void FlashFile::load() const {
  std::string error;
  if (!exists_) {
    sim::flash_erase_sectors(sim::kFlashFileFirstSector, sim::kFlashFileLastSector);
  } else if (!sim::flash_load_bytes(contents_, &error)) {
    throw InputError("flash file " + path_ + ": " + error);
  }
}

bool FlashFile::save(std::string& error) const {
  return sim::write_file_atomically(path_, sim::flash_file_bytes(), error);
}

}  // namespace runner
