// Records of the kinds the system decodes (envelope, ACL body, tool arguments, index
// metadata), declared with RecordSpec for the decoder tests.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "platform/json/decode.hpp"

namespace platform::json::testing {

// Unknown keys are denied. params is declared with defaulted and id with optional, so both
// builders are exercised on the same std::optional<boost::json::value> type.
struct JsonRpcRequest {
  std::string jsonrpc;
  std::string method;
  std::optional<boost::json::value> params;
  std::optional<boost::json::value> id;
  static const RecordSpec<JsonRpcRequest>& json_record() {
    // The spec is a function-local static, built on the first call and shared by every later
    // decode of this type. Each record below follows the same pattern.
    static const auto spec = RecordSpec<JsonRpcRequest>("JsonRpcRequest")
                                 .required("jsonrpc", &JsonRpcRequest::jsonrpc)
                                 .required("method", &JsonRpcRequest::method)
                                 .defaulted("params", &JsonRpcRequest::params)
                                 .optional("id", &JsonRpcRequest::id)
                                 .deny_unknown_fields();
    return spec;
  }
};

// Both lists are declared with defaulted rather than required, and unknown keys are denied.
struct AclSideJson {
  std::vector<std::string> read;
  std::vector<std::string> write;
  static const RecordSpec<AclSideJson>& json_record() {
    static const auto spec = RecordSpec<AclSideJson>("AclSideJson")
                                 .defaulted("read", &AclSideJson::read)
                                 .defaulted("write", &AclSideJson::write)
                                 .deny_unknown_fields();
    return spec;
  }
};

// All three fields are required, so an ACL body must spell out admin, allow and deny even when a
// side has no entries.
struct AclBodyJson {
  bool admin = false;
  AclSideJson allow;
  AclSideJson deny;
  static const RecordSpec<AclBodyJson>& json_record() {
    static const auto spec = RecordSpec<AclBodyJson>("AclBodyJson")
                                 .required("admin", &AclBodyJson::admin)
                                 .required("allow", &AclBodyJson::allow)
                                 .required("deny", &AclBodyJson::deny)
                                 .deny_unknown_fields();
    return spec;
  }
};

// A line count as agents send it: a 32-bit number or any string.
struct LooseNat {
  std::variant<std::uint32_t, std::string> value;
  bool operator==(const LooseNat&) const = default;
};

// One node is read and accepted in two shapes. A number of Unsigned type no larger than 4294967295
// becomes the 32-bit alternative, and any string is kept as is. Everything else, including
// 4294967296 or a number of another type, fails with the untagged-enum message naming LooseNat.
// Errors from read_node are passed on unchanged.
inline Result<LooseNat> read_loose_nat(Reader& r) {
  auto node = r.read_node();
  if (!node) return fail(std::move(node.error()));
  if (node->kind == Kind::Number && node->number.type == Number::Type::Unsigned &&
      node->number.u <= std::numeric_limits<std::uint32_t>::max())
    return LooseNat{static_cast<std::uint32_t>(node->number.u)};
  if (node->kind == Kind::String) return LooseNat{node->string};
  return fail(Error::data(untagged_no_match("LooseNat")));
}

// From here on, the tool argument records do not call deny_unknown_fields, unlike the envelope and
// ACL records above.
struct PathArg {
  std::string path;
  static const RecordSpec<PathArg>& json_record() {
    static const auto spec = RecordSpec<PathArg>("PathArg").required("path", &PathArg::path);
    return spec;
  }
};

// This record has no fields, and its spec carries the name Empty rather than the type name.
struct EmptyArg {
  static const RecordSpec<EmptyArg>& json_record() {
    static const auto spec = RecordSpec<EmptyArg>("Empty");
    return spec;
  }
};

// force is declared with defaulted, while only_if_revision is declared with optional.
struct PathContentForce {
  std::string path;
  std::string content;
  bool force = false;
  std::optional<std::string> only_if_revision;
  static const RecordSpec<PathContentForce>& json_record() {
    static const auto spec = RecordSpec<PathContentForce>("PathContentForce")
                                 .required("path", &PathContentForce::path)
                                 .required("content", &PathContentForce::content)
                                 .defaulted("force", &PathContentForce::force)
                                 .optional("only_if_revision", &PathContentForce::only_if_revision);
    return spec;
  }
};

struct SayArg {
  std::string path, from_id, content;
  static const RecordSpec<SayArg>& json_record() {
    static const auto spec = RecordSpec<SayArg>("SayArg")
                                 .required("path", &SayArg::path)
                                 .required("from_id", &SayArg::from_id)
                                 .required("content", &SayArg::content);
    return spec;
  }
};

struct GrepArg {
  std::string path, pattern;
  std::optional<std::uint64_t> max_matches;
  std::optional<bool> invert_match;
  static const RecordSpec<GrepArg>& json_record() {
    static const auto spec = RecordSpec<GrepArg>("GrepArg")
                                 .required("path", &GrepArg::path)
                                 .required("pattern", &GrepArg::pattern)
                                 .optional("max_matches", &GrepArg::max_matches)
                                 .optional("invert_match", &GrepArg::invert_match);
    return spec;
  }
};

struct DeleteDirectoryArg {
  std::string path;
  bool recursive = false;
  static const RecordSpec<DeleteDirectoryArg>& json_record() {
    static const auto spec = RecordSpec<DeleteDirectoryArg>("DeleteDirectoryArg")
                                 .required("path", &DeleteDirectoryArg::path)
                                 .defaulted("recursive", &DeleteDirectoryArg::recursive);
    return spec;
  }
};

struct AclPutArg {
  std::string name, body;
  static const RecordSpec<AclPutArg>& json_record() {
    static const auto spec =
        RecordSpec<AclPutArg>("AclPutArg").required("name", &AclPutArg::name).required("body", &AclPutArg::body);
    return spec;
  }
};

// Both line bounds go through read_loose_nat. Each is followed by an alias call: from_line after
// start_line and to_line after end_line.
struct SliceArg {
  std::string path;
  LooseNat start_line, end_line;
  static const RecordSpec<SliceArg>& json_record() {
    static const auto spec = RecordSpec<SliceArg>("SliceArg")
                                 .required("path", &SliceArg::path)
                                 .required("start_line", &SliceArg::start_line, read_loose_nat)
                                 .alias("from_line")
                                 .required("end_line", &SliceArg::end_line, read_loose_nat)
                                 .alias("to_line");
    return spec;
  }
};

// lines uses the same custom reader but sits inside std::optional, while TailArg keeps its lines
// as a raw JSON value.
struct HeadArg {
  std::string path;
  std::optional<LooseNat> lines;
  static const RecordSpec<HeadArg>& json_record() {
    static const auto spec = RecordSpec<HeadArg>("HeadArg")
                                 .required("path", &HeadArg::path)
                                 .optional("lines", &HeadArg::lines, read_loose_nat);
    return spec;
  }
};

struct TailArg {
  std::string path;
  std::optional<boost::json::value> lines;
  static const RecordSpec<TailArg>& json_record() {
    static const auto spec =
        RecordSpec<TailArg>("TailArg").required("path", &TailArg::path).optional("lines", &TailArg::lines);
    return spec;
  }
};

// num_deleted_docs is 32-bit and opstamp is 64-bit, so the two required fields decode into
// different integer widths.
struct DeleteMeta {
  std::uint32_t num_deleted_docs = 0;
  std::uint64_t opstamp = 0;
  static const RecordSpec<DeleteMeta>& json_record() {
    static const auto spec = RecordSpec<DeleteMeta>("DeleteMeta")
                                 .required("num_deleted_docs", &DeleteMeta::num_deleted_docs)
                                 .required("opstamp", &DeleteMeta::opstamp);
    return spec;
  }
};

enum class SortOrder { Asc, Desc };

// read_variant yields the index of the matched name. The cast depends on names listing the
// enumerators in declaration order, Asc then Desc, so a new order must be added at the same
// position in both places.
inline Result<SortOrder> read_sort_order(Reader& r) {
  static constexpr std::string_view names[] = {"Asc", "Desc"};
  auto i = r.read_variant(names);
  if (!i) return fail(std::move(i.error()));
  return static_cast<SortOrder>(*i);
}

// The member initializer does not make order optional: the spec marks it required and reads it
// with read_sort_order.
struct IndexSortByField {
  std::string field;
  SortOrder order = SortOrder::Asc;
  static const RecordSpec<IndexSortByField>& json_record() {
    static const auto spec = RecordSpec<IndexSortByField>("IndexSortByField")
                                 .required("field", &IndexSortByField::field)
                                 .required("order", &IndexSortByField::order, read_sort_order);
    return spec;
  }
};

}  // namespace platform::json::testing
