/*
 * Holds the lock requests for the writer and meta lock files, the default read path that wraps a
 * file handle in a slice, and the check for plain file names.
 */
#include "lumidex/directory/directory.hpp"

#include "lumidex-common/debug_text.hpp"

namespace lumidex::directory {

const LockRequest& writer_lock_request() {
  static const LockRequest r{std::string(kWriterLockFileName), false};
  return r;
}

const LockRequest& meta_lock_request() {
  static const LockRequest r{std::string(kMetaLockFileName), true};
  return r;
}

tl::expected<FileSlice, OpenReadError> Directory::open_read(std::string_view path) const {
  auto handle = get_file_handle(path);
  if (!handle) return tl::unexpected(handle.error());
  return FileSlice(std::move(*handle));
}

bool is_plain_file_name(std::string_view path) {
  // For example, "seg.idx" and "..x" pass, while "", "..", "a/b" and names holding a NUL byte are
  // refused.
  if (path.empty() || path == "." || path == "..") return false;
  return path.find('/') == std::string_view::npos && path.find('\0') == std::string_view::npos;
}

IoError not_a_plain_file_name(std::string_view path) {
  return IoError::custom(common::IoErrorKind::InvalidInput,
                         "Path " + common::debug_quoted(path) + " is not a plain file name.");
}

}  // namespace lumidex::directory
