// The frame of the path operations: an INFO span of the target "quillstone::db::ops" and
// one ERROR event with the error's log form (Kind("message")) when the operation fails.
// Internal to the path operations.
#pragma once

#include "platform/log/logger.hpp"
#include "quillstone/src/db/sqlite/storage.hpp"

#include <optional>
#include <string>

namespace quillstone::db::ops::detail {

inline constexpr const char* kOpsTarget = "quillstone::db::ops";

void log_ops_failure(const StoreError& error);

inline platform::log::Span ops_span(std::string_view name, std::initializer_list<platform::log::Field> fields = {}) {
  return platform::log::Span(platform::log::Level::Info, kOpsTarget, name, fields);
}

template <class T>
StoreTask<T> ops_framed(platform::log::Span span, StoreTask<T> body) {
  auto entered = span.enter();
  auto result = co_await std::move(body);
  if (!result) log_ops_failure(result.error());
  co_return result;
}

// The same without the failure event.
template <class T>
StoreTask<T> ops_spanned(platform::log::Span span, StoreTask<T> body) {
  auto entered = span.enter();
  co_return co_await std::move(body);
}

// "None" or "Some(\"text\")".
std::string debug_optional(const std::optional<std::string>& value);
// "None" or "Some(7)".
std::string debug_optional(const std::optional<std::int64_t>& value);

}  // namespace quillstone::db::ops::detail
