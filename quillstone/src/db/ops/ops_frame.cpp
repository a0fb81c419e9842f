/*
 * Out-of-line helpers of the frame: the ERROR event for a failed operation and the
 * "None"/"Some(...)" log forms of optional span values.
 */
#include "quillstone/src/db/ops/ops_frame.hpp"

#include <fmt/format.h>

namespace quillstone::db::ops::detail {

void log_ops_failure(const StoreError& error) {
  // The event has an empty message; the error travels as a field holding its debug_string.
  QLOG_ERROR(kOpsTarget, "", {"error", platform::log::display(error.debug_string())});
}

std::string debug_optional(const std::optional<std::string>& value) {
  return quote_debug_optional(value);
}

std::string debug_optional(const std::optional<std::int64_t>& value) {
  return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace quillstone::db::ops::detail
