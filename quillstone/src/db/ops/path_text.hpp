// Path text helpers of the path operations. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillstone::db::ops {

// Without its trailing "/" characters; "/" stays "/"; two or more slashes only become "".
std::string trim_trailing_slashes(std::string_view path);
// The directory without trailing "/", then "/", then the name without leading "/"; under
// the root (nothing left of the directory) "/" and the trimmed name.
std::string join_trimmed_child_path(std::string_view dir_path, std::string_view name);

}  // namespace quillstone::db::ops
