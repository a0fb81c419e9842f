// Request bodies and query strings as the write, delete, read and search routes take them.
#include <gtest/gtest.h>

#include "quillstone-server/src/multipart_body.hpp"
#include "quillstone-server/src/web/content.hpp"
#include "quillstone-server/src/web/rest/extract.hpp"

namespace quillstone_server::web {
namespace {

// One read_content_field_now case. allow_empty is passed straight through. Exactly one of want and
// want_error is checked, chosen by whether want_error is empty.
struct ContentCase {
  const char* name;
  std::string content_type;
  std::string body;
  bool allow_empty;
  std::string want;        // the text, when no error is expected
  std::string want_error;  // the InvalidInput message, else empty
};

// Builds a multipart body. For example, multipart("XyZ", {{"name=\"content\"", "hi"}}) gives
// "--XyZ\r\nContent-Disposition: form-data; name=\"content\"\r\n\r\nhi\r\n--XyZ--\r\n". The
// disposition text is inserted raw, so extra header lines can be smuggled in after it, as the
// file-part case does.
std::string multipart(std::string_view boundary, std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [disposition, data] : fields) {
    out += "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; " + disposition + "\r\n\r\n" + data + "\r\n";
  }
  return out + "--" + std::string(boundary) + "--\r\n";
}

// A JSON object whose only member is a string "content", or a one-element string array, is
// unwrapped. Any other JSON shape or trailing text is kept verbatim. Invalid UTF-8 is replaced
// with replacement bytes. Form bodies accept only a single content field. In multipart bodies the
// last content field wins.
TEST(RestContent, ReadContentFieldCases) {
  const std::string mp = "multipart/form-data; boundary=XyZ";
  const ContentCase cases[] = {
      {"json object without content type", "", R"({"content":"x"})", true, "x", ""},
      {"json object as text/plain", "text/plain", R"( {"content":"x"} )", true, "x", ""},
      {"json one-element array", "", R"(["x"])", true, "x", ""},
      {"json string verbatim", "", R"("x")", true, R"("x")", ""},
      {"json content number verbatim", "", R"({"content":1})", true, R"({"content":1})", ""},
      {"json extra member verbatim", "", R"({"content":"x","other":1})", true, R"({"content":"x","other":1})", ""},
      {"trailing text verbatim", "", R"({"content":"x"} y)", true, R"({"content":"x"} y)", ""},
      {"raw text", "text/plain", "hello\n", true, "hello\n", ""},
      {"invalid utf-8 replaced", "", "a\xC0\x80z\xF0\x9F\x98", true, "a\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD", ""},
      {"empty body allowed", "", "", true, "", ""},
      {"empty body refused", "", "", false, "", "empty body"},
      {"form content", "application/x-www-form-urlencoded", "content=a+b%21", true, "a b!", ""},
      {"form unknown key first", "application/x-www-form-urlencoded", "a=1", true, "",
       "unknown field `a`, expected `content`"},
      {"form unknown key after content", "application/x-www-form-urlencoded", "content=x&a=1", true, "",
       "unknown field `a`, expected `content`"},
      {"form empty", "application/x-www-form-urlencoded", "", false, "", "missing field `content`"},
      {"form twice", "application/x-www-form-urlencoded; charset=utf-8", "content=a&content=b", true, "",
       "duplicate field `content`"},
      {"form invalid utf-8", "application/x-www-form-urlencoded", "content=%FFa", true, "\xEF\xBF\xBD" "a", ""},
      {"multipart content", mp, multipart("XyZ", {{"name=\"content\"", "hi"}}), true, "hi", ""},
      {"multipart case of type ignored", "Multipart/Form-Data; boundary=\"XyZ\"",
       multipart("XyZ", {{"name=\"content\"", "hi"}}), true, "hi", ""},
      {"multipart second field wins", mp,
       multipart("XyZ", {{"name=\"content\"", "one"}, {"name=\"content\"", "two"}}), true, "two", ""},
      {"multipart file part", mp,
       multipart("XyZ", {{"name=\"content\"; filename=\"a.txt\"\r\nContent-Type: text/plain", "file\r\nbody"}}), true,
       "file\r\nbody", ""},
      {"multipart invalid utf-8", mp, multipart("XyZ", {{"name=\"content\"", "\xFF"}}), true, "\xEF\xBF\xBD", ""},
      {"multipart without content", mp, multipart("XyZ", {{"name=\"text\"", "x"}}), true, "",
       "multipart field content required"},
      {"multipart without boundary", "multipart/form-data", "x", true, "",
       "multipart boundary not found in Content-Type"},
      {"multipart truncated", mp, "--XyZ\r\nContent-Disposition: form-data; name=\"content\"\r\n\r\nhal", true, "",
       "incomplete multipart stream"},
  };
  for (const auto& c : cases) {
    auto got = read_content_field_now(c.content_type, c.body, c.allow_empty);
    if (c.want_error.empty()) {
      // The streamed message is built only when the assertion fails, so got.error() is read only
      // when there is an error.
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().kind, quillstone::StoreErrorKind::InvalidInput) << c.name;
      EXPECT_EQ(got.error().message, c.want_error) << c.name;
    }
  }
}

