/*
 * Tests the JWT assertion code through its public functions, mostly as tables of cases that name
 * themselves on failure. Test keys are built once and shared. Tokens are signed with a chosen
 * algorithm, claims and optional kid, then verified against the fixed time kNow. Log output is
 * captured where a test counts events and silenced where it would only add noise. The async loader
 * and the verifier builder are driven to completion with run_sync, and URL loading runs against a
 * loopback HTTP server whose document the test changes between calls.
 */
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "platform/json/parse.hpp"
#include "platform/log/logger.hpp"
#include "quillstone-server/src/jwt_assertion/assertion_verifier.hpp"
#include "quillstone-server/src/jwt_assertion/base64url.hpp"
#include "quillstone-server/src/jwt_assertion/jwk_set.hpp"
#include "quillstone-server/src/jwt_assertion/jwks_client.hpp"
#include "quillstone-server/src/jwt_assertion/verify.hpp"
#include "quillstone-server/src/testing/hex.hpp"
#include "quillstone-server/src/testing/jwt_signer.hpp"
#include "quillstone-server/src/testing/run_sync.hpp"
#include "quillstone-server/src/testing/temp_dir.hpp"

namespace quillstone_server::jwt {
namespace {

using quillstone::StoreErrorKind;
using testing::TestKey;

// The fixed verification time; every claim time in these tests is an offset from it, so the
// results never depend on the clock.
constexpr std::int64_t kNow = 1'800'000'000;

// Claims that pass the time checks (exp is kNow + 600) with one group, "editors". The `extra` text
// is spliced in before the closing brace, so it must start with a comma.
std::string claims_with(std::string_view extra) {
  return "{\"exp\":" + std::to_string(kNow + 600) + ",\"groups\":[\"editors\"]" + std::string(extra) + "}";
}

// Throws instead of returning the error, so a set that fails to parse aborts the test with the
// parser's message.
std::shared_ptr<const JwkSet> key_set(std::initializer_list<std::string> jwks) {
  auto set = parse_jwk_set("test", testing::jwk_set_json(jwks));
  if (!set) throw std::runtime_error(set.error().debug_string());
  return *set;
}

struct Keys {
  TestKey rsa = TestKey::rsa();
  TestKey rsa_other = TestKey::rsa();
  TestKey ec = TestKey::ec256();
  TestKey ed = TestKey::ed25519();
  TestKey hmac = TestKey::hmac("a shared secret of thirty-two b!");
};

// The keys are generated on first use and shared by every test, so no test may change them.
const Keys& keys() {
  static const Keys k;
  return k;
}

TEST(Base64Url, GoldenBytesAndRefusals) {
  EXPECT_EQ(base64url_encode(testing::hex_bytes("fb ff")), "-_8");
  EXPECT_EQ(base64url_decode("-_8"), testing::hex_bytes("fb ff"));
  EXPECT_EQ(base64url_encode(testing::hex_bytes("00 01 02")), "AAEC");
  // Each string fails for its own reason. "-_9" leaves non-zero trailing bits, "AAEC=" has
  // padding, and "A" is a lone sextet. '+' and '/' are standard base64 characters, not base64url.
  for (std::string_view bad : {"-_9", "AAEC=", "A", "AA+C", "AA/C"}) {
    EXPECT_FALSE(base64url_decode(bad)) << bad;
  }
}

TEST(VerifyJwt, EveryAlgorithmFamilyVerifies) {
  const auto& k = keys();
  // The set holds one key of each family, so each algorithm must pick its own key out from keys of
  // other types.
  auto set = key_set({k.rsa.jwk("r"), k.ec.jwk("e"), k.ed.jwk("d"), k.hmac.jwk("h")});
  struct Case {
    std::string alg;
    const TestKey* key;
  };
  const std::vector<Case> cases = {{"RS256", &k.rsa}, {"RS384", &k.rsa}, {"RS512", &k.rsa}, {"PS256", &k.rsa},
                                   {"PS512", &k.rsa}, {"ES256", &k.ec},  {"EdDSA", &k.ed},  {"HS256", &k.hmac},
                                   {"HS512", &k.hmac}};
  for (const auto& c : cases) {
    auto claims = verify_jwt_with_keys(*set, c.key->token(c.alg, claims_with("")), kNow);
    ASSERT_TRUE(claims) << c.alg << ": " << claims.error().debug_string();
    EXPECT_EQ(claims->at("groups").as_array().at(0).as_string(), "editors") << c.alg;
  }
}

TEST(VerifyJwt, ClaimTimesAndLeeway) {
  auto set = key_set({keys().rsa.jwk()});
  struct Case {
    std::string name;
    std::string payload;
    bool ok;
  };
  const auto at = [](std::int64_t offset) { return std::to_string(kNow + offset); };
  // The cases bracket the leeway on both sides. exp 59 s in the past passes and 61 s fails; nbf 30
  // s ahead passes and 90 s fails. exp must be an integer, not a fraction or a string.
  const std::vector<Case> cases = {
      {"no exp", R"({"groups":"a"})", false},
      {"exp 61 s ago", "{\"exp\":" + at(-61) + "}", false},
      {"exp 59 s ago", "{\"exp\":" + at(-59) + "}", true},
      {"exp as a fraction", "{\"exp\":" + at(600) + ".5}", false},
      {"exp as text", "{\"exp\":\"" + at(600) + "\"}", false},
      {"nbf 30 s ahead", "{\"exp\":" + at(600) + ",\"nbf\":" + at(30) + "}", true},
      {"nbf 90 s ahead", "{\"exp\":" + at(600) + ",\"nbf\":" + at(90) + "}", false},
      {"aud and iss not checked", "{\"exp\":" + at(600) + ",\"aud\":\"x\",\"iss\":\"y\",\"sub\":7}", true},
      {"payload not an object", "[1]", false},
  };
  for (const auto& c : cases) {
    auto claims = verify_jwt_with_keys(*set, keys().rsa.token("RS256", c.payload), kNow);
    EXPECT_EQ(claims.has_value(), c.ok) << c.name;
    // A claim failure gives the same generic message as a signature failure.
    if (!c.ok && !claims) {
      EXPECT_EQ(claims.error(), quillstone::StoreError::unauthorized("JWT verification failed for all configured keys"))
          << c.name;
    }
  }
}

TEST(VerifyJwt, RefusedTokens) {
  const auto& k = keys();
  auto rsa_only = key_set({k.rsa.jwk()});
  const auto good = k.rsa.token("RS256", claims_with(""));
  // Keeps the header and payload but puts in a different signature.
  const auto tampered = good.substr(0, good.rfind('.')) + "." + base64url_encode("not the signature");
  const std::string none_header = base64url_encode(R"({"alg":"none"})") + "." + base64url_encode(claims_with("")) + ".";
  struct Case {
    std::string name;
    std::string token;
    std::string message_start;
  };
  // Malformed tokens and alg none fail while the header is read. Tokens that parse but match no
  // RSA key, whether by family, key or signature, all get the generic message.
  const std::vector<Case> cases = {
      {"two parts", "abc.def", "jwt header: "},
      {"one part", "abc", "jwt header: "},
      {"header not base64url", "a*b.c.d", "jwt header: "},
      {"header not JSON", base64url_encode("nope") + ".e30.sig", "jwt header: "},
      {"alg none", none_header, "jwt header: "},
      {"HS256 against RSA keys", k.hmac.token("HS256", claims_with("")), "JWT verification failed for all configured keys"},
      {"bad signature", tampered, "JWT verification failed for all configured keys"},
      {"signed by another key", k.rsa_other.token("RS256", claims_with("")),
       "JWT verification failed for all configured keys"},
      {"alg of another family", k.rsa.token("ES256", claims_with("")),
       "JWT verification failed for all configured keys"},
  };
  for (const auto& c : cases) {
    auto claims = verify_jwt_with_keys(*rsa_only, c.token, kNow);
    ASSERT_FALSE(claims) << c.name;
    EXPECT_EQ(claims.error().kind, StoreErrorKind::Unauthorized) << c.name;
    // rfind(prefix, 0) == 0 tests for a prefix.
    EXPECT_EQ(claims.error().message.rfind(c.message_start, 0), 0u) << c.name << ": " << claims.error().message;
  }
}

TEST(VerifyJwt, KidNamesTheFirstCandidate) {
  const auto& k = keys();
  // The non-signing key "a" is first in document order, so it is tried first unless the kid points
  // elsewhere.
  auto set = key_set({k.rsa_other.jwk("a"), k.rsa.jwk("b")});
  struct Case {
    std::string name;
    std::optional<std::string> kid;
    std::size_t failed_trials;
  };
  const std::vector<Case> cases = {
      {"kid of the signing key", "b", 0},
      {"kid of no key", "zzz", 1},
      {"kid of the other key", "a", 1},
      {"no kid", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    platform::log::ScopedCapture capture("quillstone_server::oidc=debug");
    auto claims = verify_jwt_with_keys(*set, k.rsa.token("RS256", claims_with(""), c.kid), kNow);
    ASSERT_TRUE(claims) << c.name;
    std::size_t trials = 0;
    // Each failed key attempt logs one debug line. Zero failures for kid "b" shows the kid's key
    // is tried first; an unknown kid, kid "a" or no kid each cost one failure on "a".
    for (const auto& line : capture.lines()) {
      if (line.find("JWK trial decode failed") != std::string::npos) ++trials;
    }
    EXPECT_EQ(trials, c.failed_trials) << c.name << "\n" << capture.text();
  }
}

TEST(JwkSetParse, MalformedKeysAreSkippedNotFatal) {
  const auto& k = keys();
  platform::log::ScopedCapture capture("warn");
  const std::string bad_modulus = R"({"kty":"RSA","kid":"broken","n":"!!not base64!!","e":"AQAB"})";
  const std::string off_curve =
      R"({"kty":"EC","crv":"P-256","x":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","y":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})";
  // Five entries are given and four are skipped: the bad modulus, the off_curve key, the unknown
  // kty and the bare number 7. Only "good" is kept.
  auto set = parse_jwk_set("keys.json", testing::jwk_set_json({bad_modulus, off_curve, R"({"kty":"XYZ"})", "7",
                                                               k.rsa.jwk("good")}));
  ASSERT_TRUE(set) << set.error().debug_string();
  ASSERT_EQ((*set)->keys.size(), 1u);
  EXPECT_EQ((*set)->keys[0].kid(), "good");
  // The skipped entries do not stop the kept key from verifying.
  EXPECT_TRUE(verify_jwt_with_keys(**set, k.rsa.token("RS256", claims_with("")), kNow));
  std::size_t skipped = 0;
  for (const auto& line : capture.lines()) {
    if (line.find("JWK skipped") != std::string::npos) ++skipped;
  }
  EXPECT_EQ(skipped, 4u) << capture.text();
}

TEST(JwkSetParse, RefusedDocuments) {
  struct Case {
    std::string name;
    std::string text;
    std::string message;  // a prefix
  };
  const std::vector<Case> cases = {
      {"not JSON", "{", "JWKS JSON S: "},
      {"not an object", "[]", "JWKS JSON S: invalid type: sequence, expected struct JwkSet"},
      {"no keys member", "{}", "JWKS JSON S: missing field `keys`"},
      {"keys not an array", R"({"keys":{}})", "JWKS JSON S: invalid type: map, expected a sequence"},
      {"empty keys", R"({"keys":[]})", "JWKS at S contains no keys"},
      {"no usable key", R"({"keys":[{"kty":"oct"}]})", "JWKS at S contains no usable keys"},
  };
  // Silences the skip warning that the last case logs.
  platform::log::ScopedCapture quiet("off");
  for (const auto& c : cases) {
    auto set = parse_jwk_set("S", c.text);
    ASSERT_FALSE(set) << c.name;
    EXPECT_EQ(set.error().kind, StoreErrorKind::InvalidInput) << c.name;
    EXPECT_EQ(set.error().message.rfind(c.message, 0), 0u) << c.name << ": " << set.error().message;
  }
}

TEST(GroupsToAclNames, ClaimShapesAndPrefix) {
  struct Case {
    std::string name;
    std::string claims;
    std::string field;
    std::optional<std::string> prefix;
    std::vector<std::string> names;
    std::string error;  // empty when names are expected
  };
  // A comma string is split, trimmed and cleared of empty parts, and array entries are trimmed;
  // duplicates stay. With a prefix, names without it are dropped, the prefix is cut from the
  // others, and a name that was only the prefix is dropped too.
  const std::vector<Case> cases = {
      {"comma string", R"({"groups":"a, ,b,"})", "groups", std::nullopt, {"a", "b"}, ""},
      {"array trimmed", R"({"groups":["x"," y "]})", "groups", std::nullopt, {"x", "y"}, ""},
      {"duplicates kept", R"({"groups":["a","a"]})", "groups", std::nullopt, {"a", "a"}, ""},
      {"prefix filter", R"({"groups":["team-admins","other","team-"]})", "groups", "team-", {"admins"}, ""},
      {"other claim", R"({"roles":"r"})", "roles", std::nullopt, {"r"}, ""},
      {"empty field", R"({"groups":"a"})", "", std::nullopt, {}, "[oidc].groups_field must not be empty"},
      {"missing claim", R"({})", "groups", std::nullopt, {}, "missing JWT claim `groups` for ACL mapping"},
      {"number element", R"({"groups":[1]})", "groups", std::nullopt, {},
       "JWT `groups` entries must be strings (got non-string array element)"},
      {"boolean claim", R"({"groups":true})", "groups", std::nullopt, {},
       "JWT `groups` must be a JSON array of strings or a comma-separated string"},
  };
  for (const auto& c : cases) {
    // Every case text is a valid JSON object, so the parse result is used unchecked.
    auto claims = platform::json::parse(c.claims)->as_object();
    std::optional<std::string_view> prefix;
    if (c.prefix) prefix = *c.prefix;
    auto names = jwt_groups_to_acl_names(claims, c.field, prefix);
    if (c.error.empty()) {
      ASSERT_TRUE(names) << c.name << ": " << names.error().debug_string();
      EXPECT_EQ(*names, c.names) << c.name;
    } else {
      ASSERT_FALSE(names) << c.name;
      EXPECT_EQ(names.error(), quillstone::StoreError::unauthorized(c.error)) << c.name;
    }
  }
}

TEST(JwksUrl, HttpOnlyForLoopbackHosts) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // The refused URLs are a non-loopback name, a private address, a name that only starts like a
  // loopback address, a userinfo part before a non-loopback host, and an IPv6 address other than
  // ::1.
  const std::vector<Case> cases = {
      {"https://id.example.com/jwks", true},  {"http://127.0.0.1:8080/jwks", true},
      {"http://127.8.9.10/jwks", true},       {"http://[::1]:9/jwks", true},
      {"http://localhost/jwks", true},        {"http://LocalHost:1/jwks", true},
      {"http://id.example.com/jwks", false},  {"http://10.0.0.1/jwks", false},
      {"http://127.0.0.1.example.com/", false}, {"http://user@evil.example/", false},
      {"http://[::2]/", false},
  };
  for (const auto& c : cases) {
    auto checked = check_jwks_url(c.url);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.url;
    if (!checked) {
      EXPECT_EQ(checked.error().message,
                "JWKS URL " + c.url + " must use https:// (http:// is accepted only for loopback hosts)");
    }
  }
  EXPECT_EQ(status_with_reason(404), "404 Not Found");
  EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

TEST(LoadJwkSet, FromFileAndFromLoopbackUrl) {
  testing::TempDir dir;
  const auto& k = keys();
  // A source without an http(s) scheme is read as a file path.
  const auto file = dir.write("keys.json", testing::jwk_set_json({k.ec.jwk("e1")})).string();
  auto client = JwksClient::create(std::chrono::seconds(5));
  ASSERT_TRUE(client);

  auto from_file = testing::run_sync(load_jwk_set(*client, file));
  ASSERT_TRUE(from_file) << from_file.error().debug_string();
  EXPECT_EQ((*from_file)->keys.at(0).kid(), "e1");

  const auto missing = (dir / "none.json").string();
  auto no_file = testing::run_sync(load_jwk_set(*client, missing));
  ASSERT_FALSE(no_file);
  // A missing file fails as Io, carrying the OS error text and number.
  EXPECT_EQ(no_file.error(),
            quillstone::StoreError::io("JWKS read " + missing + ": No such file or directory (os error 2)"));

  testing::MutableDocument jwks;
  // The status and body can be changed between fetches, so the same URL serves a key set first and
  // a 404 later.
  jwks.set(200, testing::jwk_set_json({k.ed.jwk("d1")}));
  auto router = std::make_shared<web::Router>();
  router->route("/jwks", "GET", jwks.handler());
  testing::LoopbackHttpServer server(router);

  auto fetched = testing::run_sync(load_jwk_set(*client, server.url("/jwks")));
  ASSERT_TRUE(fetched) << fetched.error().debug_string();
  EXPECT_EQ((*fetched)->keys.at(0).kid(), "d1");

  jwks.set(404, "{}");
  auto refused = testing::run_sync(load_jwk_set(*client, server.url("/jwks")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), quillstone::StoreError::io("JWKS fetch " + server.url("/jwks") + ": HTTP 404 Not Found"));

  // Fails with InvalidInput from the URL check, not Io, because no request is made.
  auto plain_http = testing::run_sync(load_jwk_set(*client, "http://jwks.example.com/keys"));
  ASSERT_FALSE(plain_http);
  EXPECT_EQ(plain_http.error().kind, StoreErrorKind::InvalidInput);
}

TEST(BuildAssertionVerifier, SettingsAreCheckedFirst) {
  struct Case {
    std::string name;
    std::string key;
    std::string header;
    std::string message;
  };
  // Blank means whitespace only. The key names a file that does not exist, yet the header error is
  // what comes back, so the header is checked before any load. The header is trimmed before it is
  // quoted, and a quote inside it is escaped.
  const std::vector<Case> cases = {
      {"blank key", " \t ", "X-JWT-Assertion", "[oidc].key must be set when the [oidc] section is present"},
      {"bad header", "keys.json", " bad header ", "invalid [oidc].header value \"bad header\""},
      {"quoted header", "keys.json", "a\"b", "invalid [oidc].header value \"a\\\"b\""},
  };
  for (const auto& c : cases) {
    config::OidcSection settings;
    settings.key = c.key;
    settings.header = c.header;
    auto built = testing::run_sync(build_assertion_verifier(settings));
    ASSERT_FALSE(built) << c.name;
    EXPECT_EQ(built.error(), quillstone::StoreError::invalid_input(c.message)) << c.name;
  }
}

}  // namespace
}  // namespace quillstone_server::jwt
