#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sim {

namespace {

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The folder a path's file lives in, and its name.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file that exists and is no regular file (a terminal, /dev/null, a pipe) is written in place:
// there is nothing to replace atomically, and a rename over it would replace the device.
bool is_special(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The permissions a new file gets: those of the file it replaces, else the usual ones.
mode_t mode_for(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Makes an empty temporary file beside `path`; its name, or "" with the reason in `error`.
std::string make_temporary(const std::string& path, std::string& error) {
  std::string name = folder_of(path) + "/." + name_of(path) + ".XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = mkstemp(buffer.data());
  if (fd < 0) {
    error =
        system_error("cannot write " + path + " (no file can be made in " + folder_of(path) + ")");
    return {};
  }
  fchmod(fd, mode_for(path));
  close(fd);
  return std::string(buffer.data());
}

// Syncs a written file to the disk, then renames it over `path`.
bool put_in_place(const std::string& temporary, const std::string& path, std::string& error) {
  const int fd = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced || rename(temporary.c_str(), path.c_str()) != 0) {
    error = system_error("cannot write " + path);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> read_file(const std::string& path, size_t max_bytes,
                                     std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = system_error(path);
    return std::nullopt;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = path + ": not a regular file";
    return std::nullopt;
  }
  const auto too_large = [&](uint64_t bytes) {
    close(fd);
    error = path + ": " + std::to_string(bytes) + " bytes, more than the " +
            std::to_string(max_bytes) + " it may hold";
    return std::nullopt;
  };
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large(st.st_size);
  std::string contents;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = system_error(path);
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    contents.append(buffer, static_cast<size_t>(n));
    if (contents.size() > max_bytes) return too_large(contents.size());
  }
  close(fd);
  return contents;
}

bool write_file_atomically(const std::string& path, std::string_view bytes, std::string& error) {
  OutputFile out(path);
  if (out.ok()) out.stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out.commit()) return true;
  error = out.error();
  return false;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (is_special(path_)) {
    stream_.open(path_, std::ios::binary);
  } else {
    temporary_ = make_temporary(path_, error_);
    if (!temporary_.empty()) stream_.open(temporary_, std::ios::binary | std::ios::trunc);
  }
  if (error_.empty() && !stream_) error_ = system_error("cannot write " + path_);
}

OutputFile::~OutputFile() {
  if (!committed_ && !temporary_.empty()) {
    stream_.close();
    unlink(temporary_.c_str());
  }
}

bool OutputFile::commit() {
  if (committed_) return error_.empty();
  committed_ = true;
  stream_.flush();
  const bool written = error_.empty() && stream_.good();
  stream_.close();
  if (!written || stream_.fail()) {
    if (error_.empty()) error_ = "cannot write " + path_ + ": a write failed (disk full?)";
    if (!temporary_.empty()) unlink(temporary_.c_str());
    return false;
  }
  if (temporary_.empty()) return true;
  return put_in_place(temporary_, path_, error_);
}

}  // namespace sim
