/*
 * Holds the out-of-line parts of the filters: lower-casing of a token text, and the Snowball
 * stemmer wrapper. The wrapper creates, copies and frees the libstemmer handle, and it stems a
 * text by filling a caller buffer and swapping it with the text.
 */
#include "lumidex/tokenizer/filters.hpp"

#include <libstemmer.h>

#include "lumidex/schema/fatal.hpp"
#include "platform/text/case_mapping.hpp"
#include "platform/text/utf8.hpp"

namespace lumidex::tokenizer {

void lowercase_token_text(std::string& text, std::string& buffer) {
  if (platform::text::is_ascii(text)) {
    for (char& c : text) {
      // On the ASCII path only 'A' to 'Z' shift by 32 in place, e.g. "AbC" becomes "abc", with no
      // allocation.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return;
  }
  buffer.clear();
  // Unicode lower-casing can change the byte length, so the result is built in the buffer (at
  // least 50 bytes reserved) and swapped in. The old text then becomes the buffer for the next
  // token.
  buffer.reserve(std::max<std::size_t>(50, text.size()));
  platform::text::append_lowercase(buffer, text);
  std::swap(buffer, text);
}

Stemmer::Stemmer(std::string language) : language_(std::move(language)) {
  stemmer_.reset(sb_stemmer_new(language_.c_str(), "UTF_8"));
  // An unknown language name leaves the handle null and stops the engine here.
  if (!stemmer_) schema::fatal("No Snowball stemmer for the language " + language_);
}

Stemmer& Stemmer::operator=(const Stemmer& other) {
  // Builds a fresh stemmer of the other's language and move-assigns it, so two Stemmers never
  // share a handle.
  if (this != &other) *this = Stemmer(other.language_);
  return *this;
}

void Stemmer::Deleter::operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }

void Stemmer::stem(std::string& text, std::string& buffer) {
  const sb_symbol* stemmed = sb_stemmer_stem(
      stemmer_.get(), reinterpret_cast<const sb_symbol*>(text.data()), static_cast<int>(text.size()));
  if (stemmed == nullptr) return;  // out of memory inside the stemmer: keep the word
  // The stemmed bytes belong to the stemmer handle, so they are copied into the buffer before the
  // swap.
  const int len = sb_stemmer_length(stemmer_.get());
  buffer.assign(reinterpret_cast<const char*>(stemmed), static_cast<std::size_t>(len));
  std::swap(buffer, text);
}

}  // namespace lumidex::tokenizer