// Type matching ignores case. readable_content_type gives "" for a null pointer or a control byte,
// but keeps a tab. JSON means application/json or a +json suffix, and neither text/json nor
// application/jsonx.
TEST(RestContent, ContentTypeTests) {
  EXPECT_TRUE(is_multipart("MULTIPART/FORM-DATA; boundary=a"));
  EXPECT_FALSE(is_multipart("multipart/mixed"));
  EXPECT_TRUE(is_urlencoded("Application/X-WWW-Form-Urlencoded"));
  EXPECT_FALSE(is_urlencoded("application/json"));
  const std::string_view bad = "text/plain\x01";
  const std::string_view good = "text/plain;\tcharset=utf-8";
  EXPECT_EQ(readable_content_type(&bad), "");
  EXPECT_EQ(readable_content_type(&good), good);
  EXPECT_EQ(readable_content_type(nullptr), "");
  EXPECT_TRUE(is_json_content_type("application/json; charset=utf-8"));
  EXPECT_TRUE(is_json_content_type("application/problem+json"));
  EXPECT_FALSE(is_json_content_type("text/json"));
  EXPECT_FALSE(is_json_content_type("application/jsonx"));
}

// The preamble before the first boundary is skipped. A part with no name is keyed by "". A quoted
// name containing ';' stays whole, and an empty value is kept, giving three fields.
TEST(RestContent, MultipartFieldsByName) {
  const std::string body = "preamble\r\n" +
                           multipart("b", {{"name=\"q\"", "apple"}, {"filename=\"x\"", "nameless"}, {"name=\"a;b\"", ""}});
  auto fields = read_multipart_fields(body, "b");
  ASSERT_TRUE(fields.has_value()) << fields.error().message;
  EXPECT_EQ(fields->at("q"), "apple");
  EXPECT_EQ(fields->at(""), "nameless");
  EXPECT_EQ(fields->at("a;b"), "");
  EXPECT_EQ(fields->size(), 3U);
}

// want defaults to false, so error cases need not give it.
struct QueryCase {
  const char* name;
  std::string query;
  std::string want_error;  // empty: decodes
  bool want = false;
};

// wait must be exactly "true" or "false". A bare key counts as a wrong value, and a repeated key
// is refused. Other keys, even one without a value, are ignored.
TEST(RestQuery, BooleanQueryCases) {
  const QueryCase cases[] = {
      {"absent", "", "", false},
      {"true", "wait=true", "", true},
      {"false", "wait=false&x=1", "", false},
      {"other keys skipped", "x=1&wait=true&y", "", true},
      {"yes", "wait=yes", "wait: provided string was not `true` or `false`"},
      {"no value", "wait", "wait: provided string was not `true` or `false`"},
      {"twice", "wait=true&wait=true", "duplicate field `wait`"},
  };
  for (const auto& c : cases) {
    auto got = decode_get_document_query(c.query);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
      EXPECT_EQ(got->wait, c.want) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error(), c.want_error) << c.name;
    }
  }
  // "1" is not accepted as a boolean. query_refusal puts a fixed "Failed to deserialize query
  // string: " in front of the decoder's message.
  auto recursive = decode_delete_document_query("recursive=1");
  ASSERT_FALSE(recursive.has_value());
  EXPECT_EQ(query_refusal(recursive.error()).body,
            "Failed to deserialize query string: recursive: provided string was not `true` or `false`");
}

// '+' decodes to a space. "dir=" gives a present but empty dir, which is distinct from an absent
// one. q is required even when it is empty, and a repeated q is refused.
TEST(RestQuery, SearchQueryKeys) {
  auto empty_dir = decode_search_query("q=a+b&dir=");
  ASSERT_TRUE(empty_dir.has_value());
  EXPECT_EQ(empty_dir->q, "a b");
  ASSERT_TRUE(empty_dir->dir.has_value());
  EXPECT_EQ(*empty_dir->dir, "");
  auto no_dir = decode_search_query("q=");
  ASSERT_TRUE(no_dir.has_value());
  EXPECT_FALSE(no_dir->dir.has_value());
  EXPECT_EQ(decode_search_query("dir=/a").error(), "missing field `q`");
  EXPECT_EQ(decode_search_query("q=a&q=b").error(), "duplicate field `q`");
}

}  // namespace
}  // namespace quillstone_server::web
