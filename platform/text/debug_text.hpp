// Debug renderings of texts for error messages and log fields: a quoted, escaped literal
// and the None / Some("...") form of an optional text. Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// The text enclosed in double quotes; quotes, backslashes and control characters are
// escaped (\" \\ \t \r \n \0, other control characters as \u{..}); bytes that are not
// valid UTF-8 appear as \xNN.
std::string debug_quoted(std::string_view text);

// None, or Some("...") with the quoted text.
std::string debug_optional(const std::optional<std::string>& text);

}  // namespace platform::text
