/*
 * Tests request authentication: resolve_identity picking between an X-Auth-Key pre-shared key and
 * a signed JWT assertion header, whoami output, the admin gate, read filters and key generation.
 * AuthFixture opens a SQLite store in a temporary folder and stores four ACLs plus one key bound
 * to "editors". It also builds an AssertionVerifier that trusts the test signer's JWK "k1".
 * token() signs claims with that same key, so every assertion built in a test verifies unless its
 * content is refused.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/writer.hpp"
#include "quillstone-server/src/auth/auth.hpp"
#include "quillstone-server/src/jwt_assertion/assertion_verifier.hpp"
#include "quillstone-server/src/testing/jwt_signer.hpp"
#include "quillstone/src/db/search_index/no_search_index.hpp"
#include "quillstone-server/src/testing/run_sync.hpp"
#include "quillstone-server/src/testing/temp_dir.hpp"

namespace quillstone_server::auth {
namespace {

using quillstone::StoreError;
using quillstone::db::DirectoryEntry;
using quillstone::db::EntryKind;
using testing::TestKey;

// The pre-shared key stored for "editors" in SetUp. Tests send it as header values, sometimes
// padded with blanks.
constexpr std::string_view kEditorsKey = "editors-key-0123456789";
// The read list holds "/z" twice and out of order. This is what lets the whoami test tell stored
// order apart from merged order.
constexpr std::string_view kEditorsBody =
    R"({"admin":false,"allow":{"read":["/z","/docs/*","/z"],"write":[]},"deny":{}})";

// A real store in a temporary folder with a few ACLs and one access key.
class AuthFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db_path_ = (dir_ / "auth.db").string();
    // run_sync blocks on the asynchronous connect. A failure stops the fixture with the error's
    // debug string.
    auto store = testing::run_sync(quillstone::db::sqlite::sqlite_storage_connect("sqlite://" + db_path_));
    ASSERT_TRUE(store) << store.error().debug_string();
    db_ = std::make_shared<DbHandle>(std::move(*store), std::make_shared<quillstone::db::search_index::NoSearchIndex>(), 0);
    put_acl("editors", std::string(kEditorsBody));
    // "a" and "b" overlap on "/x" so that merging them shows deduplication. "b" also carries a
    // deny-write rule, and "root" is the admin ACL.
    put_acl("a", R"({"admin":false,"allow":{"read":["/y","/x"]},"deny":{}})");
    put_acl("b", R"({"admin":false,"allow":{"read":["/x"]},"deny":{"write":["/q"]}})");
    put_acl("root", R"({"admin":true,"allow":{},"deny":{}})");
    // Binds kEditorsKey to the "editors" ACL so X-Auth-Key lookups can resolve.
    auto inserted = testing::run_sync(db_->storage.sqlite_psk_insert("editor-key", "editors", std::string(kEditorsKey)));
    ASSERT_TRUE(inserted) << inserted.error().debug_string();

    auto client = jwt::JwksClient::create(std::chrono::seconds(1));
    // The key set is built straight from the signer's public JWK under kid "k1", the same kid
    // token() passes when signing.
    auto keys = jwt::parse_jwk_set("test", testing::jwk_set_json({signer().jwk("k1")}));
    ASSERT_TRUE(client && keys);
    config::OidcSection settings;
    settings.key = "keys.json";
    // Tests send this header as "x-assertion" and "X-ASSERTION" too, so the verifier must match it
    // regardless of case.
    settings.header = "X-Assertion";
    verifier_ = std::make_shared<jwt::AssertionVerifier>(settings, std::move(*client), "X-Assertion", *keys);
  }

  // A function-local static, so one key is generated once and both SetUp and token() use it. Two
  // separate keys would make every signature fail.
  static const TestKey& signer() {
    static const TestKey key = TestKey::ec256();
    return key;
  }

  void put_acl(const std::string& name, const std::string& body) {
    auto put = testing::run_sync(db_->storage.sqlite_acl_upsert(name, body));
    ASSERT_TRUE(put) << name << ": " << put.error().debug_string();
  }

  // groups_json is spliced in raw, so a case can pass an array or a single string. exp is now plus
  // 600 seconds, so tokens stay valid during the test.
  static std::string token(std::string_view groups_json) {
    return signer().token("ES256",
                          "{\"exp\":" + std::to_string(testing::unix_now() + 600) + ",\"groups\":" +
                              std::string(groups_json) + "}",
                          "k1");
  }

  // Passing nullptr when with_verifier is false makes assertion headers irrelevant.
  // authenticate=false switches authentication off.
  tl::expected<std::optional<AclContext>, StoreError> resolve(const web::HeaderMap& headers, bool with_verifier,
                                                              bool authenticate = true) {
    return testing::run_sync(resolve_identity(with_verifier ? verifier_.get() : nullptr, *db_, headers, authenticate));
  }

  testing::TempDir dir_;
  std::string db_path_;
  std::shared_ptr<DbHandle> db_;
  std::shared_ptr<jwt::AssertionVerifier> verifier_;
};

web::HeaderMap headers(std::initializer_list<std::pair<std::string, std::string>> list) {
  web::HeaderMap map;
  for (const auto& [k, v] : list) map.add(k, v);
  return map;
}

TEST_F(AuthFixture, ResolveIdentityOutcomes) {
  const std::string key(kEditorsKey);
  struct Case {
    std::string name;
    web::HeaderMap headers;
    bool with_verifier;
    std::optional<std::string> acl;  // the context's name when it resolves
    std::string error;               // the Unauthorized message otherwise
  };
  // Key values are trimmed but case-sensitive, while header names are not. Once a verifier exists
  // and an assertion header is present, a bad assertion fails even alongside a valid key. Groups
  // without an ACL ("ghost") are dropped and the matches merged into "a,b". A single string group
  // works, but "Editors" does not match "editors".
  const std::vector<Case> cases = {
      {"no header", headers({}), false, std::nullopt, "missing X-Auth-Key header"},
      {"blank key", headers({{"X-Auth-Key", "   "}}), false, std::nullopt, "empty X-Auth-Key"},
      {"DEL byte", headers({{"X-Auth-Key", "abc\x7f"}}), false, std::nullopt, "invalid X-Auth-Key encoding"},
      {"non-ASCII", headers({{"X-Auth-Key", "cl\xc3\xa9"}}), false, std::nullopt, "invalid X-Auth-Key encoding"},
      {"unknown key", headers({{"X-Auth-Key", "nope"}}), false, std::nullopt, "unknown X-Auth-Key"},
      {"key case matters", headers({{"x-auth-key", "EDITORS-KEY-0123456789"}}), false, std::nullopt,
       "unknown X-Auth-Key"},
      {"key with blanks", headers({{"x-auth-key", "  " + key + "\t"}}), false, "editors", ""},
      {"assertion ignored without verifier", headers({{"X-Assertion", "garbage"}, {"X-Auth-Key", key}}), false,
       "editors", ""},
      {"key when no assertion", headers({{"X-Auth-Key", key}}), true, "editors", ""},
      {"bad assertion never falls back", headers({{"X-Assertion", "garbage"}, {"X-Auth-Key", key}}), true,
       std::nullopt, "jwt header: token is not three dot-separated parts"},
      {"blank assertion", headers({{"x-assertion", "  "}}), true, std::nullopt,
       "assertion header present but empty or not valid UTF-8"},
      {"groups merged", headers({{"x-assertion", token(R"(["b","ghost","a"])")}}), true, "a,b", ""},
      {"group names are exact", headers({{"X-ASSERTION", token(R"("Editors")")}}), true, std::nullopt,
       "no ACL matched JWT groups after prefix filtering"},
      {"admin group", headers({{"X-Assertion", token(R"("root")")}}), true, "root", ""},
  };
  for (const auto& c : cases) {
    auto identity = resolve(c.headers, c.with_verifier);
    // Success needs both an identity result and a context inside it.
    if (c.acl) {
      ASSERT_TRUE(identity) << c.name << ": " << identity.error().debug_string();
      ASSERT_TRUE(identity->has_value()) << c.name;
      EXPECT_EQ((*identity)->name, *c.acl) << c.name;
    } else {
      ASSERT_FALSE(identity) << c.name;
      // Failures must be Unauthorized with the exact message.
      EXPECT_EQ(identity.error(), StoreError::unauthorized(c.error)) << c.name;
    }
  }
}

TEST_F(AuthFixture, AuthenticationOffAllowsEverything) {
  // With authentication off, even a wrong key yields an empty optional. whoami reports that as a
  // null acl with admin true and empty lists.
  auto identity = resolve(headers({{"X-Auth-Key", "wrong"}}), true, false);
  ASSERT_TRUE(identity);
  EXPECT_FALSE(identity->has_value());
  EXPECT_EQ(platform::json::serialize(whoami_json(*identity)),
            R"({"acl":null,"admin":true,"permissions":{"allow":{"read":[],"write":[]},"deny":{"read":[],"write":[]}}})");
}

TEST_F(AuthFixture, WhoamiShowsStoredOrderForKeysAndMergedOrderForAssertions) {
  // A key identity shows the stored body unchanged, duplicates included.
  auto by_key = resolve(headers({{"X-Auth-Key", std::string(kEditorsKey)}}), false);
  ASSERT_TRUE(by_key && *by_key);
  EXPECT_EQ(platform::json::serialize(whoami_json(*by_key)),
            R"({"acl":"editors","admin":false,"permissions":{"allow":{"read":["/z","/docs/*","/z"],"write":[]},"deny":{"read":[],"write":[]}}})");
  // The same ACL reached through a JWT group comes back sorted and deduplicated.
  auto by_jwt = resolve(headers({{"X-Assertion", token(R"("editors")")}}), true);
  ASSERT_TRUE(by_jwt && *by_jwt);
  EXPECT_EQ(platform::json::serialize(whoami_json(*by_jwt)),
            R"({"acl":"editors","admin":false,"permissions":{"allow":{"read":["/docs/*","/z"],"write":[]},"deny":{"read":[],"write":[]}}})");
}

TEST_F(AuthFixture, UnreadableStoredBodyFailsTheRequest) {
  // A body that went bad behind the server's back (edited in the database file directly).
  sqlite3* raw = nullptr;
  // Opens the file with raw SQLite so the corrupt body skips the validation that sqlite_acl_upsert
  // applies.
  ASSERT_EQ(sqlite3_open(db_path_.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE acls SET body_json = '{\"admin\":false}' WHERE name = 'b'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  // Loading "b" for the groups fails, and the body's InvalidInput error is returned instead of
  // being skipped or turned into Unauthorized.
  auto identity = resolve(headers({{"X-Assertion", token(R"(["a","b"])")}}), true);
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().kind, quillstone::StoreErrorKind::InvalidInput);
  EXPECT_EQ(identity.error().message.rfind("missing field `allow`", 0), 0u) << identity.error().message;
}

TEST(AuthChecks, AdminGateAndReadFilters) {
  AclContext docs;
  docs.name = "docs";
  docs.allow_read = {"/docs/*"};
  AclContext admin;
  admin.admin = true;
  // No identity (authentication off) and admin contexts both pass the gate.
  EXPECT_TRUE(require_admin(std::nullopt));
  EXPECT_TRUE(require_admin(admin));
  EXPECT_EQ(require_admin(docs).error(), StoreError::forbidden("ACL administration requires admin"));

  EXPECT_TRUE(check_read_filtered(docs, "/docs"));
  EXPECT_EQ(check_read_filtered(docs, "/other").error(), StoreError::forbidden("read denied"));
  EXPECT_FALSE(check_read_filtered(docs, "relative"));
  EXPECT_TRUE(may_read(std::nullopt, "anything"));
  EXPECT_TRUE(may_read(docs, "/docs/a"));
  EXPECT_FALSE(may_read(docs, "/docs"));
  EXPECT_FALSE(may_read(docs, "not a path"));

  auto row = [](std::string name, EntryKind kind) {
    DirectoryEntry e;
    e.name = std::move(name);
    e.kind = kind;
    return e;
  };
  std::vector<DirectoryEntry> rows = {row("docs", EntryKind::Dir), row("other", EntryKind::Dir),
                                      row("readme", EntryKind::File)};
  // Listing "/" keeps the "docs" directory that leads to the rule. It drops "other" and the file
  // "readme".
  auto kept = filter_rows_readable(docs, "/", rows);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "docs");
  // Without an identity, or for admin, every row is kept.
  EXPECT_EQ(filter_rows_readable(std::nullopt, "/", rows).size(), 3u);
  EXPECT_EQ(filter_rows_readable(admin, "/", rows).size(), 3u);
}

TEST(GeneratePsk, AlphabetLengthAndRejection) {
  // Fifty random keys, each checked for length 44 and for alphabet membership.
  for (int i = 0; i < 50; ++i) {
    const auto key = generate_psk();
    ASSERT_EQ(key.size(), 44u);
    for (char c : key) ASSERT_NE(kPskAlphabet.find(c), std::string_view::npos) << key;
  }
  // 2^64 - 1 lands in the rejected zone (its low half is 2^64 - 62); 0 is 'A'; 2^64 / 62 * 61
  // (rounded up) is the last character.
  std::vector<std::uint64_t> draws = {~0ULL, 0, (~0ULL / 62 + 1) * 61};
  std::size_t next = 0;
  // After the three scripted draws the stub returns 0 on every further call, so the key still
  // reaches 44 characters.
  const auto key = generate_psk([&] { return next < draws.size() ? draws[next++] : 0ULL; });
  // The first draw is rejected, so the first character comes from the second draw and the second
  // from the third.
  EXPECT_EQ(key.substr(0, 2), "A9");
  EXPECT_EQ(key.size(), 44u);
}

}  // namespace
}  // namespace quillstone_server::auth
