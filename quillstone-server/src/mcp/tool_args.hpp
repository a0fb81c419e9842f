// The argument records of the MCP tools and their decoding from a `tools/call` request's
// `arguments` object.
//
// Each record declares its fields once (a platform::json::RecordSpec); decoding visits the
// object's members in ascending byte order of their names, skips names that are no field,
// and reports the first fault: a member of the wrong kind, a field given twice (a field
// and its alias count as one), or, after the last member, the first required field that is
// missing in declaration order. Flags (`force`, `parents`, `recursive`) are false when
// absent and refuse null; optional fields take null as "not given".
//
// `LooseNat` is a line count as agents send it: a number (0..4294967295) or any text, the
// text being checked only when a tool converts it (loose_nat_to_u32).
//
// Pure values and functions: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/value.hpp>
#include <tl/expected.hpp>

namespace quillstone_server::mcp {

struct LooseNat {
  // Num: an unsigned 32-bit number; Str: the text as sent.
  std::variant<std::uint32_t, std::string> value;
  friend bool operator==(const LooseNat&, const LooseNat&) = default;
};

// The count a LooseNat stands for: a number as it is; a text trimmed of white space that
// must be an optional "+" and ASCII digits up to 4294967295. Else the error text
// "expected non-negative integer string, got \"...\"" with the trimmed text quoted.
tl::expected<std::uint32_t, std::string> loose_nat_to_u32(const LooseNat& value);

// Text in double quotes with quotes, backslashes and control characters escaped
// (\0 \t \r \n, others \u{hex}).
std::string quoted_text(std::string_view text);

struct Empty {};

struct PathArg {
  std::string path;
};

// create_document; the same fields as PathContentForce, other schema texts.
struct PathContentCreate {
  std::string path;
  std::string content;
  bool force = false;
  std::optional<std::string> only_if_revision;
};

// put_document and append_document.
struct PathContentForce {
  std::string path;
  std::string content;
  bool force = false;
  std::optional<std::string> only_if_revision;
};

struct PathMarkerContent {
  std::string path;
  std::string marker;
  std::string content;
};

struct SayArg {
  std::string path;
  std::string from_id;
  std::string content;
};

struct ListDirectoryArg {
  std::optional<std::string> path;
};

struct SearchArg {
  std::string query;
  std::optional<std::string> path;
};

struct CreateDirectoryArg {
  std::string path;
  std::optional<std::string> description;
  bool parents = false;
};

struct DescribeArg {
  std::string path;
  std::optional<std::string> description;
};

struct HeadArg {
  std::string path;
  std::optional<LooseNat> lines;
};

struct TailArg {
  std::string path;
  std::optional<boost::json::value> lines;  // any JSON value but null
};

struct SliceArg {
  std::string path;
  LooseNat start_line;  // also `from_line`
  LooseNat end_line;    // also `to_line`
};

struct GrepArg {
  std::string path;
  std::string pattern;
  std::optional<std::uint64_t> max_matches;
  std::optional<bool> invert_match;
};

struct DeleteDirectoryArg {
  std::string path;
  bool recursive = false;
};

struct RenameDocumentArg {
  std::string path;
  std::string new_name;
};

struct RenameDirectoryArg {
  std::string path;
  std::string new_path;
};

struct MoveDocumentArg {
  std::string path;
  std::string new_path;
};

struct MoveDirectoryArg {
  std::string path;
  std::string new_parent;
  std::string new_name;
};

struct ReindexArg {
  std::optional<std::string> path;
};

struct AclNameArg {
  std::string name;
};

struct AclPutArg {
  std::string name;
  std::string body;
};

struct PskCreateArg {
  std::string name;
  std::string acl_name;
};

struct PskDestroyArg {
  std::string name;
};

// Decodes the arguments of one call into the record R (one of the records above). An
// absent `arguments` is decoded as an empty object. The error is the decoder's text
// without any prefix ("missing field `path`").
template <class R>
tl::expected<R, std::string> decode_tool_arguments(const boost::json::value* arguments);

// The message of the -32602 error a failed decoding becomes.
inline std::string deserialize_failure_message(std::string_view text) {
  return "failed to deserialize parameters: " + std::string(text);
}

}  // namespace quillstone_server::mcp
