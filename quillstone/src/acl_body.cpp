#include "quillstone/src/acl_body.hpp"

#include "platform/json/decode.hpp"
#include "platform/text/trim.hpp"
#include "quillstone/src/resource_path.hpp"

namespace quillstone {
namespace {

namespace json = platform::json;

struct SideRecord {
  std::vector<std::string> read;
  std::vector<std::string> write;
  // A missing "read" or "write" key leaves that list at its default, and any other key is an
  // error.
  static const json::RecordSpec<SideRecord>& json_record() {
    static const auto spec = json::RecordSpec<SideRecord>("AclSideJson")
                                 .deny_unknown_fields()
                                 .defaulted("read", &SideRecord::read)
                                 .defaulted("write", &SideRecord::write);
    return spec;
  }
};

struct BodyRecord {
  bool admin = false;
  SideRecord allow;
  SideRecord deny;
  // All three keys must be present, and unknown keys are refused.
  static const json::RecordSpec<BodyRecord>& json_record() {
    static const auto spec = json::RecordSpec<BodyRecord>("AclBodyJson")
                                 .deny_unknown_fields()
                                 .required("admin", &BodyRecord::admin)
                                 .required("allow", &BodyRecord::allow)
                                 .required("deny", &BodyRecord::deny);
    return spec;
  }
};

AclSideJson to_side(SideRecord&& s) { return AclSideJson{std::move(s.read), std::move(s.write)}; }

}  // namespace

tl::expected<void, StoreError> validate_acl_rule(std::string_view rule) {
  std::string_view text = platform::text::trim(rule);
  // A rule that is empty or only whitespace is refused as not absolute.
  if (text.empty()) {
    return tl::unexpected(
        StoreError::invalid_input("ACL rule must be absolute (start with /); use / for librarium root"));
  }
  if (text.ends_with("/*")) {
    std::string_view rest = platform::text::trim(text.substr(0, text.size() - 2));
    if (rest.empty() || rest == "/") {
      return tl::unexpected(StoreError::invalid_input("ACL subtree rule must not be bare /*"));
    }
    text = text.substr(0, text.size() - 2);
  }
  auto parsed = parse_resource_path(text);
  if (!parsed) return tl::unexpected(parsed.error());
  return {};
}

tl::expected<AclBodyJson, StoreError> parse_acl_body(std::string_view body_json) {
  auto decoded = json::decode_text<BodyRecord>(body_json);
  // The reader's own error text is kept as the InvalidInput message.
  if (!decoded) return tl::unexpected(StoreError::invalid_input(decoded.error().text()));
  AclBodyJson body{decoded->admin, to_side(std::move(decoded->allow)), to_side(std::move(decoded->deny))};
  // Admin bodies skip rule validation, so their lists are returned exactly as decoded.
  if (body.admin) return body;
  for (const auto* list : {&body.allow.read, &body.allow.write, &body.deny.read, &body.deny.write}) {
    for (const auto& rule : *list) {
      if (auto r = validate_acl_rule(rule); !r) return tl::unexpected(r.error());
    }
  }
  return body;
}

}  // namespace quillstone
