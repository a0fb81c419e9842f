/*
 * Validates entry names and turns path text into canonical "/a/b" form, either by a strict parse
 * that rejects anything unusual or by a lenient pass that resolves "." and "..". Both paths share
 * splitting on '/', stripping of leading slashes and rebuilding text from a list of names, so the
 * strict and lenient results have the same canonical shape. Client text goes through the UTF-8
 * check, trimming and a prepended "/" before the lenient pass.
 */
#include "quillstone/src/resource_path.hpp"

#include "platform/text/trim.hpp"
#include "platform/text/utf8.hpp"

#include <algorithm>

namespace quillstone {
namespace {

StoreError invalid(std::string_view message) { return StoreError::invalid_input(std::string(message)); }

std::string join_names(const std::vector<std::string>& names) {
  // An empty list is the root, so it rebuilds as "/" rather than as empty text.
  if (names.empty()) return "/";
  std::string out;
  for (const auto& n : names) {
    out.push_back('/');
    out += n;
  }
  return out;
}

// Keeps empty pieces so callers can see doubled or trailing slashes: "a//b" gives "a", "", "b",
// and "" gives one empty piece.
std::vector<std::string_view> split_slash(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t pos = text.find('/', start);
    if (pos == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, pos - start));
    start = pos + 1;
  }
  return pieces;
}

// Leading slashes are dropped so the first piece is not empty; "//a" becomes "a".
std::string_view strip_leading_slashes(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == '/') ++i;
  return text.substr(i);
}

}  // namespace

std::string ResourcePath::to_string() const { return join_names(names_); }

std::string_view trim_unicode_whitespace(std::string_view text) { return platform::text::trim(text); }

bool is_valid_utf8(std::string_view bytes) { return platform::text::is_valid_utf8(bytes); }

tl::expected<void, StoreError> validate_entry_name(std::string_view name) {
  if (name.empty()) return tl::unexpected(invalid("name must not be empty"));
  if (name == "." || name == "..") return tl::unexpected(invalid("name must not be '.' or '..'"));
  if (name.find('/') != std::string_view::npos) return tl::unexpected(invalid("name must not contain '/'"));
  if (name.find('\\') != std::string_view::npos) return tl::unexpected(invalid("name must not contain '\\'"));
  // Only digits 0 to 9 count, so "123" is refused while "12a" and "-1" pass.
  if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return tl::unexpected(invalid("name must not be a pure decimal number"));
  }
  return {};
}

tl::expected<void, StoreError> reject_backslash(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) {
    return tl::unexpected(invalid("path must not contain backslash"));
  }
  return {};
}

tl::expected<ResourcePath, StoreError> parse_resource_path(std::string_view path) {
  // Backslashes are tested before trimming, on the raw text.
  if (auto r = reject_backslash(path); !r) return tl::unexpected(r.error());
  std::string_view text = trim_unicode_whitespace(path);
  if (text.empty() || text.front() != '/') {
    return tl::unexpected(invalid("path must be absolute (start with /)"));
  }
  // Only exactly "/" is the root; "//" falls through and fails the trailing-slash test.
  if (text == "/") return ResourcePath{};
  if (text.back() == '/') return tl::unexpected(invalid("non-root path must not end with /"));
  std::vector<std::string> names;
  // Leading slashes were stripped, so "//a" parses as "/a", while an inner "a//b" still yields an
  // empty piece and fails.
  for (auto piece : split_slash(strip_leading_slashes(text))) {
    if (piece.empty()) return tl::unexpected(invalid("empty path segment"));
    if (auto r = validate_entry_name(piece); !r) return tl::unexpected(r.error());
    names.emplace_back(piece);
  }
  return ResourcePath{std::move(names)};
}

tl::expected<std::string, StoreError> normalize_lenient_path(std::string_view path) {
  std::vector<std::string> stack;
  for (auto piece : split_slash(strip_leading_slashes(path))) {
    // Empty pieces from doubled or trailing slashes and "." are skipped, so "/a/./b/../c" ends as
    // "/a/c" and empty text as "/".
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // A ".." with no name left to remove would climb above the root, so it fails instead of
      // being ignored.
      if (stack.empty()) return tl::unexpected(invalid("path escapes above root (..)"));
      stack.pop_back();
      continue;
    }
    if (auto r = validate_entry_name(piece); !r) return tl::unexpected(r.error());
    stack.emplace_back(piece);
  }
  return join_names(stack);
}

tl::expected<std::string, StoreError> normalize_client_path(std::string_view bytes) {
  // UTF-8 is checked before trimming because the trim reads the bytes as UTF-8.
  if (!is_valid_utf8(bytes)) return tl::unexpected(invalid("path must be valid UTF-8"));
  std::string_view text = trim_unicode_whitespace(bytes);
  if (text.empty()) return tl::unexpected(invalid("path must not be empty"));
  if (auto r = reject_backslash(text); !r) return tl::unexpected(r.error());
  std::string full;
  // Relative text is anchored at the root: "a/b" becomes "/a/b".
  if (text.front() != '/') full.push_back('/');
  full.append(text);
  return normalize_lenient_path(full);
}

std::string join_child_path(std::string_view dir_path, std::string_view name) {
  std::string out;
  // The root gets no second slash: ("/", "x") gives "/x" and ("/a", "x") gives "/a/x".
  if (dir_path == "/") {
    out.push_back('/');
  } else {
    out.append(dir_path);
    out.push_back('/');
  }
  out.append(name);
  return out;
}

tl::expected<ParentAndName, StoreError> split_parent_and_name(std::string_view path) {
  auto parsed = parse_resource_path(path);
  if (!parsed) return tl::unexpected(parsed.error());
  auto names = parsed->names();
  if (names.empty()) {
    return tl::unexpected(invalid("path must name an entry under root (not / alone)"));
  }
  std::string name = std::move(names.back());
  names.pop_back();
  // "/a/b" splits into parent "/a" and name "b"; "/a" gives parent "/", because an empty name list
  // joins to "/".
  return ParentAndName{join_names(names), std::move(name)};
}

}  // namespace quillstone
