// IoError: an input/output failure of the server's own sockets and files, either an
// operating-system error code or a fixed message with a kind ("could not resolve to any
// address"). Its debug form, printed when start-up fails, names the code, the kind and the
// system's message:
//   Os { code: 98, kind: AddrInUse, message: "Address already in use" }
//   Custom { kind: InvalidInput, error: "could not resolve to any address" }
// Plain value; copy it freely between threads.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace quillstone_server::web {

struct IoError {
  std::error_code code;  // set for operating-system errors
  std::string kind;      // the kind's name ("AddrInUse", "InvalidInput", ...)
  std::string message;

  static IoError from_code(std::error_code code);
  static IoError custom(std::string kind, std::string message);

  // The message, followed by " (os error N)" for an operating-system error.
  std::string to_string() const;
  std::string debug_string() const;
};

// The kind's name for an errno value ("AddrInUse", "PermissionDenied", ...; "Uncategorized"
// for the rest).
std::string_view errno_kind_name(int code);

}  // namespace quillstone_server::web
