/*
 * Tests the logging layer through ScopedCapture, which installs a filter directive string and
 * collects each printed line for comparison. The cases cover how entered spans nest into a chain
 * shown before each event, how per-target directives enable or drop events and spans, that call
 * sites follow later set_filter calls, and that fields of dropped events are never evaluated. They
 * also cover that spans stay per thread and that spdlog loggers are routed into the same filtered
 * output.
 */
#include "platform/log/logger.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace platform::log {
namespace {

using ::testing::ElementsAre;

TEST(LoggerTest, EventsPrintInsideTheSpansEnteredAroundThem) {
  // Default level info, quillstone targets down to debug, lumidex only warn and above: the lumidex
  // span below is disabled and the debug event for "hyper" is dropped.
  ScopedCapture capture("info,quillstone=debug,lumidex=warn");
  {
    Span outer(Level::Info, "quillstone::db::ops", "append_document_by_path", {{"path", "/a"}, {"append_len", 5}});
    auto entered_outer = outer.enter();
    QLOG_DEBUG("quillstone::db::ops", "resolved", {"file_id", 7});
    {
      // The expected ERROR line goes straight from the outer span to append_document, so a
      // disabled span adds no link to the chain even while entered.
      Span engine(Level::Info, "lumidex::indexer", "commit");  // disabled: lumidex=warn
      auto entered_engine = engine.enter();
      Span inner(Level::Info, "quillstone::db", "append_document", {{"file_id", 7}});
      auto entered_inner = inner.enter();
      // With an empty message the line ends in the target and fields only; a display() value
      // prints unquoted, unlike the plain string field path="/a".
      QLOG_ERROR("quillstone::db", "", {"error", display("not found: file 7")});
      EXPECT_FALSE(engine.enabled());
    }
    QLOG_INFO("quillstone::db::ops", "after inner");
  }
  QLOG_INFO("quillstone_server", "outside");
  QLOG_DEBUG("hyper", "filtered out");
  // Each line is the level padded to five characters, then entered span names with their fields in
  // braces joined by ':', then the target, then message and fields.
  EXPECT_THAT(capture.lines(),
              ElementsAre(
                  "DEBUG append_document_by_path{path=\"/a\" append_len=5}: quillstone::db::ops: resolved file_id=7",
                  "ERROR append_document_by_path{path=\"/a\" append_len=5}:append_document{file_id=7}: "
                  "quillstone::db: error=not found: file 7",
                  " INFO append_document_by_path{path=\"/a\" append_len=5}: quillstone::db::ops: after inner",
                  " INFO quillstone_server: outside"));
}

TEST(LoggerTest, SpanParentIsFixedAtCreation) {
  ScopedCapture capture;
  Span a(Level::Info, "t", "a");
  SpanRef child_parent;
  std::optional<Span> b;
  {
    auto in_a = a.enter();
    // b is created while a is entered, so a becomes b's parent even though a is left before b is
    // entered.
    b.emplace(Level::Info, "t", "b");
  }
  // b was created inside a: entering b alone still shows the chain a:b.
  auto in_b = b->enter();
  QLOG_INFO("t", "x");
  // A null parent makes root a root span: although b is still entered, the line shows only
  // "root:".
  Span root(nullptr, Level::Info, "t", "root");
  auto in_root = root.enter();
  QLOG_INFO("t", "y");
  EXPECT_THAT(capture.lines(), ElementsAre(" INFO a:b: t: x", " INFO root: t: y"));
}

TEST(LoggerTest, CallSitesFollowFilterChanges) {
  ScopedCapture capture("warn");
  // The same call site runs three times; only the middle run, under quillstone=info, passes, so
  // the site's enabled state is checked again after each set_filter.
  auto log_once = [] { QLOG_INFO("quillstone::db", "tick"); };
  log_once();
  set_filter(*Filter::parse("quillstone=info"));
  log_once();
  set_filter(*Filter::parse("quillstone=error"));
  log_once();
  EXPECT_THAT(capture.lines(), ElementsAre(" INFO quillstone::db: tick"));
}

TEST(LoggerTest, DisabledEventsDoNotEvaluateTheirFields) {
  ScopedCapture capture("error");
  int evaluated = 0;
  auto expensive = [&] {
    ++evaluated;
    return 1;
  };
  // The debug level fails the "error" filter, and evaluated staying 0 shows the level check
  // happens before the field expressions run.
  QLOG_DEBUG("quillstone::db", "noisy", {"value", expensive()});
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(capture.lines().empty());
}

TEST(LoggerTest, ThreadsWriteWholeLines) {
  ScopedCapture capture("info");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      Span span(Level::Info, "t", "worker", {{"n", t}});
      auto entered = span.enter();
      for (int i = 0; i < 100; ++i) QLOG_INFO("t", "line", {"i", i});
    });
  }
  for (auto& th : threads) th.join();
  auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& l : lines) {
    // Each thread's span is its own: a line never shows another thread's chain.
    EXPECT_TRUE(l.starts_with(" INFO worker{n=")) << l;
    // A line of one worker span holds exactly two colons, one after the span and one after the
    // target "t"; a chain mixing spans from other threads would add more.
    EXPECT_EQ(std::count(l.begin(), l.end(), ':'), 2) << l;
  }
}

TEST(LoggerTest, InstallRoutesSpdlogIntoTheSameOutputAndOnlyOnce) {
  // The first call installs and returns a value; the second returns nothing, so installation
  // happens only once.
  ASSERT_TRUE(init_from_environment().has_value());
  EXPECT_FALSE(init_from_environment().has_value());
  ScopedCapture capture("info,chatty=warn");
  spdlog::info("from a library {}", 42);
  // Debug is below the default info directive and is dropped.
  spdlog::default_logger()->debug("too verbose");
  // chatty writes to the default logger's sinks; its own trace level does not bypass the capture
  // filter, where chatty=warn holds back its info line.
  spdlog::logger chatty("chatty", spdlog::default_logger()->sinks().begin(), spdlog::default_logger()->sinks().end());
  chatty.set_level(spdlog::level::trace);
  chatty.info("held back");
  chatty.error("let through");
  // Messages from the default spdlog logger appear with the target "spdlog".
  EXPECT_THAT(capture.lines(), ElementsAre(" INFO spdlog: from a library 42", "ERROR chatty: let through"));
}

}  // namespace
}  // namespace platform::log
