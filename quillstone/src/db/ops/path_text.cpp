/*
 * Pure string trimming and joining for path text, with no parsing or checking of path segments.
 */
#include "quillstone/src/db/ops/path_text.hpp"

namespace quillstone::db::ops {

std::string trim_trailing_slashes(std::string_view path) {
  if (path == "/") return "/";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

std::string join_trimmed_child_path(std::string_view dir_path, std::string_view name) {
  while (!dir_path.empty() && dir_path.back() == '/') dir_path.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  std::string out(dir_path);
  // Only one "/" is added, since trailing slashes of the directory and leading slashes of the name
  // were removed. Example: "/a/" and "/b" give "/a/b".
  out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace quillstone::db::ops
