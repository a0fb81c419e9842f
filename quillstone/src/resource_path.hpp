// Resource paths and entry names: the entry-name rule, the strict parse of absolute path
// text into a ResourcePath, the lenient normalisation of client path text ("." and ".."
// resolved, missing or doubled slashes tolerated), and joining and splitting of paths.
// Every failure is StoreError InvalidInput with a fixed message. Pure functions: any thread.
#pragma once

#include "quillstone/src/store_error.hpp"

#include <tl/expected.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillstone {

// A parsed absolute path: its names from the root downwards; the root is the empty list.
// Every name satisfies validate_entry_name. Built by parse_resource_path.
class ResourcePath {
 public:
  ResourcePath() = default;  // the root
  explicit ResourcePath(std::vector<std::string> names) : names_(std::move(names)) {}

  const std::vector<std::string>& names() const { return names_; }
  bool is_root() const { return names_.empty(); }
  // Canonical path text: "/" followed by the names joined with "/"; "/" for the root.
  std::string to_string() const;

  friend bool operator==(const ResourcePath&, const ResourcePath&) = default;

 private:
  std::vector<std::string> names_;
};

// The entry-name rule; the first failing test decides the message.
tl::expected<void, StoreError> validate_entry_name(std::string_view name);
// "path must not contain backslash" when the text holds a backslash.
tl::expected<void, StoreError> reject_backslash(std::string_view path);
// Strict parse of absolute path text (surrounding Unicode white space is trimmed).
tl::expected<ResourcePath, StoreError> parse_resource_path(std::string_view path);
// Resolves "." and "..", skips empty pieces; returns canonical text.
tl::expected<std::string, StoreError> normalize_lenient_path(std::string_view path);
// Lenient normalisation of raw client bytes (UTF-8 checked, trimmed, "/" prepended).
tl::expected<std::string, StoreError> normalize_client_path(std::string_view bytes);
// "/" + name under the root, else dir + "/" + name; nothing is validated.
std::string join_child_path(std::string_view dir_path, std::string_view name);

struct ParentAndName {
  std::string parent;  // canonical text of the parent directory
  std::string name;
  friend bool operator==(const ParentAndName&, const ParentAndName&) = default;
};
// Strict parse, then the parent's canonical text and the final name; the root fails.
tl::expected<ParentAndName, StoreError> split_parent_and_name(std::string_view path);

// Removes leading and trailing Unicode White_Space characters (UTF-8 encoded).
std::string_view trim_unicode_whitespace(std::string_view text);
// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace quillstone
