// Trimming of Unicode white space (the White_Space property, not only ASCII blanks) from
// the ends of UTF-8 text. The results are views into the argument.
//
// Thread-safety: pure functions.
#pragma once

#include <string_view>

namespace platform::text {

// The text without leading White_Space characters.
std::string_view trim_start(std::string_view text) noexcept;

// The text without trailing White_Space characters.
std::string_view trim_end(std::string_view text) noexcept;

// The text without leading and trailing White_Space characters.
inline std::string_view trim(std::string_view text) noexcept {
  return trim_end(trim_start(text));
}

// True when the text is empty or consists of White_Space characters only.
inline bool is_blank(std::string_view text) noexcept { return trim_start(text).empty(); }

}  // namespace platform::text
