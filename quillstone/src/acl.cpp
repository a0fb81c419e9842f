#include "quillstone/src/acl.hpp"

#include <algorithm>

#include <boost/json/array.hpp>

#include "platform/text/trim.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone {
namespace {

bool is_subtree_rule(std::string_view trimmed) {
  return trimmed.size() > 1 && trimmed.ends_with("/*");
}

std::string_view strip_leading_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

// The relative form of the path a rule names: the trimmed prefix of a subtree rule, the
// trimmed rule otherwise, without leading slashes.
std::string_view rule_path_relative(std::string_view rule) {
  std::string_view trimmed = platform::text::trim(rule);
  if (is_subtree_rule(trimmed)) {
    trimmed = platform::text::trim(trimmed.substr(0, trimmed.size() - 2));
  }
  return strip_leading_slashes(trimmed);
}

// Strictly longer with a '/' right after `dir`, so "a/b" is under "a", while "a" and "ab" are not.
bool starts_with_dir(std::string_view text, std::string_view dir) {
  return text.size() > dir.size() && text.starts_with(dir) && text[dir.size()] == '/';
}

void sort_unique(std::vector<std::string>& rules) {
  // The sort must come first: std::unique only drops adjacent duplicates.
  std::sort(rules.begin(), rules.end());
  rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
}

boost::json::array rule_array(const std::vector<std::string>& rules) {
  boost::json::array out;
  out.reserve(rules.size());
  for (const auto& rule : rules) out.emplace_back(rule);
  return out;
}

}  // namespace

AclContext acl_context_from_body(std::string name, AclBodyJson body) {
  AclContext context;
  context.name = std::move(name);
  context.allow_read = std::move(body.allow.read);
  context.allow_write = std::move(body.allow.write);
  context.deny_read = std::move(body.deny.read);
  context.deny_write = std::move(body.deny.write);
  context.admin = body.admin;
  return context;
}

tl::expected<void, StoreError> parse_acl_rule(std::string_view rule) {
  return validate_acl_rule(rule);
}

tl::expected<std::string, StoreError> acl_relative_path(std::string_view path) {
  // Validation runs first so an invalid path returns its own error. After that, "/" gives "" and
  // "/a/b" gives "a/b".
  auto parsed = parse_resource_path(path);
  if (!parsed) return tl::unexpected(parsed.error());
  if (path == "/") return std::string();
  return std::string(strip_leading_slashes(path));
}

bool acl_rule_matches(std::string_view relative_path, std::string_view rule) {
  const std::string_view trimmed = platform::text::trim(rule);
  if (is_subtree_rule(trimmed)) {
    return starts_with_dir(relative_path, rule_path_relative(trimmed));
  }
  return relative_path == strip_leading_slashes(trimmed);
}

tl::expected<void, StoreError> check_rule_lists(std::string_view relative_path,
                                                const std::vector<std::string>& deny,
                                                const std::vector<std::string>& allow,
                                                std::string_view denial_message) {
  // Deny rules are scanned first, so one deny match refuses even when an allow rule also matches.
  // An empty allow list refuses every path.
  for (const auto& rule : deny) {
    if (acl_rule_matches(relative_path, rule)) {
      return tl::unexpected(StoreError::forbidden(std::string(denial_message)));
    }
  }
  for (const auto& rule : allow) {
    if (acl_rule_matches(relative_path, rule)) return {};
  }
  return tl::unexpected(StoreError::forbidden(std::string(denial_message)));
}

namespace {

// An administrator passes; anyone else needs a valid path that the lists let through.
tl::expected<void, StoreError> check_path_access(const AclContext& context, std::string_view path,
                                                 const std::vector<std::string>& deny,
                                                 const std::vector<std::string>& allow,
                                                 std::string_view denial_message) {
  // Admins pass before the path is validated, so even an invalid path passes for them.
  if (context.admin) return {};
  auto relative = acl_relative_path(path);
  if (!relative) return tl::unexpected(relative.error());
  return check_rule_lists(*relative, deny, allow, denial_message);
}

}  // namespace

tl::expected<void, StoreError> check_read(const AclContext& context, std::string_view path) {
  return check_path_access(context, path, context.deny_read, context.allow_read, "read denied");
}

tl::expected<void, StoreError> check_write(const AclContext& context, std::string_view path) {
  return check_path_access(context, path, context.deny_write, context.allow_write, "write denied");
}

tl::expected<bool, StoreError> acl_dir_visible(const AclContext& context, std::string_view path,
                                               bool is_document) {
  // Any failed read check, whatever its reason, falls through to the tests below.
  if (context.admin || check_read(context, path)) return true;
  // A document is visible only when it is readable itself.
  if (is_document) return false;
  auto dir = acl_relative_path(path);
  if (!dir) return tl::unexpected(dir.error());
  // The root is visible only to those who may read it, which was tested above.
  if (dir->empty()) return false;
  // A directory is visible when it equals an allow-read rule's path, lies on the way to it, or
  // lies below it. Rule "/a/b" makes "a", "a/b" and "a/b/c" visible.
  for (const auto& rule : context.allow_read) {
    const std::string_view rule_path = rule_path_relative(rule);
    // A root rule reduces to "" and is skipped here. The root's own visibility comes only from the
    // read check.
    if (rule_path.empty()) continue;
    if (rule_path == *dir || starts_with_dir(rule_path, *dir) || starts_with_dir(*dir, rule_path)) {
      return true;
    }
  }
  return false;
}

AclContext merge_acl_contexts(std::vector<AclContext> contexts) {
  // Sorting by name puts equal names next to each other, so each distinct name is joined once.
  // Being stable, the sort keeps the input order of contexts that share a name.
  std::stable_sort(contexts.begin(), contexts.end(),
                   [](const AclContext& a, const AclContext& b) { return a.name < b.name; });
  AclContext merged;
  std::string last_name;
  bool first = true;
  for (auto& context : contexts) {
    merged.admin = merged.admin || context.admin;
    auto append = [](std::vector<std::string>& to, std::vector<std::string>& from) {
      to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    append(merged.allow_read, context.allow_read);
    append(merged.allow_write, context.allow_write);
    append(merged.deny_read, context.deny_read);
    append(merged.deny_write, context.deny_write);
    // Names "b", "a", "b" sort to "a", "b", "b" and join to "a,b".
    if (first || context.name != last_name) {
      if (!first) merged.name += ",";
      merged.name += context.name;
      last_name = context.name;
      first = false;
    }
  }
  // Each merged list ends up sorted and free of duplicates, so the input order of rules is not
  // kept.
  sort_unique(merged.allow_read);
  sort_unique(merged.allow_write);
  sort_unique(merged.deny_read);
  sort_unique(merged.deny_write);
  return merged;
}

boost::json::object acl_json(const AclContext& context) {
  boost::json::object allow;
  allow["read"] = rule_array(context.allow_read);
  allow["write"] = rule_array(context.allow_write);
  boost::json::object deny;
  deny["read"] = rule_array(context.deny_read);
  deny["write"] = rule_array(context.deny_write);
  boost::json::object permissions;
  permissions["allow"] = std::move(allow);
  permissions["deny"] = std::move(deny);
  boost::json::object out;
  out["acl"] = context.name;
  out["admin"] = context.admin;
  out["permissions"] = std::move(permissions);
  return out;
}

}  // namespace quillstone
