// StoreError: the one error value of the document store and of everything built on it.
// A kind out of ten and an owned UTF-8 message; nothing else. Its text form ("not found: x")
// is what clients read; its log form (NotFound("x")) is what error events record.
// Plain data: copy and move it freely between threads.
#pragma once

#include <fmt/format.h>

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace quillstone {

enum class StoreErrorKind {
  NotFound,
  Duplicate,
  RevisionMismatch,
  NotEmpty,
  Unauthorized,
  Forbidden,
  InvalidInput,
  Sql,
  Search,
  Io,
};

// "NotFound", "Duplicate", ...
std::string_view kind_name(StoreErrorKind kind);
// "not found: ", "duplicate: ", ... "search index: ", "io: "
std::string_view kind_prefix(StoreErrorKind kind);

struct StoreError {
  using Kind = StoreErrorKind;

  StoreErrorKind kind = StoreErrorKind::Sql;
  std::string message;

  StoreError() = default;
  StoreError(StoreErrorKind k, std::string m) : kind(k), message(std::move(m)) {}

  static StoreError not_found(std::string m) { return {Kind::NotFound, std::move(m)}; }
  static StoreError duplicate(std::string m) { return {Kind::Duplicate, std::move(m)}; }
  static StoreError revision_mismatch(std::string m) { return {Kind::RevisionMismatch, std::move(m)}; }
  static StoreError not_empty(std::string m) { return {Kind::NotEmpty, std::move(m)}; }
  static StoreError unauthorized(std::string m) { return {Kind::Unauthorized, std::move(m)}; }
  static StoreError forbidden(std::string m) { return {Kind::Forbidden, std::move(m)}; }
  static StoreError invalid_input(std::string m) { return {Kind::InvalidInput, std::move(m)}; }
  static StoreError sql(std::string m) { return {Kind::Sql, std::move(m)}; }
  static StoreError search(std::string m) { return {Kind::Search, std::move(m)}; }
  static StoreError io(std::string m) { return {Kind::Io, std::move(m)}; }

  // Text form: the kind's prefix immediately followed by the message.
  std::string to_string() const;
  // Log form: Kind("message") with quotes, backslashes and control characters escaped,
  // so one error is always one line of log text.
  std::string debug_string() const;

  friend bool operator==(const StoreError&, const StoreError&) = default;
};

// Escapes text as a double-quoted literal: \" \\ \n \r \t \0 and \u{1b} for other controls,
// \xNN for bytes that are not valid UTF-8 (platform::text::debug_quoted).
std::string quote_debug(std::string_view text);

// Log form of an optional text: None, or Some("...") quoted as by quote_debug.
std::string quote_debug_optional(const std::optional<std::string>& text);

// A file-system error: Io with the operating system's description.
StoreError error_from_io(const std::error_code& ec);
// An engine error's whole one-line text form becomes the message of a Search error.
StoreError error_from_search(std::string_view engine_error_text);
// An engine error value (any type with a to_string() text form, such as the engine's
// EngineError, or one that fmt can format) converts the same way; the value is dropped.
template <class EngineErrorT>
  requires requires(const EngineErrorT& e) {
    { e.to_string() } -> std::convertible_to<std::string>;
  }
StoreError error_from_search(const EngineErrorT& e) {
  return error_from_search(std::string_view(e.to_string()));
}
template <class EngineErrorT>
  requires(fmt::is_formattable<EngineErrorT>::value && !requires(const EngineErrorT& e) { e.to_string(); } &&
           !std::is_convertible_v<const EngineErrorT&, std::string_view>)
StoreError error_from_search(const EngineErrorT& e) {
  return error_from_search(std::string_view(fmt::format("{}", e)));
}

}  // namespace quillstone

template <>
struct fmt::formatter<quillstone::StoreError> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const quillstone::StoreError& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
  }
};
