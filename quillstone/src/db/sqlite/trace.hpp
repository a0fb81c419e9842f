// OpSpan: the log span of one store operation (level INFO, target quillstone::db::sqlite)
// and its error event: when the operation returns an error, one ERROR event without a
// message and with the single field `error` (the StoreError's log form) is emitted inside
// the span. Create it on the calling coroutine; it may be shared across threads.
#pragma once

#include "platform/log/logger.hpp"
#include "quillstone/src/store_error.hpp"

#include <tl/expected.hpp>

#include <initializer_list>
#include <string_view>

namespace quillstone::db::sqlite {

inline constexpr const char* kLogTarget = "quillstone::db::sqlite";

class OpSpan {
 public:
  OpSpan(std::string_view name, std::initializer_list<platform::log::Field> fields = {})
      : span_(platform::log::Level::Info, kLogTarget, name, fields) {}

  void error(const StoreError& e) const;
  // An event with a message inside the span, when the filter lets it through.
  void event(platform::log::Level level, std::string_view message,
             std::initializer_list<platform::log::Field> fields = {}) const;

  // Logs the error of a failed result and hands the result back unchanged.
  template <class T>
  tl::expected<T, StoreError> done(tl::expected<T, StoreError> result) const {
    if (!result) error(result.error());
    return result;
  }

  const platform::log::SpanRef& ref() const { return span_.ref(); }

 private:
  platform::log::Span span_;
};

}  // namespace quillstone::db::sqlite
