/*
 * Finds the password and, when it lies in a file, reads it only after checking the opened file.
 * resolvePassword() stops at the first source that was given: a password file that cannot be read
 * is an error, not a reason to try the environment.
 */
#include "probe/credentials.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varn::probe {

namespace {

constexpr std::size_t kMaxPasswordLine = 64 * 1024;

Error fileError(const std::string& path, std::string_view why) {
  return Error::of(ErrorKind::Other, fmt::format("password file {}: {}", path, why));
}

// Owns one descriptor. Copying is deleted because two owners would close the same number twice,
// possibly hitting a file opened in between.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> readPasswordFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return fileError(path, std::strerror(errno));
  struct stat status {};
  // Checks the open descriptor rather than the path, so the file examined is the one read even if
  // the path is replaced meanwhile.
  if (::fstat(file.get(), &status) != 0) return fileError(path, std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return fileError(path, "not a regular file");
  // Only the read bit for others counts: mode 0640 passes, 0644 is refused.
  if ((status.st_mode & S_IROTH) != 0) {
    return fileError(path, fmt::format("readable by others (mode {:04o}); refused, run chmod o-rwx",
                                       status.st_mode & 07777));
  }

  std::string content;
  char chunk[4096];
  // Stops at a line feed, at the end of the file or past the limit. As the size is tested before
  // each read, content holds at most 65536 + 4096 bytes.
  while (content.find('\n') == std::string::npos && content.size() <= kMaxPasswordLine) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fileError(path, std::strerror(errno));
    if (got == 0) break;
    content.append(chunk, static_cast<std::size_t>(got));
  }
  // Without a line feed find() gives npos, and substr() then takes the whole content; an empty
  // file yields an empty password.
  std::string line = content.substr(0, content.find('\n'));
  if (line.size() > kMaxPasswordLine) return fileError(path, "first line longer than 64 KiB");
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

Result<std::string> resolvePassword(const Options& options, const char* environmentPassword) {
  // Tests whether the option was given, not whether it has text, so an explicitly empty password
  // wins over the other sources.
  if (options.password) return *options.password;
  if (!options.passwordFile.empty()) return readPasswordFile(options.passwordFile);
  return std::string(environmentPassword != nullptr ? environmentPassword : "");
}

}  // namespace varn::probe
