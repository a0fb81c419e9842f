// `StreamBound`: the lower or upper bound of a key stream (included key, excluded key or none)
// and the two tests streams make against it. Plain values; safe from any thread.
#pragma once

#include <cstdint>

#include "lumidex-common/bytes.hpp"

namespace lumidex::fst {

using common::Bytes;
using common::ByteVec;

struct StreamBound {
  enum class Kind : std::uint8_t { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  ByteVec key;

  static StreamBound included(Bytes k) { return {Kind::Included, ByteVec(k.begin(), k.end())}; }
  static StreamBound excluded(Bytes k) { return {Kind::Excluded, ByteVec(k.begin(), k.end())}; }
  static StreamBound unbounded() { return {}; }
  bool is_unbounded() const { return kind == Kind::Unbounded; }
};

// Bytewise order, a proper prefix first: negative, zero or positive.
int compare_bytes(Bytes a, Bytes b);

bool key_below_lower_bound(const StreamBound& lower, Bytes key);
bool key_beyond_upper_bound(const StreamBound& upper, Bytes key);

}  // namespace lumidex::fst
