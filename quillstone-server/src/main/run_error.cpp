/*
 * Renders a RunError by visiting its variant. Store and input/output errors use their own
 * debug_string or to_string. A plain message is quoted in the debug form and returned as is in the
 * display form. The process entry prints the debug form after "Error: ".
 */
#include "quillstone-server/src/main/run_error.hpp"

namespace quillstone_server {

std::string RunError::debug_string() const {
  struct Visitor {
    std::string operator()(const quillstone::StoreError& e) const { return e.debug_string(); }
    std::string operator()(const web::IoError& e) const { return e.debug_string(); }
    std::string operator()(const Message& m) const { return quillstone::quote_debug(m.text); }
  };
  return std::visit(Visitor{}, error_);
}

std::string RunError::to_string() const {
  struct Visitor {
    std::string operator()(const quillstone::StoreError& e) const { return e.to_string(); }
    std::string operator()(const web::IoError& e) const { return e.to_string(); }
    std::string operator()(const Message& m) const { return m.text; }
  };
  return std::visit(Visitor{}, error_);
}

}  // namespace quillstone_server
