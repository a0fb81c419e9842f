/*
 * Tests Filter in four ways: parsing comma-separated bare levels and target=level directives,
 * choosing per event by the most specific matching target, rejecting malformed text, and reporting
 * the most verbose level. It also checks that SPDLOG_LEVEL replaces the default filter only when
 * it parses. Each table row carries a name that is printed on failure.
 */
#include "platform/log/filter.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace platform::log {
namespace {

// One row: the filter text, the event's target and level, and whether the event must pass.
struct EnabledCase {
  const char* name;
  const char* filter;
  const char* target;
  Level level;
  bool enabled;
};

TEST(FilterTest, DirectivesDecideByMostSpecificTarget) {
  // Targets match by whole "::" segments. "quillstone=error" does not cover "quillstone_server",
  // which then falls to the bare level, or logs nothing when there is none. A longer matching
  // target beats a shorter one regardless of order, and a later directive for the same target
  // replaces an earlier one.
  const EnabledCase cases[] = {
      {"default: info for other targets", kDefaultFilter.data(), "hyper", Level::Info, true},
      {"default: debug off for other targets", kDefaultFilter.data(), "hyper", Level::Debug, false},
      {"default: quillstone child at debug", kDefaultFilter.data(), "quillstone::db", Level::Debug, true},
      {"default: quillstone grandchild at debug", kDefaultFilter.data(), "quillstone::db::sqlite", Level::Debug, true},
      {"default: quillstone trace off", kDefaultFilter.data(), "quillstone::db", Level::Trace, false},
      {"default: server at debug", kDefaultFilter.data(), "quillstone_server::api", Level::Debug, true},
      {"default: engine info off", kDefaultFilter.data(), "lumidex::indexer", Level::Info, false},
      {"default: engine warn on", kDefaultFilter.data(), "lumidex::indexer", Level::Warn, true},
      {"bare level covers every target", "warn", "quillstone::db", Level::Warn, true},
      {"bare level holds back below it", "warn", "quillstone::db", Level::Info, false},
      {"bare error holds back warn", "error", "anything", Level::Warn, false},
      {"longer target wins over shorter", "quillstone=warn,quillstone::db=trace", "quillstone::db::sqlite", Level::Trace, true},
      {"shorter target still rules siblings", "quillstone=warn,quillstone::db=trace", "quillstone::api", Level::Info, false},
      {"order does not matter", "quillstone::db=trace,quillstone=warn", "quillstone::db", Level::Trace, true},
      {"target more specific than bare level", "debug,lumidex=error", "lumidex::query", Level::Warn, false},
      {"prefix without :: is another target", "quillstone=error", "quillstone_server", Level::Info, false},
      {"prefix without :: falls to the bare level", "info,quillstone=error", "quillstone_server", Level::Info, true},
      {"uncovered target logs nothing", "quillstone=trace", "hyper", Level::Error, false},
      {"off silences a subtree", "trace,lumidex=off", "lumidex::store", Level::Error, false},
      {"level names ignore case", "QuillStone=DEBUG", "QuillStone", Level::Debug, true},
      {"warning is warn", "warning", "x", Level::Warn, true},
      {"blanks around items", " info , quillstone = trace ", "quillstone::db", Level::Trace, true},
      {"later directive for one target replaces", "quillstone=trace,quillstone=error", "quillstone", Level::Warn, false},
      {"empty items are skipped", ",info,,", "x", Level::Info, true},
  };
  // ASSERT stops the test at the first unparsable text, because filter-> on an empty expected
  // would otherwise be dereferenced.
  for (const auto& c : cases) {
    auto filter = Filter::parse(c.filter);
    ASSERT_TRUE(filter.has_value()) << c.name << ": " << filter.error();
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.name;
    // A second call answers from the cache and must agree.
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.name << " (cached)";
  }
}

// One bad item rejects the whole text, and text with no directive at all is an error, although
// empty items between valid ones are skipped (see the first test).
TEST(FilterTest, RejectsTextsThatAreNotDirectives) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"blanks only", "   "},
      {"commas only", ",,"},
      {"unknown bare level", "verbose"},
      {"bare target without level", "quillstone"},
      {"unknown level after target", "quillstone=loud"},
      {"missing level", "quillstone="},
      {"missing target", "=info"},
      {"one bad item spoils the rest", "info,quillstone=loud"},
      {"target with a blank inside", "quill stone=info"},
      {"non-ASCII target", "quill\xc3\xa9=info"},
      {"span filter syntax", "[get_document]=info"},
  };
  // Only the failure is checked, not the wording of the error.
  for (const auto& c : cases) {
    EXPECT_FALSE(Filter::parse(c.text).has_value()) << c.name;
  }
}

// The bare level and per-target levels all count, so "warn,quillstone=debug" gives Debug.
TEST(FilterTest, MaxLevelIsTheMostVerboseDirective) {
  EXPECT_EQ(Filter::parse("warn,quillstone=debug")->max_level(), LevelFilter::Debug);
  EXPECT_EQ(Filter::parse("off")->max_level(), LevelFilter::Off);
  // Debug here agrees with the rows above, where the default lets quillstone targets through at
  // debug and nothing at trace.
  EXPECT_EQ(Filter::default_filter().max_level(), LevelFilter::Debug);
}

// from_environment never fails: an unset or unparsable variable gives the default, and a parsable
// one replaces it wholesale without merging. That is why "quillstone=trace" leaves "hyper" with
// nothing, even at error.
TEST(FilterTest, EnvironmentVariableReplacesDefaultWhenItParses) {
  const struct {
    const char* name;
    const char* value;  // null: unset
    const char* target;
    Level level;
    bool enabled;
  } cases[] = {
      {"unset gives default", nullptr, "quillstone::db", Level::Debug, true},
      {"unparsable gives default", "quillstone=loud", "quillstone::db", Level::Debug, true},
      {"unparsable default still limits engine", "???", "lumidex::x", Level::Info, false},
      {"warn alone replaces default entirely", "warn", "quillstone::db", Level::Info, false},
      {"warn alone lets warnings through", "warn", "lumidex::x", Level::Warn, true},
      {"not merged with default", "quillstone=trace", "hyper", Level::Error, false},
  };
  // Each row rewrites the process environment, and the variable is unset after the loop so later
  // tests start without it.
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("SPDLOG_LEVEL", c.value, 1);
    } else {
      ::unsetenv("SPDLOG_LEVEL");
    }
    EXPECT_EQ(Filter::from_environment().enabled(c.level, c.target), c.enabled) << c.name;
  }
  ::unsetenv("SPDLOG_LEVEL");
}

}  // namespace
}  // namespace platform::log
