// Spans: named operations with fields that give context to the events inside them.
//
//   platform::log::Span span(Level::Info, "quillstone::db", "get_document", {{"file_id", id}});
//   auto entered = span.enter();          // events from here on print "get_document{file_id=7}:"
//   auto content = co_await load(id);     // may resume on another thread: still inside the span
//   QLOG_ERROR("quillstone::db", "", {"error", display(err.text())});
//
// Design. A span's parent is fixed when it is created: the span that is current at that
// moment. Which span is current is kept in a `TaskContext`, a small stack of entered spans
// that belongs to one logical task, not to a thread:
//   - every thread has a default TaskContext, used by plain threads (store workers, engine
//     threads) and by synchronous code;
//   - a coroutine started with `platform::async::spawn` (platform/async/task.hpp) gets a
//     TaskContext of its own, carried by its executor: every time the coroutine is resumed,
//     on whatever thread of the pool, the executor makes that context current for the time
//     the coroutine runs. Entering a span pushes onto the task's context, so the span stays
//     current across `co_await` and is removed when the `Entered` guard is destroyed;
//   - `platform::async::run_blocking` carries the caller's current span into the blocking
//     function.
// Coroutines started with a bare `asio::co_spawn` have no context of their own and would
// lose their spans at a thread switch: start tasks with `platform::async::spawn`.
// Branches that run concurrently within one task (awaitable operators) share its context;
// the guards remove exactly their own entry, so the stack stays sound, but an event in one
// branch may show a span entered by the other.
//
// A span that the filter disables costs no formatting and adds nothing to the chain:
// events inside it show its enabled ancestors. Opening and closing a span logs nothing.
//
// Thread-safety: `Span` and `SpanRef` are immutable and may be shared between threads.
// A TaskContext is internally locked; an `Entered` guard must be destroyed by the task that
// created it (it may be on another thread by then).
#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/field.hpp"
#include "platform/log/level.hpp"

namespace platform::log {

// One enabled span with its parent chain. Immutable.
struct SpanNode {
  std::shared_ptr<const SpanNode> parent;
  std::string name;
  std::string fields;  // "a=1 b=\"x\"", already in log form; empty without fields
  std::string target;
  Level level;
};
using SpanRef = std::shared_ptr<const SpanNode>;

// Appends the chain of `span`, outermost first, as "outer{a=1}:inner:" (no trailing blank).
void append_span_chain(std::string& out, const SpanNode* span);

class TaskContext {
 public:
  TaskContext() = default;
  explicit TaskContext(SpanRef base) : base_(std::move(base)) {}
  TaskContext(const TaskContext&) = delete;
  TaskContext& operator=(const TaskContext&) = delete;

  // The innermost entered span, else the base span this task started under (may be null).
  SpanRef current() const;
  void push(SpanRef span);
  // Removes the most recent entry that is `span` (not necessarily the top).
  void remove(const SpanNode* span);

 private:
  mutable std::mutex mutex_;
  SpanRef base_;
  std::vector<SpanRef> stack_;
};

// The context current on this thread: the one an executor installed, else the thread's own.
TaskContext& current_context();
// The current span (null outside any span).
SpanRef current_span();

// Makes `context` current on this thread for the guard's lifetime (null: the thread's own
// context). Used by executors and pools when they run a task's piece of work.
class ScopedContext {
 public:
  explicit ScopedContext(TaskContext* context) noexcept;
  ~ScopedContext();
  ScopedContext(const ScopedContext&) = delete;
  ScopedContext& operator=(const ScopedContext&) = delete;

 private:
  TaskContext* previous_;
};

// Runs code on this thread under `span` as its base: a fresh context whose current span is
// `span` until the guard ends (the blocking pool uses it to carry the caller's span).
class ScopedSpanContext {
 public:
  explicit ScopedSpanContext(SpanRef span) : context_(std::move(span)), scope_(&context_) {}

 private:
  TaskContext context_;
  ScopedContext scope_;
};

class Span;

// Keeps a span entered in the context that was current when `Span::enter` ran.
class [[nodiscard]] Entered {
 public:
  Entered(Entered&& other) noexcept;
  Entered& operator=(Entered&&) = delete;
  Entered(const Entered&) = delete;
  ~Entered();

 private:
  friend class Span;
  Entered(TaskContext* context, SpanRef node) noexcept;
  TaskContext* context_;
  SpanRef node_;
};

class Span {
 public:
  // A span under the current span. Fields are formatted only when the filter enables it.
  Span(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields = {});
  // A span under an explicit parent (null: a root span).
  Span(SpanRef parent, Level level, std::string_view target, std::string_view name,
       std::initializer_list<Field> fields = {});

  // Enters the span in the current context until the guard is destroyed.
  Entered enter() const;
  // True when the filter enabled this span (it then shows in the chain of events inside it).
  bool enabled() const noexcept { return enabled_; }
  // The chain that events inside this span show: this span if enabled, else its parent.
  const SpanRef& ref() const noexcept { return node_; }

 private:
  SpanRef node_;
  bool enabled_ = false;
};

}  // namespace platform::log
