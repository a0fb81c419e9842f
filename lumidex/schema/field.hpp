// Field numbers: a field's zero-based position in the schema. Plain value.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace lumidex::schema {

struct Field {
  std::uint32_t id = 0;

  constexpr Field() = default;
  constexpr explicit Field(std::uint32_t number) : id(number) {}
  constexpr std::uint32_t field_id() const { return id; }
  auto operator<=>(const Field&) const = default;

  // "Field(3)".
  std::string debug() const { return "Field(" + std::to_string(id) + ")"; }
};

}  // namespace lumidex::schema

template <>
struct std::hash<lumidex::schema::Field> {
  std::size_t operator()(const lumidex::schema::Field& f) const noexcept {
    return std::hash<std::uint32_t>{}(f.id);
  }
};
