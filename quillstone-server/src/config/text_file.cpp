/*
 * Reads a whole file into a string through POSIX open and read, then checks that the bytes are
 * valid UTF-8. Failures come back as message text, not as exceptions.
 */
#include "quillstone-server/src/config/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"

namespace quillstone_server::config {
namespace {

std::string os_error(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

}  // namespace

tl::expected<std::string, std::string> read_utf8_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(os_error(errno));
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A read interrupted by a signal is simply retried.
      if (errno == EINTR) continue;
      // errno is saved before close, because close may overwrite it.
      const int code = errno;
      ::close(fd);
      return tl::unexpected(os_error(code));
    }
    // A read returning zero marks end of file.
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!platform::text::is_valid_utf8(text)) {
    return tl::unexpected(std::string("stream did not contain valid UTF-8"));
  }
  return text;
}

}  // namespace quillstone_server::config
