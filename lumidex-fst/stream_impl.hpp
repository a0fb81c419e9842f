// Template body of `FstStream`; included by stream.cpp only, which instantiates every kind.
#pragma once

#include "lumidex-fst/stream.hpp"

namespace lumidex::fst {

template <typename A>
FstStream<A>::FstStream(const Fst& fst, const A& automaton, StreamBound lower, StreamBound upper)
    : fst_(fst), view_(fst_.view()), aut_(&automaton), upper_(std::move(upper)) {
  key_.reserve(128);
  position(lower);
}

template <typename A>
bool FstStream<A>::fail(FstError e) {
  // The error is sticky: next() returns it on every later call.
  error_ = std::move(e);
  stack_.clear();
  return false;
}

template <typename A>
void FstStream<A>::position(const StreamBound& lower) {
  const State start = aut_->start();
  auto root = fst_node_at(view_, fst_.root_address());
  if (!root) {
    fail(root.error());
    return;
  }
  // The walk emits a key only after taking a transition, so the empty key is decided here: an
  // excluded empty bound shuts it out, an included empty one lets it in.
  const bool lower_admits_empty =
      lower.kind == StreamBound::Kind::Unbounded ||
      (lower.kind == StreamBound::Kind::Included && lower.key.empty());
  if (lower_admits_empty && !key_beyond_upper_bound(upper_, Bytes{}) && aut_->is_match(start) &&
      root->is_final) {
    empty_output_ = root->final_output;
  }
  // Invariant kept here and in next(): key_ holds one byte per frame above the bottom one, and
  // each frame holds its node, output sum, automaton state and the next transition index to try.
  if (lower.kind == StreamBound::Kind::Unbounded || lower.key.empty()) {
    stack_.push_back({0, 0, *root, start, root->num_trans == 0});
    return;
  }
  FstNode node = *root;
  std::uint64_t sum = 0;
  State state = start;
  std::uint32_t last_index = 0;
  for (std::uint8_t b : lower.key) {
    auto found = fst_node_find_input(node, b);
    if (found) {
      const std::uint32_t i = *found;
      auto t = fst_node_transition(node, i);
      if (!t) {
        fail(t.error());
        return;
      }
      key_.push_back(b);
      // This frame resumes at the siblings after b once b's subtree is exhausted; after the last
      // transition nothing remains, so it is done.
      if (i + 1 == node.num_trans) {
        stack_.push_back({0, sum, node, state, true});
      } else {
        stack_.push_back({i + 1, sum, node, state, false});
      }
      last_index = i;
      sum += t->output;
      state = aut_->accept(state, b);
      auto next = fst_node_at(view_, t->target);
      if (!next) {
        fail(next.error());
        return;
      }
      node = *next;
      continue;
    }
    // No transition on b: keys through the first larger input all exceed the lower key, so the
    // walk starts there.
    std::uint32_t j = 0;
    while (j < node.num_trans && fst_node_transition_input(node, j) <= b) ++j;
    if (j < node.num_trans) {
      stack_.push_back({j, sum, node, state, false});
    } else {
      stack_.push_back({0, sum, node, state, true});
    }
    return;
  }
  // Included: rewind the top frame onto the last byte so next() takes it again and can emit the
  // lower key itself. Excluded: start inside the key's node, which yields only proper extensions.
  if (lower.kind == StreamBound::Kind::Included) {
    Frame& top = stack_.back();
    top.index = last_index;
    top.done = false;
    key_.pop_back();
  } else {
    stack_.push_back({0, sum, node, state, node.num_trans == 0});
  }
}

template <typename A>
StreamNext FstStream<A>::next() {
  if (error_) return tl::unexpected(*error_);
  if (empty_output_) {
    std::uint64_t out = *empty_output_;
    empty_output_.reset();
    return StreamItem{Bytes{}, out};
  }
  if (ended_) return std::optional<StreamItem>{};
  while (!stack_.empty()) {
    Frame f = stack_.back();
    stack_.pop_back();
    // Exhausted frame, or a state from which nothing can match: drop it with its key byte; the
    // root frame has none.
    if (f.done || !aut_->can_match(f.state)) {
      if (f.node.address != fst_.root_address() && !key_.empty()) key_.pop_back();
      continue;
    }
    auto t = fst_node_transition(f.node, f.index);
    if (!t) {
      fail(t.error());
      return tl::unexpected(*error_);
    }
    const State next_state = aut_->accept(f.state, t->input);
    const bool is_match = aut_->is_match(next_state);
    auto next_node = fst_node_at(view_, t->target);
    if (!next_node) {
      fail(next_node.error());
      return tl::unexpected(*error_);
    }
    key_.push_back(t->input);
    // The continuation frame sits below the child, so the child's subtree is walked before the
    // next sibling, keeping increasing order.
    if (f.index + 1 == f.node.num_trans) {
      stack_.push_back({0, f.output, f.node, f.state, true});
    } else {
      stack_.push_back({f.index + 1, f.output, f.node, f.state, false});
    }
    const std::uint64_t out = f.output + t->output;
    stack_.push_back({0, out, *next_node, next_state, next_node->num_trans == 0});
    // Every extension of a key beyond the upper bound is beyond it too, and keys arrive in
    // increasing order, so the first such prefix ends the stream.
    if (key_beyond_upper_bound(upper_, key_)) {
      stack_.clear();
      break;
    }
    if (next_node->is_final && is_match) {
      return StreamItem{Bytes{key_.data(), key_.size()}, out + next_node->final_output};
    }
  }
  ended_ = true;
  return std::optional<StreamItem>{};
}

}  // namespace lumidex::fst
