// The process-wide logger: filter, line format and sink, and the event entry points.
//
//   #include "platform/log/logger.hpp"
//   using platform::log::display;
//
//   int main() {
//     if (!platform::log::init_from_environment()) { /* "failed to set global default subscriber" */ }
//     QLOG_INFO("quillstone_server", "quillstone-server bound; praise the Rorirozoz");
//     QLOG_WARN("quillstone_server", "SIGTERM listener failed", {"error", display(ec.message())});
//     QLOG_DEBUG("quillstone::db", "cache miss", {"file_id", 7}, {"path", "/a"});
//   }
//
// Events: a level, a target (the module path, "quillstone::db::sqlite"), a message (may be
// empty) and named fields; they print inside the chain of the current span (span.hpp).
// The QLOG_* macros test the filter first (a per-call-site cache: two atomic loads when the
// filter is unchanged) and build nothing for a disabled event.
//
// Tests install a capturing sink with `ScopedCapture`, which also sets the filter and the
// line format for its lifetime and restores the previous ones afterwards.
//
// Thread-safety: every function here is thread-safe; the configuration may be replaced
// while other threads log (they see the old or the new one, each event consistently).
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "platform/log/field.hpp"
#include "platform/log/filter.hpp"
#include "platform/log/level.hpp"
#include "platform/log/line_format.hpp"
#include "platform/log/sink.hpp"
#include "platform/log/span.hpp"

namespace platform::log {

// Installs the process-wide logging: the filter from SPDLOG_LEVEL (else the default), the
// line format from INVOCATION_ID, standard output as sink, and spdlog's default logger
// routed into the same output (logger name as target). Fails when called a second time.
tl::expected<void, std::string> init_from_environment();

// Replaces parts of the configuration (for programs and tests that set it up themselves).
void set_filter(Filter filter);
void set_format(LineFormat format);
// Returns the previous sink. A null sink drops every line.
std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink);

// True when an event of `level` under `target` passes the current filter.
bool enabled(Level level, std::string_view target);

// Emits an event without testing the filter again (the caller did); inside `span` when
// given, else inside the current span.
void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});
void emit_in(const SpanRef& span, Level level, std::string_view target, std::string_view message,
             std::initializer_list<Field> fields = {});

// Tests the filter, then emits.
inline void event(Level level, std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  if (enabled(level, target)) emit(level, target, message, fields);
}

// Captures every line in memory while it lives; restores sink, filter and format after.
class ScopedCapture {
 public:
  explicit ScopedCapture(std::string_view filter = "trace", LineFormat format = {false, false});
  ~ScopedCapture();
  ScopedCapture(const ScopedCapture&) = delete;
  ScopedCapture& operator=(const ScopedCapture&) = delete;

  std::vector<std::string> lines() const { return sink_->lines(); }
  std::string text() const { return sink_->text(); }
  void clear() { sink_->clear(); }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<Sink> previous_sink_;
  Filter previous_filter_;
  LineFormat previous_format_;
};

namespace detail {
// Bumped every time the filter changes; call sites compare it with their cached copy.
extern std::atomic<std::uint64_t> filter_generation;

// One per QLOG_* call site: caches the level filter of its target.
class Callsite {
 public:
  explicit constexpr Callsite(std::string_view target) noexcept : target_(target) {}
  bool enabled(Level level) noexcept {
    std::uint64_t cached = state_.load(std::memory_order_acquire);
    if ((cached >> 8) != filter_generation.load(std::memory_order_acquire)) cached = refresh();
    return passes(level, static_cast<LevelFilter>(cached & 0xff));
  }

 private:
  std::uint64_t refresh() noexcept;
  std::string_view target_;
  std::atomic<std::uint64_t> state_{0};  // generation << 8 | LevelFilter; generation starts at 1
};
}  // namespace detail

}  // namespace platform::log

// QLOG_INFO(target, message, {"name", value}, ...): target must be a string literal or
// another constant that lives as long as the program.
#define QLOG_EVENT(level, target, message, ...)                                                    \
  do {                                                                                             \
    static ::platform::log::detail::Callsite qlog_callsite_(target);                               \
    if (qlog_callsite_.enabled(level))                                                             \
      ::platform::log::emit((level), (target), (message), {__VA_ARGS__});                          \
  } while (false)
#define QLOG_TRACE(target, message, ...) QLOG_EVENT(::platform::log::Level::Trace, target, message, __VA_ARGS__)
#define QLOG_DEBUG(target, message, ...) QLOG_EVENT(::platform::log::Level::Debug, target, message, __VA_ARGS__)
#define QLOG_INFO(target, message, ...) QLOG_EVENT(::platform::log::Level::Info, target, message, __VA_ARGS__)
#define QLOG_WARN(target, message, ...) QLOG_EVENT(::platform::log::Level::Warn, target, message, __VA_ARGS__)
#define QLOG_ERROR(target, message, ...) QLOG_EVENT(::platform::log::Level::Error, target, message, __VA_ARGS__)
