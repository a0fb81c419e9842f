/*
 * Builds and formats IoError values. from_errno maps a handful of errno codes to kinds and keeps
 * the code together with the system's message. custom keeps only a kind and a text. display and
 * debug choose their form by whether os_code is set.
 */
#include "lumidex-common/io_error.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "lumidex-common/debug_text.hpp"

namespace lumidex::common {

const char* io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Other: return "Other";
  }
  // Reached only for a value outside the enumerators, since every case returns.
  return "Other";
}

IoError IoError::from_errno(int code) {
  // Codes not listed below fall to Other but still keep their number and message.
  IoErrorKind kind = IoErrorKind::Other;
  switch (code) {
    case ENOENT: kind = IoErrorKind::NotFound; break;
    case EACCES:
    case EPERM: kind = IoErrorKind::PermissionDenied; break;
    case EEXIST: kind = IoErrorKind::AlreadyExists; break;
    case EAGAIN: kind = IoErrorKind::WouldBlock; break;
    case EINVAL: kind = IoErrorKind::InvalidInput; break;
    case EINTR: kind = IoErrorKind::Interrupted; break;
    default: break;
  }
  char buf[256];
  // GNU strerror_r returns the message pointer (possibly not buf).
  const char* msg = strerror_r(code, buf, sizeof buf);
  // The message is copied into the IoError's std::string here, before buf goes out of scope.
  return IoError{kind, code, msg};
}

IoError IoError::custom(IoErrorKind kind, std::string message) {
  return IoError{kind, std::nullopt, std::move(message)};
}

std::string IoError::display() const {
  // An operating-system error with code 13 shows as its message followed by " (os error 13)".
  if (os_code) return fmt::format("{} (os error {})", message, *os_code);
  return message;
}

std::string IoError::debug() const {
  if (os_code) {
    // The doubled braces are fmt escapes that print literal braces.
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *os_code, io_error_kind_name(kind),
                       debug_quoted(message));
  }
  return fmt::format("Custom {{ kind: {}, error: {} }}", io_error_kind_name(kind), debug_quoted(message));
}

}  // namespace lumidex::common
