/*
 * Turns the JSON "arguments" of an MCP tool call into a typed argument record. Each record type
 * has a Spec that names its fields as required, optional or defaulted, sometimes with an alias or
 * a custom reader. decode_tool_arguments looks up Spec<R>, treats absent arguments as an empty
 * object, refuses anything that is not an object, and returns the decoder's error text on failure.
 * Line-count fields may arrive as a LooseNat, a u32 number or any string, which loose_nat_to_u32
 * later checks and turns into a number.
 */
#include "quillstone-server/src/mcp/tool_args.hpp"

#include <limits>

#include "platform/json/decode.hpp"
#include "platform/json/messages.hpp"
#include "platform/text/trim.hpp"

namespace quillstone_server::mcp {
namespace {

namespace json = platform::json;

// Names the alternative type in the no-match error, so the message says what the field could not
// be read as.
constexpr std::string_view kLooseNatName = "LooseNat";

// A number 0..u32::MAX, else any string; everything else matches neither alternative.
json::Result<LooseNat> read_loose_nat(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return json::fail(std::move(kind.error()));
  auto no_match = [] { return json::fail(json::Error::data(json::untagged_no_match(kLooseNatName))); };
  switch (*kind) {
    case json::Kind::Number: {
      auto n = r.read_number("u32");
      if (!n) return json::fail(std::move(n.error()));
      // Only the Unsigned number type qualifies, so negative and fractional numbers fail even when
      // they are small.
      if (n->type == json::Number::Type::Unsigned && n->u <= std::numeric_limits<std::uint32_t>::max()) {
        return LooseNat{static_cast<std::uint32_t>(n->u)};
      }
      return no_match();
    }
    case json::Kind::String: {
      auto s = r.read_string("a string");
      if (!s) return json::fail(std::move(s.error()));
      return LooseNat{std::move(*s)};
    }
    // Any other kind is skipped before the no-match error is returned; only a failing skip returns
    // its own error instead.
    default: {
      if (auto st = r.skip(); !st) return json::fail(std::move(st.error()));
      return no_match();
    }
  }
}

// The primary template has no definition, so decoding a record type without a specialization fails
// to compile.
template <class R>
struct Spec;

// Each specialization builds its RecordSpec once, as a function-local static, on first use. The
// spec is named after the type as spelled, and the variadic argument is the chain of builder calls
// appended to the constructor.
#define QUILL_MCP_SPEC(Type, ...)                                   \
  template <>                                                       \
  struct Spec<Type> {                                               \
    static const json::RecordSpec<Type>& get() {                    \
      static const auto spec = json::RecordSpec<Type>(#Type) __VA_ARGS__; \
      return spec;                                                  \
    }                                                               \
  };

// Empty has no fields. HeadArg's lines and SliceArg's line bounds go through read_loose_nat. Every
// other field uses the default reader for its member type. In SliceArg, each alias follows the
// field it renames, so start_line is also accepted as from_line and end_line as to_line.
QUILL_MCP_SPEC(Empty, )
QUILL_MCP_SPEC(PathArg, .required("path", &PathArg::path))
QUILL_MCP_SPEC(PathContentCreate, .required("path", &PathContentCreate::path)
                                      .required("content", &PathContentCreate::content)
                                      .defaulted("force", &PathContentCreate::force, false)
                                      .optional("only_if_revision", &PathContentCreate::only_if_revision))
QUILL_MCP_SPEC(PathContentForce, .required("path", &PathContentForce::path)
                                     .required("content", &PathContentForce::content)
                                     .defaulted("force", &PathContentForce::force, false)
                                     .optional("only_if_revision", &PathContentForce::only_if_revision))
QUILL_MCP_SPEC(PathMarkerContent, .required("path", &PathMarkerContent::path)
                                      .required("marker", &PathMarkerContent::marker)
                                      .required("content", &PathMarkerContent::content))
QUILL_MCP_SPEC(SayArg, .required("path", &SayArg::path)
                           .required("from_id", &SayArg::from_id)
                           .required("content", &SayArg::content))
QUILL_MCP_SPEC(ListDirectoryArg, .optional("path", &ListDirectoryArg::path))
QUILL_MCP_SPEC(SearchArg, .required("query", &SearchArg::query).optional("path", &SearchArg::path))
QUILL_MCP_SPEC(CreateDirectoryArg, .required("path", &CreateDirectoryArg::path)
                                       .optional("description", &CreateDirectoryArg::description)
                                       .defaulted("parents", &CreateDirectoryArg::parents, false))
QUILL_MCP_SPEC(DescribeArg, .required("path", &DescribeArg::path)
                                .optional("description", &DescribeArg::description))
QUILL_MCP_SPEC(HeadArg, .required("path", &HeadArg::path).optional("lines", &HeadArg::lines, read_loose_nat))
QUILL_MCP_SPEC(TailArg, .required("path", &TailArg::path).optional("lines", &TailArg::lines))
QUILL_MCP_SPEC(SliceArg, .required("path", &SliceArg::path)
                             .required("start_line", &SliceArg::start_line, read_loose_nat)
                             .alias("from_line")
                             .required("end_line", &SliceArg::end_line, read_loose_nat)
                             .alias("to_line"))
QUILL_MCP_SPEC(GrepArg, .required("path", &GrepArg::path)
                            .required("pattern", &GrepArg::pattern)
                            .optional("max_matches", &GrepArg::max_matches)
                            .optional("invert_match", &GrepArg::invert_match))
QUILL_MCP_SPEC(DeleteDirectoryArg, .required("path", &DeleteDirectoryArg::path)
                                       .defaulted("recursive", &DeleteDirectoryArg::recursive, false))
QUILL_MCP_SPEC(RenameDocumentArg, .required("path", &RenameDocumentArg::path)
                                      .required("new_name", &RenameDocumentArg::new_name))
QUILL_MCP_SPEC(RenameDirectoryArg, .required("path", &RenameDirectoryArg::path)
                                       .required("new_path", &RenameDirectoryArg::new_path))
QUILL_MCP_SPEC(MoveDocumentArg, .required("path", &MoveDocumentArg::path)
                                    .required("new_path", &MoveDocumentArg::new_path))
QUILL_MCP_SPEC(MoveDirectoryArg, .required("path", &MoveDirectoryArg::path)
                                     .required("new_parent", &MoveDirectoryArg::new_parent)
                                     .required("new_name", &MoveDirectoryArg::new_name))
QUILL_MCP_SPEC(ReindexArg, .optional("path", &ReindexArg::path))
QUILL_MCP_SPEC(AclNameArg, .required("name", &AclNameArg::name))
QUILL_MCP_SPEC(AclPutArg, .required("name", &AclPutArg::name).required("body", &AclPutArg::body))
QUILL_MCP_SPEC(PskCreateArg, .required("name", &PskCreateArg::name).required("acl_name", &PskCreateArg::acl_name))
QUILL_MCP_SPEC(PskDestroyArg, .required("name", &PskDestroyArg::name))

#undef QUILL_MCP_SPEC

}  // namespace

// Renders text for error messages through json::quote_debug; the failure text of loose_nat_to_u32
// uses it.
std::string quoted_text(std::string_view text) { return json::quote_debug(text); }

// A number passes straight through. A string is trimmed, may start with one '+', and must then be
// all digits. For example " +42 " gives 42 and "007" gives 7, while "", "+", "-3" and "4294967296"
// fail with the trimmed text quoted.
tl::expected<std::uint32_t, std::string> loose_nat_to_u32(const LooseNat& value) {
  if (const auto* n = std::get_if<std::uint32_t>(&value.value)) return *n;
  const std::string_view trimmed = platform::text::trim(std::get<std::string>(value.value));
  auto failure = [&] {
    return tl::unexpected("expected non-negative integer string, got " + quoted_text(trimmed));
  };
  std::string_view digits = trimmed;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return failure();
  // The total is kept in 64 bits and checked after each digit. The largest intermediate value,
  // 4294967295*10+9, fits in 64 bits, so the check always sees the true value.
  std::uint64_t total = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return failure();
    total = total * 10 + static_cast<std::uint64_t>(c - '0');
    if (total > std::numeric_limits<std::uint32_t>::max()) return failure();
  }
  return static_cast<std::uint32_t>(total);
}

template <class R>
tl::expected<R, std::string> decode_tool_arguments(const boost::json::value* arguments) {
  // Absent arguments decode as {}. Records whose fields are all optional or defaulted then
  // succeed, while a required field yields a missing-field error such as the one for `path`.
  static const boost::json::value empty_object = boost::json::object();
  const boost::json::value& source = arguments ? *arguments : empty_object;
  const auto& spec = Spec<R>::get();
  // Records have no positional form here: only an object is taken apart.
  auto decoded = json::decode_value_with<R>(source, [&spec](json::Reader& r) -> json::Result<R> {
    auto kind = r.peek();
    if (!kind) return json::fail(std::move(kind.error()));
    // An array or scalar is refused with the record's expected-type text instead of being read
    // positionally.
    if (*kind != json::Kind::Object) return json::fail(r.invalid_type(spec.expecting_text()));
    return spec.read(r);
  });
  // Only the error's text is kept, as a plain string.
  if (!decoded) return tl::unexpected(decoded.error().text());
  return std::move(*decoded);
}

// Because the template is defined in this file, other files can only use the types listed here. A
// new Spec needs a matching line below.
#define QUILL_MCP_INSTANTIATE(Type) \
  template tl::expected<Type, std::string> decode_tool_arguments<Type>(const boost::json::value*);
QUILL_MCP_INSTANTIATE(Empty)
QUILL_MCP_INSTANTIATE(PathArg)
QUILL_MCP_INSTANTIATE(PathContentCreate)
QUILL_MCP_INSTANTIATE(PathContentForce)
QUILL_MCP_INSTANTIATE(PathMarkerContent)
QUILL_MCP_INSTANTIATE(SayArg)
QUILL_MCP_INSTANTIATE(ListDirectoryArg)
QUILL_MCP_INSTANTIATE(SearchArg)
QUILL_MCP_INSTANTIATE(CreateDirectoryArg)
QUILL_MCP_INSTANTIATE(DescribeArg)
QUILL_MCP_INSTANTIATE(HeadArg)
QUILL_MCP_INSTANTIATE(TailArg)
QUILL_MCP_INSTANTIATE(SliceArg)
QUILL_MCP_INSTANTIATE(GrepArg)
QUILL_MCP_INSTANTIATE(DeleteDirectoryArg)
QUILL_MCP_INSTANTIATE(RenameDocumentArg)
QUILL_MCP_INSTANTIATE(RenameDirectoryArg)
QUILL_MCP_INSTANTIATE(MoveDocumentArg)
QUILL_MCP_INSTANTIATE(MoveDirectoryArg)
QUILL_MCP_INSTANTIATE(ReindexArg)
QUILL_MCP_INSTANTIATE(AclNameArg)
QUILL_MCP_INSTANTIATE(AclPutArg)
QUILL_MCP_INSTANTIATE(PskCreateArg)
QUILL_MCP_INSTANTIATE(PskDestroyArg)
#undef QUILL_MCP_INSTANTIATE

}  // namespace quillstone_server::mcp
