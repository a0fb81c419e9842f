// RunError: why the start-up sequence ended, as the process entry prints it. One of a store
// error (database, [oidc]), an input/output error (binding, serving, directories) or a plain
// message (the MCP help file). Plain value.
#pragma once

#include <string>
#include <variant>

#include "quillstone-server/src/web/io_error.hpp"
#include "quillstone/src/store_error.hpp"

namespace quillstone_server {

class RunError {
 public:
  struct Message {
    std::string text;
  };

  RunError(quillstone::StoreError e) : error_(std::move(e)) {}  // NOLINT: implicit on purpose
  RunError(web::IoError e) : error_(std::move(e)) {}             // NOLINT
  static RunError message(std::string text) { return RunError(Message{std::move(text)}); }

  // StoreError: Kind("message"); IoError: Os {...} / Custom {...}; message: "text".
  std::string debug_string() const;
  std::string to_string() const;

  const std::variant<quillstone::StoreError, web::IoError, Message>& value() const { return error_; }

 private:
  explicit RunError(Message m) : error_(std::move(m)) {}
  std::variant<quillstone::StoreError, web::IoError, Message> error_;
};

}  // namespace quillstone_server
