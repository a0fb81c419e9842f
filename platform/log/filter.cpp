/*
 * Parses filter text into directives, resolves the level for a target and caches the answer. parse
 * splits on commas, validates each item and keeps the last directive per target. It hands them to
 * the constructor, which orders them longest target first and records the most verbose level among
 * them. resolve takes the first directive covering the target, and level_for puts a per-target
 * cache guarded by a shared mutex in front of it; copies rebuild that cache empty.
 */
#include "platform/log/filter.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace platform::log {

namespace {
// Transparent hashing together with std::equal_to<> lets the cache be searched with a string_view
// without building a std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n";
  auto begin = s.find_first_not_of(kBlank);
  // An all-blank item trims to empty and is then skipped by parse.
  if (begin == std::string_view::npos) return {};
  auto end = s.find_last_not_of(kBlank);
  return s.substr(begin, end - begin + 1);
}

// Rejects non-ASCII and control bytes and the separators used by the directive syntax, so a target
// can hold "::" but not "=" or ",".
bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '=' || c == ',' || c == ' ' || c == '\t' || c == '[' || c == ']' || c == '{' || c == '}') return false;
  }
  return true;
}

// True when `directive` names `target` or one of its ancestors ("a::b" covers "a::b::c").
bool covers(std::string_view directive, std::string_view target) {
  if (directive.empty()) return true;
  if (target.size() < directive.size() || target.compare(0, directive.size(), directive) != 0) return false;
  if (target.size() == directive.size()) return true;
  // The match must end on a "::" boundary. "quillstone" is a prefix of "quillstone_server", but
  // the rest, "_server", does not start with "::", so it is not covered.
  return target.substr(directive.size()).starts_with("::");
}
}  // namespace

struct Filter::Cache {
  mutable std::shared_mutex mutex;
  std::unordered_map<std::string, LevelFilter, StringHash, std::equal_to<>> levels;
};

Filter::Filter(std::vector<Directive> directives) : directives_(std::move(directives)), cache_(std::make_unique<Cache>()) {
  // Longest target first: the first directive that covers a target is the most specific.
  std::stable_sort(directives_.begin(), directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  // Trace is 0 and Off is 5, so the minimum over the directives is the most verbose level any of
  // them enables.
  max_level_ = LevelFilter::Off;
  for (const auto& d : directives_) max_level_ = std::min(max_level_, d.level);
}

// Copies rebuild from the directives, so each copy gets its own empty cache instead of sharing the
// lock.
Filter::Filter(const Filter& other) : Filter(other.directives_) {}
Filter::Filter(Filter&& other) noexcept = default;
Filter& Filter::operator=(const Filter& other) {
  if (this != &other) *this = Filter(other);
  return *this;
}
Filter& Filter::operator=(Filter&& other) noexcept = default;
Filter::~Filter() = default;

tl::expected<Filter, std::string> Filter::parse(std::string_view text) {
  std::vector<Directive> directives;
  std::size_t pos = 0;
  // The <= runs one more round after the last comma, so the item after it is read; once no comma
  // is left, pos jumps past the end.
  while (pos <= text.size()) {
    auto comma = text.find(',', pos);
    auto item = trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      auto level = parse_level_filter(item);
      if (!level) return tl::unexpected("invalid log level: " + std::string(item));
      directives.push_back(Directive{"", *level});
      continue;
    }
    auto target = trim(item.substr(0, eq));
    auto level_text = trim(item.substr(eq + 1));
    if (!valid_target(target)) return tl::unexpected("invalid log target: " + std::string(item));
    auto level = parse_level_filter(level_text);
    if (!level) return tl::unexpected("invalid log level: " + std::string(item));
    directives.push_back(Directive{std::string(target), *level});
  }
  if (directives.empty()) return tl::unexpected(std::string("no log filter directives"));
  // A later directive for the same target replaces an earlier one.
  std::vector<Directive> unique;
  // Walking from the back keeps the last directive for each target, and the reverse restores text
  // order. "info,a=trace,a=warn" keeps info and a=warn; bare levels share the empty target, so
  // only the last of them remains.
  for (auto it = directives.rbegin(); it != directives.rend(); ++it) {
    if (std::none_of(unique.begin(), unique.end(), [&](const Directive& d) { return d.target == it->target; }))
      unique.push_back(*it);
  }
  std::reverse(unique.begin(), unique.end());
  return Filter(std::move(unique));
}

// Dereferences the result unchecked, relying on kDefaultFilter parsing.
Filter Filter::default_filter() { return *parse(kDefaultFilter); }

// A value that fails to parse falls back to the default without reporting the error.
Filter Filter::from_environment() {
  if (const char* value = std::getenv("SPDLOG_LEVEL")) {
    if (auto parsed = parse(value)) return std::move(*parsed);
  }
  return default_filter();
}

LevelFilter Filter::resolve(std::string_view target) const {
  for (const auto& d : directives_) {
    if (covers(d.target, target)) return d.level;
  }
  // A target that no directive covers logs nothing.
  return LevelFilter::Off;
}

LevelFilter Filter::level_for(std::string_view target) const {
  {
    std::shared_lock lock(cache_->mutex);
    auto it = cache_->levels.find(target);
    if (it != cache_->levels.end()) return it->second;
  }
  // Resolved without holding the lock. If another thread inserted the same target meanwhile,
  // emplace keeps the existing entry, which holds the same level.
  LevelFilter level = resolve(target);
  std::unique_lock lock(cache_->mutex);
  // Targets are a small fixed set in practice; a bound keeps odd callers from growing it.
  if (cache_->levels.size() < 4096) cache_->levels.emplace(std::string(target), level);
  return level;
}

}  // namespace platform::log
