/*
 * Steps through an in-memory term set: a state is a node address, and a node, input or transition
 * that cannot be found or decoded leads to kAbsent.
 */
#include "lumidex-fst/automaton.hpp"

namespace lumidex::fst {

bool TermSetAutomaton::is_match(State s) const {
  if (s == kAbsent) return false;
  auto node = fst_node_at(set_.view(), s);
  return node && node->is_final;
}

TermSetAutomaton::State TermSetAutomaton::accept(State s, std::uint8_t b) const {
  if (s == kAbsent) return kAbsent;
  auto node = fst_node_at(set_.view(), s);
  if (!node) return kAbsent;
  auto i = fst_node_find_input(*node, b);
  if (!i) return kAbsent;
  auto t = fst_node_transition(*node, *i);
  return t ? t->target : kAbsent;
}

}  // namespace lumidex::fst
