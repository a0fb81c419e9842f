/*
 * Keeps, per logical task, the stack of entered spans and builds the immutable span nodes that
 * events print as a chain. A Span tests the filter once, when it is constructed: if enabled, it
 * formats its fields into a new SpanNode linked to its parent; otherwise it just holds the parent.
 * enter() pushes that node onto whichever TaskContext is current on this thread, which is an
 * executor-installed override or else the thread's own. The returned Entered guard later removes
 * that node from that same context, even if the guard is destroyed on another thread.
 */
#include "platform/log/span.hpp"

#include <algorithm>

#include "platform/log/escape.hpp"
#include "platform/log/logger.hpp"

namespace platform::log {

namespace {
// Created on first use in each thread; it has no base span, so its current() is null until
// something is entered.
TaskContext& thread_default_context() {
  thread_local TaskContext context;
  return context;
}
// Changed only by ScopedContext; null means the thread's own context is current.
thread_local TaskContext* current_override = nullptr;

// Recurses to the root before appending, so the chain prints outermost first, with one
// "name{fields}:" or "name:" per level; for example, outer with a=1 and inner without fields give
// "outer{a=1}:inner:".
void append_chain_rec(std::string& out, const SpanNode* span) {
  if (span == nullptr) return;
  append_chain_rec(out, span->parent.get());
  append_escaped(out, span->name);
  if (!span->fields.empty()) {
    out += '{';
    out += span->fields;
    out += '}';
  }
  out += ':';
}

// Fields are formatted once here, joined by single blanks (the first flag keeps a leading blank
// out), so events only copy the finished text.
SpanRef make_node(SpanRef parent, Level level, std::string_view target, std::string_view name,
                  std::initializer_list<Field> fields) {
  auto node = std::make_shared<SpanNode>();
  node->parent = std::move(parent);
  node->name = std::string(name);
  node->target = std::string(target);
  node->level = level;
  bool first = true;
  for (const auto& f : fields) {
    if (!first) node->fields += ' ';
    first = false;
    f.append_to(node->fields);
  }
  return node;
}
}  // namespace

void append_span_chain(std::string& out, const SpanNode* span) { append_chain_rec(out, span); }

// Falls back to the base, so a ScopedSpanContext shows its carried span before anything is
// entered.
SpanRef TaskContext::current() const {
  std::lock_guard lock(mutex_);
  return stack_.empty() ? base_ : stack_.back();
}

void TaskContext::push(SpanRef span) {
  std::lock_guard lock(mutex_);
  stack_.push_back(std::move(span));
}

// Searches from the top and erases by identity rather than popping, so guards of concurrent
// branches closing out of order each remove their own entry; a node not on the stack is ignored.
void TaskContext::remove(const SpanNode* span) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(stack_.rbegin(), stack_.rend(), [&](const SpanRef& s) { return s.get() == span; });
  if (it != stack_.rend()) stack_.erase(std::next(it).base());
}

TaskContext& current_context() { return current_override != nullptr ? *current_override : thread_default_context(); }

SpanRef current_span() { return current_context().current(); }

// Saves the previous override so nested guards restore in reverse order; since it changes a
// thread_local, the guard must end on the thread that made it.
ScopedContext::ScopedContext(TaskContext* context) noexcept : previous_(current_override) { current_override = context; }
ScopedContext::~ScopedContext() { current_override = previous_; }

Entered::Entered(TaskContext* context, SpanRef node) noexcept : context_(context), node_(std::move(node)) {}
// Nulling the source's context makes the moved-from guard's destructor do nothing, so the entry is
// removed exactly once.
Entered::Entered(Entered&& other) noexcept : context_(other.context_), node_(std::move(other.node_)) {
  other.context_ = nullptr;
}
Entered::~Entered() {
  // Uses the stored context, not the current one, so a coroutine resumed on another thread still
  // removes from its own task's stack.
  if (context_ != nullptr && node_) context_->remove(node_.get());
}

Span::Span(Level level, std::string_view target, std::string_view name, std::initializer_list<Field> fields)
    : Span(current_span(), level, target, name, fields) {}

Span::Span(SpanRef parent, Level level, std::string_view target, std::string_view name,
           std::initializer_list<Field> fields) {
  // A disabled span keeps its parent as node_, so entering it pushes the parent, and events inside
  // show only enabled ancestors.
  enabled_ = ::platform::log::enabled(level, target);
  node_ = enabled_ ? make_node(std::move(parent), level, target, name, fields) : std::move(parent);
}

Entered Span::enter() const {
  TaskContext& context = current_context();
  // The context is looked up once and stored in the guard, so the later removal hits this same
  // stack.
  context.push(node_);
  return Entered(&context, node_);
}

}  // namespace platform::log
