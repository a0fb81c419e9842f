/*
 * Holds the process-wide logging configuration (filter, format and sink) as an immutable snapshot
 * behind a shared_ptr. Readers copy the pointer under a shared lock and then work without the
 * lock. update copies the snapshot, applies a change, publishes the new one and bumps
 * filter_generation so cached call-site levels are recomputed. emit formats into a per-thread
 * buffer and passes the line to the sink. init_from_environment installs the environment's
 * settings and routes spdlog's default logger through SpdlogBridge; ScopedCapture swaps in a
 * capture sink and restores the previous settings when destroyed.
 */
#include "platform/log/logger.hpp"

#include <mutex>
#include <shared_mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace platform::log {

namespace detail {
// refresh packs this into each call-site state above the level byte, so a change here marks every
// cached state stale.
std::atomic<std::uint64_t> filter_generation{1};
}

namespace {

struct Config {
  Filter filter;
  LineFormat format;
  std::shared_ptr<Sink> sink;
};

struct Global {
  std::shared_mutex mutex;
  std::shared_ptr<const Config> config =
      std::make_shared<const Config>(Config{Filter::default_filter(), LineFormat::from_environment(), std::make_shared<StdoutSink>()});
  bool installed = false;
};

Global& global() {
  // Never destroyed: threads may still log while static destructors run at exit.
  static Global* g = new Global();
  return *g;
}

std::shared_ptr<const Config> config() {
  auto& g = global();
  std::shared_lock lock(g.mutex);
  return g.config;
}

template <class F>
void update(F&& change) {
  auto& g = global();
  {
    std::unique_lock lock(g.mutex);
    Config next = *g.config;
    change(next);
    g.config = std::make_shared<const Config>(std::move(next));
  }
  // Bumped after the new snapshot is published, so a call site that sees the new generation reads
  // the new filter.
  detail::filter_generation.fetch_add(1, std::memory_order_acq_rel);
}

// Routes spdlog records (from libraries using spdlog's default logger) into our output.
class SpdlogBridge final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  // spdlog levels map onto ours, with critical folded into Error; off and any other value drop the
  // record. A record whose logger has no name is logged under the target "spdlog".
  void sink_it_(const spdlog::details::log_msg& msg) override {
    Level level;
    switch (msg.level) {
      case spdlog::level::trace: level = Level::Trace; break;
      case spdlog::level::debug: level = Level::Debug; break;
      case spdlog::level::info: level = Level::Info; break;
      case spdlog::level::warn: level = Level::Warn; break;
      case spdlog::level::err:
      case spdlog::level::critical: level = Level::Error; break;
      default: return;
    }
    std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    if (target.empty()) target = "spdlog";
    std::string_view message(msg.payload.data(), msg.payload.size());
    // The bridge filters by these rules itself, which is why init_from_environment sets the spdlog
    // logger to trace and lets every record reach it.
    if (enabled(level, target)) emit(level, target, message);
  }
  void flush_() override {}
};

}  // namespace

tl::expected<void, std::string> init_from_environment() {
  {
    auto& g = global();
    std::unique_lock lock(g.mutex);
    // The flag is set before anything else, so a second call fails even if this one later returns
    // an error.
    if (g.installed) return tl::unexpected(std::string("the global logger is already installed"));
    g.installed = true;
  }
  Filter filter = Filter::from_environment();
  LineFormat format = LineFormat::from_environment();
  update([&](Config& c) {
    c.filter = std::move(filter);
    c.format = format;
    c.sink = std::make_shared<StdoutSink>();
  });
  try {
    auto logger = std::make_shared<spdlog::logger>("", std::make_shared<SpdlogBridge>());
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
  } catch (const std::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
  return {};
}

void set_filter(Filter filter) {
  update([&](Config& c) { c.filter = std::move(filter); });
}

void set_format(LineFormat format) {
  update([&](Config& c) { c.format = format; });
}

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
  std::shared_ptr<Sink> previous;
  update([&](Config& c) {
    previous = std::move(c.sink);
    c.sink = std::move(sink);
  });
  return previous;
}

bool enabled(Level level, std::string_view target) {
  auto c = config();
  // max_level is checked first and rejects events below every directive before the per-target
  // lookup.
  if (!passes(level, c->filter.max_level())) return false;
  return c->filter.enabled(level, target);
}

void emit_in(const SpanRef& span, Level level, std::string_view target, std::string_view message,
             std::initializer_list<Field> fields) {
  auto c = config();
  // Holding the snapshot keeps the sink alive through write, even if set_sink replaces it
  // meanwhile.
  if (!c->sink) return;
  // One reusable buffer per thread; format_line clears it on each call.
  thread_local std::string line;
  format_line(line, c->format, std::chrono::system_clock::now(), level, span.get(), target, message, fields);
  c->sink->write(level, line);
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  emit_in(current_span(), level, target, message, fields);
}

std::uint64_t detail::Callsite::refresh() noexcept {
  std::uint64_t generation = filter_generation.load(std::memory_order_acquire);
  LevelFilter level = config()->filter.level_for(target_);
  // The generation goes in the upper bits and the level in the low byte: generation 3 with Info
  // gives 0x302.
  std::uint64_t value = (generation << 8) | static_cast<std::uint64_t>(level);
  state_.store(value, std::memory_order_release);
  return value;
}

ScopedCapture::ScopedCapture(std::string_view filter, LineFormat format)
    : sink_(std::make_shared<CaptureSink>()), previous_filter_(Filter::default_filter()) {
  auto parsed = Filter::parse(filter);
  auto c = config();
  previous_filter_ = c->filter;
  previous_format_ = c->format;
  previous_sink_ = c->sink;
  update([&](Config& next) {
    // A filter text that does not parse falls back to the default filter.
    next.filter = parsed ? std::move(*parsed) : Filter::default_filter();
    next.format = format;
    next.sink = sink_;
  });
}

// Restores the filter, format and sink saved at construction.
ScopedCapture::~ScopedCapture() {
  update([&](Config& next) {
    next.filter = std::move(previous_filter_);
    next.format = previous_format_;
    next.sink = std::move(previous_sink_);
  });
}

}  // namespace platform::log
