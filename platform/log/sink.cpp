#include "platform/log/sink.hpp"

#include <unistd.h>

#include <cerrno>

namespace platform::log {

void StdoutSink::write(Level, std::string_view line) {
  // One write of the whole line keeps lines of concurrent threads apart.
  thread_local std::string buffer;
  buffer.assign(line);
  buffer += '\n';
  const char* data = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failing standard output
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void CaptureSink::write(Level, std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> CaptureSink::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string CaptureSink::text() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    out += '\n';
  }
  return out;
}

void CaptureSink::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace platform::log
