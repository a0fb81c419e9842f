/*
 * Rewrites a revision text into lower-case hyphenated UUID form. It trims surrounding blanks and
 * strips either a case-insensitive urn:uuid: prefix or one pair of braces. It then checks for the
 * 36-character hyphenated or 32-digit layout, and otherwise returns the input untouched.
 */
#include "quillstone/src/db/mod/revision_form.hpp"

#include <cctype>

namespace quillstone::db {

namespace {
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only the text side is folded, so the prefix must already be lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}
}  // namespace

std::string canonical_revision_text(std::string_view text) {
  std::string_view body = text;
  while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front()))) body.remove_prefix(1);
  while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) body.remove_suffix(1);
  if (starts_with_ignore_case(body, "urn:uuid:")) {
    body.remove_prefix(9);
  } else if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, body.size() - 2);
  }
  std::string digits;
  if (body.size() == 36) {
    for (std::size_t i = 0; i < body.size(); ++i) {
      const bool dash_slot = i == 8 || i == 13 || i == 18 || i == 23;
      // Any misplaced dash or non-hex character returns the original text, blanks included, not
      // the trimmed body.
      if (dash_slot ? body[i] != '-' : !is_hex(body[i])) return std::string(text);
      if (!dash_slot) digits.push_back(body[i]);
    }
  } else if (body.size() == 32) {
    for (char c : body) {
      if (!is_hex(c)) return std::string(text);
    }
    digits = body;
  } else {
    return std::string(text);
  }
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Dashes go before digits 8, 12, 16 and 20, giving 8-4-4-4-12 groups, so 32 digits become 36
    // characters.
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(digits[i]))));
  }
  return out;
}

}  // namespace quillstone::db
