// The log filter: directives that say which level each target logs at.
//
// Syntax (the value of SPDLOG_LEVEL): comma-separated directives, each either a bare level
// ("info") that applies to every target, or "target=level" ("quillstone::db=trace").
// Levels: trace, debug, info, warn, error, off (any letter case). A directive for a target
// covers that target and its children below "::" ("quillstone" covers "quillstone::db" and
// "quillstone::db::sqlite", but not "quillstone_server"); for a given target the directive
// with the longest matching target wins, a bare level being the shortest. A target that no
// directive covers logs nothing. Blanks around items are ignored, empty items are skipped;
// a text with no directive at all does not parse.
//
// `enabled` caches the resolved level per target, so a call is one hash lookup under a
// shared lock after the first call for a target. Thread-safe; a Filter is immutable after
// parsing apart from its cache.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/log/level.hpp"

namespace platform::log {

inline constexpr std::string_view kDefaultFilter = "info,quillstone=debug,quillstone_server=debug,lumidex=warn";

struct Directive {
  std::string target;  // empty for a bare level
  LevelFilter level;
};

class Filter {
 public:
  // Parses directives; the error names the offending item.
  static tl::expected<Filter, std::string> parse(std::string_view text);
  // The built-in default filter.
  static Filter default_filter();
  // SPDLOG_LEVEL when it is set and parses, else the default filter.
  static Filter from_environment();

  Filter(const Filter&);
  Filter(Filter&&) noexcept;
  Filter& operator=(const Filter&);
  Filter& operator=(Filter&&) noexcept;
  ~Filter();

  // The most verbose level enabled for `target`.
  LevelFilter level_for(std::string_view target) const;
  bool enabled(Level level, std::string_view target) const { return passes(level, level_for(target)); }
  // The most verbose level any directive enables: a cheap first test before `level_for`.
  LevelFilter max_level() const noexcept { return max_level_; }

  const std::vector<Directive>& directives() const noexcept { return directives_; }

 private:
  struct Cache;
  explicit Filter(std::vector<Directive> directives);
  LevelFilter resolve(std::string_view target) const;

  std::vector<Directive> directives_;  // longest target first
  LevelFilter max_level_ = LevelFilter::Off;
  std::unique_ptr<Cache> cache_;
};

}  // namespace platform::log
