// I/O error value of the engine: a kind plus either an operating-system error number or a
// message. Plain data; copy and share freely between threads.
#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace lumidex::common {

enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  WriteZero,
  Interrupted,
  Other,
};

const char* io_error_kind_name(IoErrorKind kind);

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::optional<int> os_code;  // set for errors reported by the operating system
  std::string message;         // the system's message, or the error's own text

  // The error for an errno value; the kind follows the usual mapping (ENOENT -> NotFound...).
  static IoError from_errno(int code);
  // An error built from a text.
  static IoError custom(IoErrorKind kind, std::string message);

  // "<message> (os error N)" for operating-system errors, else the message.
  std::string display() const;
  // Os { code: N, kind: K, message: "..." } or Custom { kind: K, error: "..." }.
  std::string debug() const;
};

template <typename T>
using IoResult = tl::expected<T, IoError>;

inline tl::unexpected<IoError> io_fail(IoErrorKind kind, std::string message) {
  return tl::unexpected(IoError::custom(kind, std::move(message)));
}

// The standard texts of short reads and corrupted data.
inline constexpr const char* kFailedToFillWholeBuffer = "failed to fill whole buffer";

}  // namespace lumidex::common
