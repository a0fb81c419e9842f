// The frame every facade operation runs in: its span entered for the whole operation and
// one ERROR event with the error's text form when it fails. Internal to the facade.
#pragma once

#include "platform/log/logger.hpp"
#include "quillstone/src/db/sqlite/storage.hpp"

#include <string>

namespace quillstone::db::detail {

inline constexpr const char* kDbTarget = "quillstone::db";

void log_db_failure(const StoreError& error);

template <class T>
StoreTask<T> db_framed(platform::log::Span span, StoreTask<T> body) {
  auto entered = span.enter();
  auto result = co_await std::move(body);
  if (!result) log_db_failure(result.error());
  co_return result;
}

inline platform::log::Span db_span(std::string_view name, std::initializer_list<platform::log::Field> fields = {}) {
  return platform::log::Span(platform::log::Level::Info, kDbTarget, name, fields);
}

}  // namespace quillstone::db::detail
