// The ACL and access-key tables.
#include "quillstone/src/db/sqlite/tests/store_fixture.hpp"
#include "platform/log/logger.hpp"

namespace quillstone::db::sqlite::testing {
namespace {

constexpr const char* kBody = R"({"admin": false, "allow": {"read": ["/docs/*"]}, "deny": {}})";

TEST_F(StoreTest, AclTable) {
  // On a fresh store, get and delete report not_found with the name in backticks. The auth lookup
  // returns an empty optional instead of an error.
  EXPECT_TRUE(run(store().sqlite_acl_list()).value().empty());
  EXPECT_EQ(run(store().sqlite_acl_get("x")).error(), StoreError::not_found("acl `x`"));
  EXPECT_EQ(run(store().sqlite_acl_delete("x")).error(), StoreError::not_found("acl `x`"));
  EXPECT_EQ(run(store().sqlite_auth_lookup_acl_named("x")).value(), std::nullopt);

  struct Refusal {
    std::string name;
    std::string acl;
    std::string body;
    std::string message;
  };
  // The empty-name case carries a body that is not JSON, yet the name message is expected, so the
  // name is checked before the body is parsed. The last case shows that a non-admin rule with a
  // path lacking a leading slash is refused.
  const std::vector<Refusal> refusals = {
      {"empty_name", "", "not json", "name must not be empty"},
      {"dot", ".", kBody, "name must not be '.' or '..'"},
      {"slash", "a/b", kBody, "name must not contain '/'"},
      {"backslash", "a\\b", kBody, "name must not contain '\\'"},
      {"digits", "42", kBody, "name must not be a pure decimal number"},
      {"bad_rule", "ops", R"({"admin": false, "allow": {"read": ["docs"]}, "deny": {}})",
       "path must be absolute (start with /)"},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(run(store().sqlite_acl_upsert(r.acl, r.body)).error(), StoreError::invalid_input(r.message)) << r.name;
  }
  // Malformed JSON is refused as InvalidInput; only the kind is pinned, not the message text.
  EXPECT_EQ(run(store().sqlite_acl_upsert("ops", "{")).error().kind, StoreErrorKind::InvalidInput);
  // No refusal may leave a row behind.
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM acls"), 0);

  // An admin body is stored whatever its rules hold; bodies come back byte for byte.
  const std::string odd = "{ \"deny\":{},\n \"allow\" : {\"read\":[\"docs\"]}, \"admin\":true }";
  ASSERT_TRUE(run(store().sqlite_acl_upsert("root", odd)).has_value());
  ASSERT_TRUE(run(store().sqlite_acl_upsert("ops", kBody)).has_value());
  // Names are case-sensitive: "Ops" and "ops" are separate rows.
  ASSERT_TRUE(run(store().sqlite_acl_upsert("Ops", kBody)).has_value());
  EXPECT_EQ(run(store().sqlite_acl_get("root")).value(), odd);
  EXPECT_EQ(run(store().sqlite_auth_lookup_acl_named("root")).value(), (AclRow{"root", odd}));
  auto listed = run(store().sqlite_acl_list()).value();
  ASSERT_EQ(listed.size(), 3u);
  // The list is ordered by name bytewise, so uppercase "Ops" comes before "ops", then "root".
  EXPECT_EQ(listed[0].name, "Ops");
  EXPECT_EQ(listed[1].name, "ops");
  EXPECT_EQ(listed[2], (AclRow{"root", odd}));

  // Storing again keeps the row, its id and its keys.
  const std::string id = raw().value("SELECT id FROM acls WHERE name = 'ops'").value();
  // The key is attached before the second upsert to show that it survives it.
  ASSERT_TRUE(run(store().sqlite_psk_insert("k1", "ops", "secret-1")).has_value());
  const std::string admin = R"({"admin": true, "allow": {}, "deny": {}})";
  ASSERT_TRUE(run(store().sqlite_acl_upsert("ops", admin)).has_value());
  EXPECT_EQ(raw().value("SELECT id FROM acls WHERE name = 'ops'").value(), id);
  EXPECT_EQ(run(store().sqlite_acl_get("ops")).value(), admin);
  // Key lookup returns the ACL's current body, so it reads through to the updated row.
  EXPECT_EQ(run(store().sqlite_auth_lookup_key("secret-1")).value(), (AclRow{"ops", admin}));

  // Deleting an ACL deletes its keys.
  ASSERT_TRUE(run(store().sqlite_acl_delete("ops")).has_value());
  // Only k1 existed, so a count of zero means it went with its ACL.
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM access_keys"), 0);
  EXPECT_EQ(run(store().sqlite_auth_lookup_key("secret-1")).value(), std::nullopt);
  // A second delete of the same name is not_found.
  EXPECT_EQ(run(store().sqlite_acl_delete("ops")).error(), StoreError::not_found("acl `ops`"));
  // The error text embeds the name as given, newline and backtick included, with no escaping.
  EXPECT_EQ(run(store().sqlite_acl_get("a\nb`")).error(), StoreError::not_found("acl `a\nb``"));
}

TEST_F(StoreTest, AccessKeyTableStoresOnlyDigests) {
  EXPECT_TRUE(run(store().sqlite_psk_list()).value().empty());
  EXPECT_EQ(run(store().sqlite_psk_delete("k")).error(), StoreError::not_found("psk `k`"));
  // Looking up on an empty table returns an empty optional, not an error.
  EXPECT_EQ(run(store().sqlite_auth_lookup_key("anything")).value(), std::nullopt);
  ASSERT_TRUE(run(store().sqlite_acl_upsert("a", kBody)).has_value());
  ASSERT_TRUE(run(store().sqlite_acl_upsert("b", kBody)).has_value());

  // Capture runs at trace, so even the most verbose output of the inserts is searched for key
  // text.
  platform::log::ScopedCapture capture("trace");
  ASSERT_TRUE(run(store().sqlite_psk_insert("zz", "a", "key-zz")).has_value());
  ASSERT_TRUE(run(store().sqlite_psk_insert("aa", "b", "key-aa")).has_value());
  // Keys with surrounding spaces, and the empty key, are accepted as given, without trimming.
  ASSERT_TRUE(run(store().sqlite_psk_insert("Ab", "a", " padded ")).has_value());
  ASSERT_TRUE(run(store().sqlite_psk_insert("empty", "a", "")).has_value());

  // The key texts are nowhere: not in the table, not in the log.
  for (const char* key : {"key-zz", "key-aa", " padded "}) {
    // No row holds the raw text in the key column.
    EXPECT_EQ(raw().integer(std::string("SELECT COUNT(*) FROM access_keys WHERE key = '") + key + "'"), 0) << key;
    EXPECT_EQ(capture.text().find(key), std::string::npos) << key;
  }
  // The key column holds the digest of the key text instead.
  EXPECT_EQ(raw().value("SELECT key FROM access_keys WHERE name = 'zz'"), access_key_digest("key-zz"));
  // Pins access_key_digest to a fixed lowercase hex output for one input, so a change to the
  // digest function fails here and stored digests stay comparable.
  EXPECT_EQ(access_key_digest(""), "e3b021cf675f0899c37facfd21ee4521f41936ef885fcc8988be15649731e707");

  // Rows are ordered by ACL name, then key name bytewise: "Ab" < "empty" < "zz" under "a", then
  // "aa" under "b".
  const std::vector<AccessKeyRow> expected = {{"Ab", "a", access_key_digest(" padded ")},
                                              {"empty", "a", access_key_digest("")},
                                              {"zz", "a", access_key_digest("key-zz")},
                                              {"aa", "b", access_key_digest("key-aa")}};
  EXPECT_EQ(run(store().sqlite_psk_list()).value(), expected);

  struct Lookup {
    std::string text;
    std::optional<std::string> acl;
  };
  // Lookup matches exact bytes: changed case or an added or removed space finds nothing, while the
  // empty key finds "a".
  const std::vector<Lookup> lookups = {{"key-zz", "a"},  {"KEY-ZZ", std::nullopt}, {"key-zz ", std::nullopt},
                                       {" padded ", "a"}, {"padded", std::nullopt}, {"", "a"}};
  for (const auto& l : lookups) {
    auto found = run(store().sqlite_auth_lookup_key(l.text));
    // The call itself must succeed; a missing key shows only as an empty inner optional.
    ASSERT_TRUE(found.has_value()) << "'" << l.text << "'";
    EXPECT_EQ(found->has_value() ? std::optional<std::string>((*found)->name) : std::nullopt, l.acl)
        << "'" << l.text << "'";
  }

  struct Refusal {
    std::string name;
    std::string psk;
    std::string acl;
    std::string key;
    StoreError error;
  };
  // "empty_name" also names a missing ACL yet gets the name error, so the name is checked first. A
  // taken name and a taken key both give the same duplicate error.
  const std::vector<Refusal> refusals = {
      {"empty_name", "", "missing", "k", StoreError::invalid_input("name must not be empty")},
      {"digits", "123", "a", "k", StoreError::invalid_input("name must not be a pure decimal number")},
      {"missing_acl", "new", "nope", "k", StoreError::not_found("acl `nope`")},
      {"name_taken", "zz", "a", "other", StoreError::duplicate("name already exists in directory")},
      {"key_taken", "fresh", "b", "key-aa", StoreError::duplicate("name already exists in directory")},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(run(store().sqlite_psk_insert(r.psk, r.acl, r.key)).error(), r.error) << r.name;
  }
  // Still the four keys from before: no refusal inserted anything.
  EXPECT_EQ(raw().integer("SELECT COUNT(*) FROM access_keys"), 4);

  ASSERT_TRUE(run(store().sqlite_psk_delete("zz")).has_value());
  EXPECT_EQ(run(store().sqlite_psk_delete("zz")).error(), StoreError::not_found("psk `zz`"));
  // Delete does not validate the name: ".." is simply not found.
  EXPECT_EQ(run(store().sqlite_psk_delete("..")).error(), StoreError::not_found("psk `..`"));
  // The deleted key's text no longer resolves to any ACL.
  EXPECT_EQ(run(store().sqlite_auth_lookup_key("key-zz")).value(), std::nullopt);
}

}  // namespace
}  // namespace quillstone::db::sqlite::testing
