/*
 * Turns each decoded tool argument record into one RpcCall, a method name plus a params object, or
 * into error text that ends the tool before anything is sent. Most plans go through a few helpers:
 * call wraps a method and params, with_fields sends fixed keys in the given order, optional_path
 * adds `path` only when it is non-empty, and content_write serves the put, create and append
 * tools. Line counts are checked first: head and slice use loose_nat_to_u32 and tail uses
 * tail_lines_param, and their error text becomes the plan's error unchanged. The three text tools
 * return their answer directly as a string.
 */
#include "quillstone-server/src/mcp/tool_bodies.hpp"

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "platform/text/trim.hpp"
#include "quillstone-server/src/mcp/help_texts.hpp"

namespace quillstone_server::mcp {
namespace {

namespace bj = boost::json;

// The largest accepted line count, 4294967295 (the uint32 maximum); tail counts above it are
// refused.
constexpr std::uint64_t kMaxLines = std::numeric_limits<std::uint32_t>::max();

RpcCall call(std::string method, bj::object params = {}) { return RpcCall{std::move(method), std::move(params)}; }

// Sent as a signed JSON integer. Callers only pass values that fit: line counts are at most
// kMaxLines, and plan_grep sends larger counts as unsigned instead.
bj::value count(std::uint64_t n) { return bj::value(static_cast<std::int64_t>(n)); }

// Fields that are always sent, in the order given.
BodyPlan with_fields(std::string method,
                     std::initializer_list<std::pair<bj::string_view, bj::value_ref>> fields) {
  // Keys keep the order of the initializer list.
  return call(std::move(method), bj::object(fields));
}

// `path` alone.
BodyPlan path_only(std::string method, const std::string& path) {
  return with_fields(std::move(method), {{"path", path}});
}

// `path` only when given and not empty.
BodyPlan optional_path(std::string method, const std::optional<std::string>& path) {
  bj::object p;
  // An empty path counts as not given, so the key is left out rather than sent as "".
  if (path && !path->empty()) p["path"] = *path;
  return call(std::move(method), std::move(p));
}

// A must have path, content, force and only_if_revision, as PathContentCreate and PathContentForce
// both do.
template <class A>
BodyPlan content_write(std::string method, const A& a, bool with_revision) {
  bj::object p;
  p["path"] = a.path;
  p["content"] = a.content;
  p["force"] = a.force;
  // With with_revision set, the key is always present and is null when not given; without it, the
  // key is absent.
  if (with_revision) {
    if (a.only_if_revision) {
      p["only_if_revision"] = *a.only_if_revision;
    } else {
      p["only_if_revision"] = nullptr;
    }
  }
  return call(std::move(method), std::move(p));
}

}  // namespace

// Results for example values: absent or null gives 10; 7 gives 7; -1 gives "lines: number out of
// range"; 5000000000 gives "lines out of range"; " +3 " is passed on as the text "+3"; " 012 "
// gives 12; "4294967296" is refused.
tl::expected<bj::value, std::string> tail_lines_param(const std::optional<bj::value>& lines) {
  if (!lines || lines->is_null()) return count(10);
  const bj::value& v = *lines;
  if (v.is_int64()) {
    const std::int64_t n = v.get_int64();
    if (n < 0) return tl::unexpected(std::string("lines: number out of range"));
    if (static_cast<std::uint64_t>(n) > kMaxLines) return tl::unexpected(std::string("lines out of range"));
    return count(static_cast<std::uint64_t>(n));
  }
  if (v.is_uint64()) {
    if (v.get_uint64() > kMaxLines) return tl::unexpected(std::string("lines out of range"));
    return count(v.get_uint64());
  }
  // Every double is refused, including ones with a whole value such as 5.0.
  if (v.is_double()) return tl::unexpected(std::string("lines: number out of range"));
  if (v.is_string()) {
    const std::string_view trimmed = platform::text::trim(std::string_view(v.get_string()));
    // Any trimmed text that starts with '+' is passed on as a string without checking its digits.
    if (!trimmed.empty() && trimmed.front() == '+') return bj::value(bj::string(trimmed));
    auto bad = [&] {
      return tl::unexpected("lines: expected integer or '+N' string, got " + quoted_text(trimmed));
    };
    if (trimmed.empty()) return bad();
    std::uint64_t n = 0;
    for (char c : trimmed) {
      if (c < '0' || c > '9') return bad();
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
      // Checking after each digit keeps n at most 42949672959, so the uint64 never overflows. For
      // example, "4294967296" is refused once its tenth digit makes n exceed kMaxLines.
      if (n > kMaxLines) return bad();
    }
    return count(n);
  }
  // Booleans, arrays and objects end up here.
  return tl::unexpected(std::string("lines: expected number, string, or null"));
}

BodyPlan plan_get_document(const PathArg& a) { return path_only("get_document", a.path); }
BodyPlan plan_put_document(const PathContentForce& a) { return content_write("put_document", a, true); }
BodyPlan plan_create_document(const PathContentCreate& a) { return content_write("create_document", a, true); }
// A given only_if_revision has no effect on appends and is not sent.
BodyPlan plan_append_document(const PathContentForce& a) { return content_write("append_document", a, false); }

// All three fields are required strings and are always sent.
BodyPlan plan_append_if_not_contains(const PathMarkerContent& a) {
  return with_fields("append_if_not_contains", {{"path", a.path}, {"marker", a.marker}, {"content", a.content}});
}

BodyPlan plan_say_document(const SayArg& a) {
  return with_fields("say_document", {{"path", a.path}, {"from_id", a.from_id}, {"content", a.content}});
}

BodyPlan plan_list_directory(const ListDirectoryArg& a) { return optional_path("list_directory", a.path); }

BodyPlan plan_search(const SearchArg& a) {
  bj::object p;
  p["query"] = a.query;
  // Uses the same rule as optional_path: an empty path is left out.
  if (a.path && !a.path->empty()) p["path"] = *a.path;
  return call("search", std::move(p));
}

BodyPlan plan_create_directory(const CreateDirectoryArg& a) {
  bj::object p;
  p["path"] = a.path;
  // A given description is sent even when empty; `parents` is sent only when true, so false and
  // absent look the same.
  if (a.description) p["description"] = *a.description;
  if (a.parents) p["parents"] = true;
  return call("create_directory", std::move(p));
}

BodyPlan plan_describe(const DescribeArg& a) {
  bj::object p;
  p["path"] = a.path;
  if (a.description) p["description"] = *a.description;
  return call("describe", std::move(p));
}

BodyPlan plan_document_exists(const PathArg& a) { return path_only("exists", a.path); }
BodyPlan plan_stat(const PathArg& a) { return path_only("stat", a.path); }
BodyPlan plan_wc(const PathArg& a) { return path_only("wc", a.path); }

BodyPlan plan_head(const HeadArg& a) {
  bj::object p;
  p["path"] = a.path;
  if (a.lines) {
    // An absent `lines` leaves the key out; a given one must convert, otherwise its error text
    // ends the call.
    auto n = loose_nat_to_u32(*a.lines);
    if (!n) return tl::unexpected(std::move(n.error()));
    p["lines"] = count(*n);
  }
  return call("head", std::move(p));
}

BodyPlan plan_tail(const TailArg& a) {
  // Unlike head, tail always sends `lines`, with 10 when none was given.
  auto lines = tail_lines_param(a.lines);
  if (!lines) return tl::unexpected(std::move(lines.error()));
  bj::object p;
  p["path"] = a.path;
  p["lines"] = std::move(*lines);
  return call("tail", std::move(p));
}

BodyPlan plan_slice(const SliceArg& a) {
  // start_line is checked before end_line, so only the first bad one is reported.
  auto start = loose_nat_to_u32(a.start_line);
  if (!start) return tl::unexpected(std::move(start.error()));
  auto end = loose_nat_to_u32(a.end_line);
  if (!end) return tl::unexpected(std::move(end.error()));
  bj::object p;
  p["path"] = a.path;
  p["start_line"] = count(*start);
  p["end_line"] = count(*end);
  return call("slice", std::move(p));
}

BodyPlan plan_grep(const GrepArg& a) {
  bj::object p;
  p["path"] = a.path;
  p["pattern"] = a.pattern;
  // Counts beyond the signed range stay unsigned; every other count is sent as it reads.
  const std::uint64_t max = a.max_matches.value_or(0);
  p["max_matches"] = max <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? count(max)
                                                                                                : bj::value(max);
  // Both keys are always sent: an absent max_matches becomes 0 and an absent invert_match becomes
  // false.
  p["invert_match"] = a.invert_match.value_or(false);
  return call("grep", std::move(p));
}

BodyPlan plan_wait(const PathArg& a) { return path_only("wait", a.path); }
// The params object is empty.
BodyPlan plan_whoami(const Empty&) { return call("whoami"); }
BodyPlan plan_acl_list(const Empty&) { return call("acl_list"); }

BodyPlan plan_acl_get(const AclNameArg& a) { return with_fields("acl_get", {{"name", a.name}}); }

BodyPlan plan_acl_put(const AclPutArg& a) {
  return with_fields("acl_put", {{"name", a.name}, {"body", a.body}});
}

BodyPlan plan_acl_destroy(const AclNameArg& a) { return with_fields("acl_destroy", {{"name", a.name}}); }

BodyPlan plan_psk_list(const Empty&) { return call("psk_list"); }

BodyPlan plan_psk_create(const PskCreateArg& a) {
  return with_fields("psk_create", {{"name", a.name}, {"acl_name", a.acl_name}});
}

BodyPlan plan_psk_destroy(const PskDestroyArg& a) { return with_fields("psk_destroy", {{"name", a.name}}); }

BodyPlan plan_delete_document(const PathArg& a) { return path_only("delete_document", a.path); }

BodyPlan plan_delete_directory(const DeleteDirectoryArg& a) {
  // `recursive` is always sent, and is false unless it was given as true.
  return with_fields("delete_directory", {{"path", a.path}, {"recursive", a.recursive}});
}

BodyPlan plan_rename_document(const RenameDocumentArg& a) {
  return with_fields("rename_document", {{"path", a.path}, {"new_name", a.new_name}});
}

BodyPlan plan_rename_directory(const RenameDirectoryArg& a) {
  return with_fields("rename_directory", {{"path", a.path}, {"new_path", a.new_path}});
}

BodyPlan plan_move_document(const MoveDocumentArg& a) {
  return with_fields("move_document", {{"path", a.path}, {"new_path", a.new_path}});
}

BodyPlan plan_move_directory(const MoveDirectoryArg& a) {
  return with_fields("move_directory", {{"path", a.path}, {"new_parent", a.new_parent}, {"new_name", a.new_name}});
}

BodyPlan plan_reindex(const ReindexArg& a) { return optional_path("reindex", a.path); }

// The three text tools answer from the help constant or from the server itself, without any RPC.
std::string help_body() { return std::string(kHelpText); }
std::string server_help_body(const McpServer& server) { return server.help(); }
std::string methods_body(const McpServer& server) { return catalogue_text(server.full()); }

}  // namespace quillstone_server::mcp
