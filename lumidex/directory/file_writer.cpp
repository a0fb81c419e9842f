/*
 * Owns one descriptor. `write` may accept fewer bytes than it is given and returns the count.
 * `finish` syncs and closes once; after that every call returns InvalidInput.
 */
#include "lumidex/directory/file_writer.hpp"

#include <unistd.h>

#include <cerrno>

namespace lumidex::directory {

using common::IoError;
using common::IoErrorKind;

FileWriter::~FileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

common::IoResult<std::size_t> FileWriter::write(common::Bytes data) {
  if (fd_ < 0) return common::io_fail(IoErrorKind::InvalidInput, "writer already finished");
  if (data.empty()) return std::size_t{0};
  const ssize_t n = ::write(fd_, data.data(), data.size());
  if (n < 0) return tl::unexpected(IoError::from_errno(errno));
  return static_cast<std::size_t>(n);
}

common::IoResult<void> FileWriter::finish() {
  if (fd_ < 0) return common::io_fail(IoErrorKind::InvalidInput, "writer already finished");
  const int fd = fd_;
  // Cleared before the sync, so a failed fdatasync or close still leaves the writer finished, and
  // the destructor never closes the descriptor a second time.
  fd_ = -1;
  if (::fdatasync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return tl::unexpected(IoError::from_errno(e));
  }
  if (::close(fd) != 0) return tl::unexpected(IoError::from_errno(errno));
  return {};
}

}  // namespace lumidex::directory
