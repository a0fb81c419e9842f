/*
 * Checks summarize_params and summarize_json_value, which turn JSON parameters into a short string
 * for log lines. Table cases pin down key order, collapsing of line breaks, cutting strings longer
 * than 56 characters, escaping of control characters, and replacing content, body and marker
 * strings with their byte length. Separate tests check the overall byte budget kSummaryBudget,
 * both for one string cut in whole multi-byte characters and for large arrays and objects.
 */
#include "quillstone-server/src/web/log_summary.hpp"

#include <gtest/gtest.h>

#include <string>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "platform/json/parse.hpp"

namespace quillstone_server::web {
namespace {

// Records a failure for unparsable text but still returns a null value, so the loop moves on to
// the next case.
boost::json::value parse(std::string_view text) {
  auto v = platform::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : boost::json::value();
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.append(piece);
  return out;
}

TEST(LogSummaryTest, SummariesOfParameterValues) {
  // 56 characters is the longest string kept whole. 57 characters are cut to 56, followed by a
  // three-byte marker and "(57 chars)".
  const std::string fifty_six(56, 'a');
  const std::string fifty_seven(57, 'b');
  struct Case {
    const char* name;
    std::string json;
    std::string expected;
  };
  // Masked keys show the byte length of their string value: "secret text" is 11, `{"admin":true}`
  // is 14 and "DONE\n" is 5. A non-string value under such a key is printed as it is. An empty
  // string, or one made only of breaks, becomes the marker alone.
  const Case cases[] = {
      {"empty object", "{}", "{}"},
      {"keys in byte order, breaks collapsed", R"({"path":"/a","q":"line1\nline2"})", "{path:/a,q:line1 line2}"},
      {"56 characters whole", "{\"q\":\"" + fifty_six + "\"}", "{q:" + fifty_six + "}"},
      {"57 characters cut", "{\"q\":\"" + fifty_seven + "\"}",
       "{q:" + std::string(56, 'b') + "\xE2\x80\xA6(57 chars)}"},
      {"leading breaks dropped", R"(["\r\n\nabc"])", "[abc]"},
      {"trailing break one blank", R"(["abc\r\n"])", "[abc ]"},
      {"break after a blank adds none", R"(["a \nb"])", "[a b]"},
      {"empty string", R"([""])", "[\xE2\x80\xA6]"},
      {"breaks only", R"(["\n\r\n"])", "[\xE2\x80\xA6]"},
      {"literals in arrays", "[true,false,null,1,-2,2.5]", "[true,false,null,1,-2,2.5]"},
      {"nested", R"({"b":{"y":[1],"x":"t"},"a":[]})", "{a:[],b:{x:t,y:[1]}}"},
      {"tab escaped", R"(["a\tb"])", "[a\\tb]"},
      {"escape character escaped", R"(["a\u001bb"])", "[a\\u{1b}b]"},
      {"control character in a key", R"({"k\u0007":1})", "{k\\u{7}:1}"},
      {"content as its length", R"({"content":"secret text","path":"/a"})", "{content:(11 bytes),path:/a}"},
      {"body as its length", R"({"body":"{\"admin\":true}","name":"x"})", "{body:(14 bytes),name:x}"},
      {"marker as its length", R"({"marker":"DONE\n"})", "{marker:(5 bytes)}"},
      {"masked key with a non-string value", R"({"content":5})", "{content:5}"},
  };
  for (const auto& c : cases) {
    const auto value = parse(c.json);
    EXPECT_EQ(summarize_params(&value), c.expected) << c.name;
  }
}

// A null parameter pointer gives "{}", the same as an empty object.
TEST(LogSummaryTest, AbsentParametersGiveEmptyBraces) { EXPECT_EQ(summarize_params(nullptr), "{}"); }

TEST(LogSummaryTest, StringIsCutToTheRoomLeftInWholeCharacters) {
  // 100 characters of three bytes each, written when the buffer holds 400 bytes: the 112
  // bytes left take 37 characters, neither a 38th nor the count suffix.
  std::string out(400, 'x');
  // 37 × 3 = 111 bytes fit in the 112 left, while a 38th character would need 114.
  summarize_json_value(boost::json::value(repeat("\xE2\x82\xAC", 100)), out);
  EXPECT_EQ(out, std::string(400, 'x') + repeat("\xE2\x82\xAC", 37));
}

TEST(LogSummaryTest, NothingIsAddedPastTheBudget) {
  // 509 bytes already in the buffer leave no room to start a string, so not even part of one is
  // added.
  std::string near_end(509, 'x');
  summarize_json_value(boost::json::value("abc"), near_end);
  EXPECT_EQ(near_end.size(), 509U) << "a string starting after byte 508";

  // 1000 numbers overflow the budget. The summary may pass it by fewer than 8 bytes and still ends
  // with its closing bracket.
  boost::json::array numbers;
  for (int i = 0; i < 1000; ++i) numbers.push_back(i);
  const boost::json::value array_value(numbers);
  const auto array_summary = summarize_params(&array_value);
  EXPECT_GE(array_summary.size(), kSummaryBudget);
  EXPECT_LT(array_summary.size(), kSummaryBudget + 8);
  EXPECT_EQ(array_summary.back(), ']');

  boost::json::object keys;
  // Each of the 100 keys is 20 copies of one letter followed by its index, such as
  // "aaaaaaaaaaaaaaaaaaaa0". That is too many to fit, so the summary ends with the marker and then
  // "}".
  for (int i = 0; i < 100; ++i) keys[std::string(20, static_cast<char>('a' + i % 26)) + std::to_string(i)] = i;
  const boost::json::value object_value(keys);
  const auto object_summary = summarize_params(&object_value);
  EXPECT_TRUE(object_summary.ends_with("\xE2\x80\xA6}")) << object_summary;
}

}  // namespace
}  // namespace quillstone_server::web
