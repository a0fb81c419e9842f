/*
 * Turns operating-system error codes and fixed messages into IoError values and renders them as
 * plain or debug text. from_code fills the code, kind and message from a std::error_code, while
 * custom leaves the code empty. Both renderers choose their layout by whether the code is set, so
 * a custom error never prints an os error number.
 */
#include "quillstone-server/src/web/io_error.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "quillstone/src/store_error.hpp"

namespace quillstone_server::web {

// EPERM and EACCES both map to PermissionDenied, and ENAMETOOLONG is reported as InvalidFilename.
// Any value not listed, 0 included, gives "Uncategorized".
std::string_view errno_kind_name(int code) {
  switch (code) {
    case EPERM:
    case EACCES: return "PermissionDenied";
    case ENOENT: return "NotFound";
    case EINTR: return "Interrupted";
    case EEXIST: return "AlreadyExists";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case EINVAL: return "InvalidInput";
    case ENOSPC: return "StorageFull";
    case EROFS: return "ReadOnlyFilesystem";
    case EPIPE: return "BrokenPipe";
    case EAGAIN: return "WouldBlock";
    case EADDRINUSE: return "AddrInUse";
    case EADDRNOTAVAIL: return "AddrNotAvailable";
    case ENETDOWN: return "NetworkDown";
    case ENETUNREACH: return "NetworkUnreachable";
    case ECONNABORTED: return "ConnectionAborted";
    case ECONNRESET: return "ConnectionReset";
    case ENOTCONN: return "NotConnected";
    case ETIMEDOUT: return "TimedOut";
    case ECONNREFUSED: return "ConnectionRefused";
    case EHOSTUNREACH: return "HostUnreachable";
    case ENAMETOOLONG: return "InvalidFilename";
    case ENOMEM: return "OutOfMemory";
    default: return "Uncategorized";
  }
}

IoError IoError::from_code(std::error_code code) {
  IoError error;
  error.code = code;
  // Only generic and system category values are errno numbers. A code from any other category gets
  // "Other", so its value is never read as an errno.
  error.kind = std::string(code.category() == std::generic_category() ||
                                   code.category() == std::system_category()
                               ? errno_kind_name(code.value())
                               : "Other");
  error.message = code.message();
  return error;
}

IoError IoError::custom(std::string kind, std::string message) {
  IoError error;
  error.kind = std::move(kind);
  error.message = std::move(message);
  return error;
}

std::string IoError::to_string() const {
  // An error_code is true only for a nonzero value, so a from_code with value 0 renders like a
  // custom error. Example: code 98 gives "Address already in use (os error 98)".
  if (code) return fmt::format("{} (os error {})", message, code.value());
  return message;
}

std::string IoError::debug_string() const {
  if (code) {
    // Doubled braces are fmt's escape for literal braces. The message goes through quote_debug,
    // which gives the quoted form seen in the header's examples.
    return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", code.value(), kind,
                       quillstone::quote_debug(message));
  }
  return fmt::format("Custom {{ kind: {}, error: {} }}", kind, quillstone::quote_debug(message));
}

}  // namespace quillstone_server::web
