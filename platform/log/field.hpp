// Named values attached to log events and spans.
//
// A `Field` borrows its name and, for text, its value: it must not outlive the expression
// that builds the event or span (the usual `{"path", path}` inside the call). Text values
// are written quoted with escapes (`path="/a\nb"`); `display(text)` writes text unquoted
// (`error=not found: file 7`), still with control characters escaped so that a value can
// never start a new log line. Pure values, thread-compatible.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace platform::log {

// Text written without quotes (still escaped).
struct Display {
  std::string_view text;
};
inline Display display(std::string_view text) noexcept { return Display{text}; }

class Field {
 public:
  enum class Kind : std::uint8_t { Signed, Unsigned, Float, Bool, Quoted, Unquoted };

  // A lone char would silently become a bool or a number: pass a string_view instead.
  Field(std::string_view name, char value) = delete;
  Field(std::string_view name, bool value) noexcept : name_(name), kind_(Kind::Bool) { u_ = value; }
  template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Field(std::string_view name, T value) noexcept : name_(name), kind_(Kind::Signed) {
    i_ = static_cast<std::int64_t>(value);
  }
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Field(std::string_view name, T value) noexcept : name_(name), kind_(Kind::Unsigned) {
    u_ = static_cast<std::uint64_t>(value);
  }
  template <std::floating_point T>
  Field(std::string_view name, T value) noexcept : name_(name), kind_(Kind::Float) {
    f_ = static_cast<double>(value);
  }
  Field(std::string_view name, std::string_view value) noexcept : name_(name), kind_(Kind::Quoted), text_(value) {}
  Field(std::string_view name, const std::string& value) noexcept : Field(name, std::string_view(value)) {}
  Field(std::string_view name, const char* value) noexcept : Field(name, std::string_view(value)) {}
  Field(std::string_view name, Display value) noexcept : name_(name), kind_(Kind::Unquoted), text_(value.text) {}

  std::string_view name() const noexcept { return name_; }
  Kind kind() const noexcept { return kind_; }

  // Appends "name=value" (the value in its log form) to `out`.
  void append_to(std::string& out) const;
  // Appends only the value in its log form.
  void append_value_to(std::string& out) const;

 private:
  std::string_view name_;
  Kind kind_;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double f_;
  };
  std::string_view text_;
};

}  // namespace platform::log
