#include "driver/observe/rolling_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

namespace varn::driver::observe {
namespace {

std::string localDate(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::int64_t nanosecondOfSecond(std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  // The remainder is negative for times before the epoch; adding a second and reducing again maps
  // -1 to 999999999.
  return ((ns.count() % 1000000000) + 1000000000) % 1000000000;
}

// Creates `directory` and every missing parent of it readable by their owner only, as the files
// in it are. A directory that exists already keeps the mode its owner gave it.
std::error_code makePrivateDirectories(const std::string& directory) {
  std::filesystem::path built;
  for (const std::filesystem::path& part : std::filesystem::path(directory)) {
    built /= part;
    if (part.empty()) continue;  // after a trailing "/"
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::error_code(errno, std::generic_category());
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec) && !ec) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  return ec;
}

}  // namespace

RollingFile::RollingFile(std::string prefix, std::string extension)
    : prefix_(std::move(prefix)), extension_(std::move(extension)) {}

RollingFile::~RollingFile() {
  close();
}

void RollingFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool RollingFile::needNewFile(const std::string& date) const {
  if (fd_ < 0 || date != date_) return true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return true;
  // The size is looked at only before a write, so one flush may carry a file past the limit; a
  // file of exactly kMaxBytes is still used.
  return st.st_size > kMaxBytes;
}

void RollingFile::openNew(const std::string& directory, const std::string& date,
                          std::chrono::system_clock::time_point now) {
  close();
  date_ = date;
  if (directory.empty()) return;
  if (const std::error_code ec = makePrivateDirectories(directory)) {
    report(fmt::format("cannot create the directory {}: {}", directory, ec.message()));
    return;
  }
  std::string path =
      fmt::format("{}{}_{}_{}{}", directory, prefix_, date, nanosecondOfSecond(now), extension_);
  // The files hold SQL texts and bound values: readable by their owner only. An existing file or
  // a link of that name is never written through.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    report(fmt::format("cannot create {}: {}", path, std::strerror(errno)));
    return;
  }
  fd_ = fd;
  path_ = std::move(path);
  lastFailure_.clear();
}

void RollingFile::report(const std::string& failure) {
  if (failure == lastFailure_) return;
  lastFailure_ = failure;
  std::fprintf(stderr, "varn: %s\n", failure.c_str());
}

bool RollingFile::flush(const std::string& directory, std::chrono::system_clock::time_point now) {
  if (pending_.empty()) return fd_ >= 0;
  const std::string date = localDate(now);
  if (needNewFile(date)) openNew(directory, date, now);
  if (fd_ < 0) {
    // Keep the newest text, whole lines only.
    if (pending_.size() > kMaxPending) {
      // The cut falls at the first line feed within the last 4 MiB, half of kMaxPending, so the
      // next failed flushes need not trim again at once. Without a line feed there, all of it is
      // dropped.
      const std::size_t cut = pending_.find('\n', pending_.size() - kMaxPending / 2);
      pending_.erase(0, cut == std::string::npos ? pending_.size() : cut + 1);
    }
    return false;
  }
  std::string_view data = pending_;
  while (!data.empty()) {
    const ssize_t n = ::write(fd_, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A full disk loses this batch rather than stalling every caller behind the writer.
      report(fmt::format("cannot write {}: {}", path_, std::strerror(errno)));
      break;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  // Cleared after a failed write too: true tells that a file was open, not that all the text
  // reached it.
  pending_.clear();
  return true;
}

}  // namespace varn::driver::observe
